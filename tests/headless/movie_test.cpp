// quelvarnostik-replay --movie: the GIF read back with giflib, frame by
// frame, against the display of the same run looked at in this process.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <array>
#include <set>
#include <optional>

#include "game/program.h"
#include "hosts/common/pictures/present_policy.h"
#include "hosts/common/scripts/script_player.h"
#include "machine/host.h"
#include "machine/port.h"
#include "support/replay_runner.h"

namespace qv::test {
namespace {

constexpr std::uint64_t kMs = 1'000'000;
constexpr std::uint64_t kFrameGapNs = 20 * kMs;  // the movie's shortest frame

// An RGB picture, 0x00RRGGBB.
struct Rgb {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  bool operator==(const Rgb&) const = default;
};

// A 320 x 200 picture at 4:3, 320 x 240 times `scale`, by repeating pixels.
Rgb Stretch(const Rgb& in, int scale) {
  Rgb out{320 * scale, 240 * scale, {}};
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) out.pixels[static_cast<std::size_t>(y) * out.width + x] = in.At(x / scale, (2 * y + 1) * 200 / (2 * out.height));
  return out;
}

Rgb FromPng(const std::filesystem::path& file) {
  Image image;
  if (!ReadPng(file, image)) return {};
  return {image.width, image.height, image.Pixels()};
}

// The GIF as a viewer shows it: each frame drawn over the ones before.
struct Movie {
  int width = 0, height = 0;
  std::vector<Rgb> frames;
  std::vector<int> delays;  // hundredths of a second
  bool loops = false;
};

std::optional<Movie> ReadGif(const std::filesystem::path& file) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
  if (!gif) return std::nullopt;
  if (DGifSlurp(gif) != GIF_OK) {
    DGifCloseFile(gif, &error);
    return std::nullopt;
  }
  Movie movie;
  movie.width = gif->SWidth, movie.height = gif->SHeight;
  Rgb canvas{movie.width, movie.height, std::vector<std::uint32_t>(static_cast<std::size_t>(movie.width) * movie.height)};
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    for (int y = 0; y < image.ImageDesc.Height; ++y)
      for (int x = 0; x < image.ImageDesc.Width; ++x) {
        const GifColorType c = map->Colors[image.RasterBits[y * image.ImageDesc.Width + x]];
        canvas.pixels[static_cast<std::size_t>(image.ImageDesc.Top + y) * movie.width + image.ImageDesc.Left + x] =
            (std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue;
      }
    GraphicsControlBlock control{};
    DGifSavedExtensionToGCB(gif, i, &control);
    movie.frames.push_back(canvas);
    movie.delays.push_back(control.DelayTime);
    for (int e = 0; e < image.ExtensionBlockCount; ++e)
      if (image.ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE && image.ExtensionBlocks[e].ByteCount == 11 &&
          std::string(reinterpret_cast<const char*>(image.ExtensionBlocks[e].Bytes), 11) == "NETSCAPE2.0")
        movie.loops = true;
  }
  DGifCloseFile(gif, &error);
  return movie;
}

// The run played in this process with the same script: the frames the
// window's rule picks (at least the movie's gap apart), with their times and,
// in the 256-colour mode, the picture.
struct Frame {
  std::uint64_t atNs;
  std::optional<Rgb> picture;
};
class FrameWatcher : public Host {
 public:
  FrameWatcher(const std::string& script, std::uint64_t fromNs, std::uint64_t untilNs)
      : script_(Parse(script), "movie_test"), fromNs_(fromNs), untilNs_(untilNs) {}

  void Sync(Machine& pc) override {
    script_.Play(pc);
    const std::uint64_t now = pc.Now();
    if (now >= untilNs_) return pc.RequestStop(StopReason::Limit, 0);
    if (now < fromNs_) return;
    if (!frames.empty() && !policy_.Due(now, pc.DisplayVersion(), pc.DisplayChangedAt(), pc.CursorShown())) return;
    policy_.Presented(now, pc.DisplayVersion(), pc.CursorShown());
    Frame frame{now, std::nullopt};
    if (pc.Mode() == DisplayMode::Graphics) {
      Rgb screen{320, 200, {}};
      const auto palette = pc.Palette();
      for (const std::uint8_t i : pc.GraphicsIndices()) screen.pixels.push_back(palette[i]);
      frame.picture = Stretch(screen, 1);
    }
    frames.push_back(std::move(frame));
  }

  std::vector<Frame> frames;

 private:
  static std::vector<ScriptEvent> Parse(const std::string& text) {
    std::vector<ScriptEvent> events;
    ScriptError error;
    EXPECT_TRUE(ParseScript(text, events, error)) << error.message;
    return events;
  }
  ScriptPlayer script_;
  PresentPolicy policy_{kFrameGapNs, PresentPolicy::Slots::Apart};
  std::uint64_t fromNs_, untilNs_;
};

// Yes to the circle question, then the ball drifts into a wall at the start
// pace; the prompt stays.
const std::string kGame = "420 press y\n440 release y\n";
constexpr std::uint64_t kFromMs = 300, kUntilMs = 6300;

TEST(Movie, OneGifFrameForEveryFrameShownForItsTrueTime) {
  ScratchDir dir;
  dir.AddCharSet();
  const Outcome run = RunReplay(dir.path(), "--movie game.gif --from 300 --until 6300 --summary", kGame);
  ASSERT_EQ(run.status, 124) << run.err;
  const auto movie = ReadGif(dir / "game.gif");
  ASSERT_TRUE(movie);
  EXPECT_EQ(movie->width, 320);
  EXPECT_EQ(movie->height, 240);
  EXPECT_TRUE(movie->loops);

  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  FrameWatcher watcher(kGame, kFromMs * kMs, kUntilMs * kMs);
  Machine pc(&watcher);
  std::vector<GameOver> ended;
  SetGameOverListener([&ended](const GameOver& g) { ended.push_back(g); });
  RunProgram(pc, QuelvarnostikMain);
  SetGameOverListener({});
  std::filesystem::current_path(cwd);
  const auto& frames = watcher.frames;

  // One frame for each: the question, the game's frames, the prompt.
  ASSERT_EQ(movie->frames.size(), frames.size());
  EXPECT_GT(frames.size(), 60u);
  EXPECT_NE(run.out.find("movie: game.gif, " + std::to_string(frames.size()) + " frames, 6.00 s"), std::string::npos)
      << run.out;
  // Each lasts until the next, rounded to hundredths with the error carried
  // forward: the whole lasts exactly from the first frame to the end.
  const auto cs = [&](std::uint64_t t) { return static_cast<int>((t - frames[0].atNs + 5 * kMs) / (10 * kMs)); };
  int total = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const int expected = cs(i + 1 < frames.size() ? frames[i + 1].atNs : kUntilMs * kMs) - cs(frames[i].atNs);
    EXPECT_EQ(movie->delays[i], expected) << "frame " << i;
    if (i + 1 < frames.size()) {
      EXPECT_GE(movie->delays[i], 2) << "frame " << i << ": viewers would show it for 1/10 s";
    }
    total += movie->delays[i];
  }
  EXPECT_EQ(total, static_cast<int>(kUntilMs - kFromMs) / 10);
  // Every frame shows what the display showed then, in its palette's colours.
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].picture) {
      EXPECT_TRUE(movie->frames[i] == *frames[i].picture) << "frame " << i;
    }
  }

  // The game's end, as --summary prints it.
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_TRUE(run.out.starts_with("game 1: score " + std::to_string(ended[0].score) + ", high score " +
                                  std::to_string(ended[0].score) + "\n"))
      << run.out;
}

TEST(Movie, FirstAndLastFramesAreTheRunnersDumpsAtEveryScale) {
  for (const int scale : {1, 2}) {
    ScratchDir dir;
    dir.AddCharSet();
    const std::string args = "--movie m.gif --from 300 --until 6300 --scale " + std::to_string(scale);
    ASSERT_EQ(RunReplay(dir.path(), args, kGame).status, 124);
    ASSERT_EQ(RunReplay(dir.path(), "--until 6300 --final last.png", "300 dump first.png\n" + kGame).status, 124);
    const auto movie = ReadGif(dir / "m.gif");
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->width, 320 * scale);
    EXPECT_EQ(movie->height, 240 * scale);
    EXPECT_TRUE(movie->frames.front() == Stretch(FromPng(dir / "first.png"), scale)) << "scale " << scale;
    EXPECT_TRUE(movie->frames.back() == Stretch(FromPng(dir / "last.png"), scale)) << "scale " << scale;
  }
}

// The file prompt, a text screen with a blinking cursor: a frame for each
// blink, the picture the window shows scaled by area into the screen's own
// colours and blends of them.
TEST(Movie, TextScreensAreTheWindowsPictureInTheirOwnColours) {
  ScratchDir dir;  // no character set: the program asks for it
  const std::string script = "1000 dump prompt.png\n";
  ASSERT_EQ(RunReplay(dir.path(), "--movie m.gif --until 1500 --scale 3", script).status, 124);
  const auto movie = ReadGif(dir / "m.gif");
  ASSERT_TRUE(movie);
  ASSERT_EQ(movie->width, 960);

  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  FrameWatcher watcher(script, 0, 1500 * kMs);
  Machine pc(&watcher);
  RunProgram(pc, QuelvarnostikMain);
  std::filesystem::current_path(cwd);
  ASSERT_EQ(movie->frames.size(), watcher.frames.size());
  EXPECT_GE(movie->frames.size(), 5u) << "the cursor blinks about four times a second";

  // The frame on screen at 1000 ms against the dump then.
  std::size_t at = 0;
  while (at + 1 < watcher.frames.size() && watcher.frames[at + 1].atNs <= 1000 * kMs) ++at;
  const Rgb& frame = movie->frames[at];
  const Rgb dump = FromPng(dir / "prompt.png");
  ASSERT_EQ(dump.width, 720);
  std::set<std::uint32_t> own(dump.pixels.begin(), dump.pixels.end());
  EXPECT_GE(own.size(), 3u);
  EXPECT_LE(own.size(), 16u);
  int uniform = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      // The dump's pixels the frame's pixel covers, wholly or in part.
      const int x0 = x * 720 / 960, x1 = ((x + 1) * 720 + 959) / 960, y0 = y * 400 / 720, y1 = ((y + 1) * 400 + 719) / 720;
      std::set<std::uint32_t> under;
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) under.insert(dump.At(sx, sy));
      const std::uint32_t shown = frame.At(x, y);
      if (under.size() == 1) {
        ++uniform;
        ASSERT_EQ(shown, *under.begin()) << x << "," << y;
      } else {
        // A blend: every channel between those of the colours under it.
        for (const int shift : {16, 8, 0}) {
          int lo = 255, hi = 0;
          for (const std::uint32_t c : under) lo = std::min<int>(lo, (c >> shift) & 0xFF), hi = std::max<int>(hi, (c >> shift) & 0xFF);
          ASSERT_GE(static_cast<int>((shown >> shift) & 0xFF), lo) << x << "," << y;
          ASSERT_LE(static_cast<int>((shown >> shift) & 0xFF), hi) << x << "," << y;
        }
      }
    }
  EXPECT_GT(uniform, frame.width * frame.height / 2);
}

// A movie that cannot be written: status 3, as for dumps, before the run;
// one that cannot be finished leaves no half GIF behind.
TEST(Movie, OneThatCannotBeWrittenEndsWithStatus3) {
  ScratchDir work;
  work.AddCharSet();
  const Outcome nowhere = RunReplay(work.path(), "--movie nodir/m.gif");
  EXPECT_EQ(nowhere.status, 3);
  EXPECT_NE(nowhere.err.find("cannot write nodir/m.gif"), std::string::npos) << nowhere.err;
  EXPECT_EQ(nowhere.out, "");
  const Outcome late = RunReplay(work.path(), "--movie late.gif --from 5000", "420 press y\n440 release y\n4000 press n\n");
  EXPECT_EQ(late.status, 3);
  EXPECT_NE(late.err.find("before the movie's start"), std::string::npos) << late.err;
  EXPECT_FALSE(std::filesystem::exists(work / "late.gif"));

  // A GIF that was there before stays as it was, whatever stopped the movie.
  work.Write("keep.gif", "an earlier movie");
  const Outcome early = RunReplay(work.path(), "--movie keep.gif --from 5000", "3000 quit\n");
  EXPECT_EQ(early.status, 3);
  EXPECT_EQ(work.Read("keep.gif"), "an earlier movie");
#ifndef _WIN32
  const Outcome full = RunReplay(work.path(), "--movie keep.gif", "3000 quit\n", "ulimit -f 1; trap '' XFSZ; ");
  EXPECT_EQ(full.status, 3);
  EXPECT_NE(full.err.find(std::string("keep.gif: ") + std::strerror(EFBIG)), std::string::npos) << full.err;
  EXPECT_EQ(work.Read("keep.gif"), "an earlier movie");
  for (const auto& entry : std::filesystem::directory_iterator(work.path()))
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
#endif
}

}  // namespace
}  // namespace qv::test
