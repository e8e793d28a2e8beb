// The page's side of the program: the functions the page's script calls
// (numbers only cross: strings through ccall would cost an allocation per
// call), and the page's script functions the host calls.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/program.h"
#include "hosts/common/core/null_platform.h"
#include "hosts/common/core/realtime_core.h"
#include "hosts/common/input/key_table.h"
#include "hosts/common/input/window_keys.h"
#include "hosts/common/pictures/movie.h"
#include "hosts/common/pictures/png_writer.h"
#include "hosts/common/pictures/scaler.h"
#include "hosts/common/scripts/replay_link.h"
#include "hosts/common/scripts/run_end.h"
#include "hosts/common/scripts/run_summary.h"
#include "hosts/common/scripts/script_loader.h"
#include "hosts/web/web_host.h"
#include "machine/port.h"

// The page's script object is Module.page (quelvarnostik-page.js).
EM_JS(void, qv_page_frame_ready, (), { Module.page.frameReady(); });
EM_JS(void, qv_page_ended, (const char* line, int reason, int status), {
  Module.page.ended(UTF8ToString(line), reason, status);
});
// Suspends the program until the page's wake() or `ms` have passed.
EM_ASYNC_JS(void, qv_page_wait_for_input, (int ms), { await Module.page.waitForInput(ms); });
EM_JS(void, qv_page_wake, (), { Module.page.wake(); });
EM_JS(void, qv_page_script_error, (const char* message), { Module.page.scriptError(UTF8ToString(message)); });
EM_JS(void, qv_page_game_over, (int game, int score, int highScore), { Module.page.gameOver(game, score, highScore); });
EM_JS(void, qv_page_movie_progress, (double ms), { Module.page.movieProgress(ms); });

namespace qv::web {
namespace {

// The script the page wrote into the virtual file system before the run.
constexpr const char* kScriptPath = "/script.txt";
// Where a movie is written, in the movie's own module (a worker's).
constexpr const char* kMoviePath = "/movie.gif";

class BrowserPage : public WebPage {
 public:
  double NowMs() override { return emscripten_get_now(); }
  void Sleep(int ms) override { emscripten_sleep(static_cast<unsigned>(ms < 0 ? 0 : ms)); }
  void WaitForInput(int ms) override { qv_page_wait_for_input(ms < 0 ? 0 : ms); }
  void Wake() override { qv_page_wake(); }
  void FrameReady() override { qv_page_frame_ready(); }
};

BrowserPage page;
std::unique_ptr<WebHost> last;  // the host of the last run, kept for its last frame
WebHost* host = nullptr;        // the host of the run going on, if any
bool hidden = false;            // the page is hidden (its clock must stand still)
int frame[6] = {};              // the last frame taken: width, height, and the changed x, y, w, h
std::string linkError;          // why the last replay link could not be made
qv::Machine* pc = nullptr;      // the PC of the run going on, if any
qv::Picture finalPicture;       // what the display showed when the last run ended
qv::RunSummary summary;          // the games of the run going on, or of the last run
std::optional<qv::RunResult> ended;  // how the last run ended, once it has
std::uint64_t recordingEndNs = 0;  // where the last run's recording closes
std::string text;               // the last text handed to the page

// Key `i` of the tables the page reads: the PC's keys, then the host-only ones.
const PhysicalKey& PageKeyAt(int i) {
  const auto pc = PhysicalKeys(), hostOnly = HostOnlyKeys();
  const auto n = static_cast<std::size_t>(i);
  return n < pc.size() ? pc[n] : hostOnly[n - pc.size()];
}

// Modes of qv_web_run.
enum Mode { kLive = 0, kScriptFree = 1, kScriptRealTime = 2, kWatch = 3 };

// The events of the script or recording at `path`, read as the runner reads
// it (a recording never writes dumps, a test script may, into the page's
// virtual folder; `rules.dumps` false refuses them in any script); false
// with why in `message`.
bool LoadFile(const char* path, qv::ScriptRules rules, std::vector<qv::ScriptEvent>& events, std::string& message) {
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  qv::LoadedScript loaded;
  qv::LoadError error;
  if (!in || !qv::LoadScriptText(text, "the script", rules, loaded, error)) {
    message = !in ? std::string("the script could not be read")
                  : error.line != 0 ? "line " + std::to_string(error.line) + ": " + error.why : error.why;
    return false;
  }
  events = std::move(loaded.events);
  return true;
}

}  // namespace
}  // namespace qv::web

using qv::web::host;

extern "C" {

// Runs the program once and returns its exit status; the page learns how it
// ended through Module.page.ended. `script` 1 plays the script file on a
// free-running clock up to `untilMs`, as the headless runner does; 2 plays it
// in real time.
// Runs the program once and returns its exit status; the page learns how it
// ended through Module.page.ended, and of each game's end through
// Module.page.gameOver. `mode` kScriptFree plays the script file on a
// free-running clock up to `untilMs`, as the headless runner does;
// kScriptRealTime plays it in real time; kWatch plays it as a replay: in
// real time, by a replay's rules, with the page's keys kept from the PC.
EMSCRIPTEN_KEEPALIVE int qv_web_run(int mode, double untilMs) {
  qv::web::RunOptions options;
  if (mode != qv::web::kLive) {
    std::string message;
    if (!qv::web::LoadFile(qv::web::kScriptPath, qv::ScriptRules{.dumps = mode != qv::web::kWatch}, options.script, message)) {
      qv_page_script_error(message.c_str());
      return 2;
    }
    options.freeRunning = mode == qv::web::kScriptFree;
    options.watching = mode == qv::web::kWatch;
    // A limit past what the clock can count means no limit (the page passes whole, non-negative numbers).
    options.untilNs = !options.freeRunning || !(untilMs >= 0) || untilMs >= static_cast<double>(UINT64_MAX / 1'000'000)
                          ? UINT64_MAX
                          : static_cast<std::uint64_t>(untilMs) * 1'000'000;
  }
  using qv::web::last;
  last = std::make_unique<qv::web::WebHost>(qv::web::page, std::move(options));
  qv::Machine pc(last.get());
  host = last.get();
  host->SetHidden(qv::web::hidden);
  qv::web::pc = &pc;
  qv::web::summary = {};
  qv::web::ended.reset();
  qv::web::recordingEndNs = 0;
  const qv::RunResult result = [&pc] {
    const qv::GameWatch watch(pc, qv::web::summary, [](const qv::SummaryGame& game) {
      qv_page_game_over(static_cast<int>(qv::web::summary.games.size()), game.score, game.highScore);
    });
    return qv::RunProgram(pc, qv::QuelvarnostikMain);
  }();
  qv::web::ended = result;
  host = nullptr;
  qv::web::pc = nullptr;
  // A run the program ended itself: its recording closes a millisecond
  // later, so that a replay sees the program end, not its closing `quit`.
  qv::web::recordingEndNs = result.endedAtNs + (result.reason == qv::StopReason::ProgramExit ? 1'000'000 : 0);
  last->MakeFinalFrame(pc);
  pc.RenderPicture(qv::web::finalPicture);
  qv_page_ended(qv::DescribeRunEnd(result).c_str(), static_cast<int>(result.reason), result.status);
  return result.status;
}

// Whether the file the page wrote at /replay-check.txt plays as a replay
// (1); otherwise 0, and qv_web_text() says why. (Paths are fixed: the page
// calls these while the program is suspended, and passes no strings.)
EMSCRIPTEN_KEEPALIVE int qv_web_check_replay() {
  std::vector<qv::ScriptEvent> events;
  return qv::web::LoadFile("/replay-check.txt", qv::ScriptRules{.dumps = false}, events, qv::web::text) ? 1 : 0;
}

// The recording of the run going on (or of the last run), as the window
// saves it, or null before the first run.
EMSCRIPTEN_KEEPALIVE const char* qv_web_recording() {
  if (!qv::web::last) return nullptr;
  const auto& games = qv::web::summary.games;
  const int highScore = games.empty() ? 0 : games.back().highScore;
  qv::web::text = host ? host->Recording(highScore) : qv::web::last->RecordingOfEndedRun(highScore, qv::web::recordingEndNs);
  return qv::web::text.c_str();
}

// The games of the run going on (or of the last run) as the runner's
// --summary prints them: "game N: score S, high score H", a line each.
EMSCRIPTEN_KEEPALIVE const char* qv_web_summary() {
  qv::web::text = qv::SummaryText(qv::web::summary);
  return qv::web::text.c_str();
}
// The last run as the runner's --summary-json prints it (without the line
// break), or null while a run goes on and before the first.
EMSCRIPTEN_KEEPALIVE const char* qv_web_summary_json() {
  if (host || !qv::web::ended) return nullptr;
  qv::web::text = qv::SummaryJson(qv::web::summary, *qv::web::ended);
  return qv::web::text.c_str();
}

// The script's dumps that were written in the last run: how many, and each path.
EMSCRIPTEN_KEEPALIVE int qv_web_dump_count() {
  return qv::web::last ? static_cast<int>(qv::web::last->DumpsWritten().size()) : 0;
}
EMSCRIPTEN_KEEPALIVE const char* qv_web_dump_name(int i) {
  return qv::web::last->DumpsWritten()[static_cast<std::size_t>(i)].c_str();
}

// Writes what the display shows (or showed at the end of the last run) as
// a PNG to /screenshot.png, as the window's screenshots are: at 4:3, at
// least 1280 pixels wide. 1 when written; otherwise 0, and qv_web_text()
// says why.
EMSCRIPTEN_KEEPALIVE int qv_web_screenshot() {
  qv::Picture picture;
  if (qv::web::pc) {
    qv::web::pc->RenderPicture(picture);
  } else {
    picture = qv::web::finalPicture;
  }
  if (picture.pixels.empty()) {
    qv::web::text = "nothing is shown yet";
    return 0;
  }
  qv::Picture shot;
  qv::ScaleTo4By3(picture, shot);
  return qv::WritePng("/screenshot.png", shot, qv::web::text) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE const char* qv_web_text() { return qv::web::text.c_str(); }

// Films the script file as the runner's --movie does (a free-running run
// up to `untilMs`, frames of 320 x 240 times `scale` from `fromMs` on) into
// /movie.gif. Runs to its end in one go: the page calls it in a worker of
// its own, which hears of the progress through Module.page.movieProgress.
// 0 when the movie was written; otherwise qv_web_text() says why.
EMSCRIPTEN_KEEPALIVE int qv_web_movie(int scale, double fromMs, double untilMs) {
  std::vector<qv::ScriptEvent> events;
  if (!qv::web::LoadFile(qv::web::kScriptPath, qv::ScriptRules{.dumps = false}, events, qv::web::text)) return 2;
  qv::Movie movie(qv::web::kMoviePath, scale, static_cast<std::uint64_t>(fromMs) * 1'000'000);
  if (!movie.Open(qv::web::text)) return 3;
  // The core on the null platform with a free-running clock, the movie
  // looking at every sync; tells the page how far the run has got, about
  // every emulated second.
  class Filming : public qv::Host, private qv::CoreHooks {
   public:
    Filming(std::vector<qv::ScriptEvent> events, std::uint64_t untilNs, qv::Movie& movie)
        : movie_(movie), core_(platform_, *this, Options(std::move(events), untilNs)) {}
    void Sync(qv::Machine& pc) override {
      core_.Sync(pc);
      if (pc.Now() >= nextNs_) {
        qv_page_movie_progress(static_cast<double>(pc.Now() / 1'000'000));
        nextNs_ = pc.Now() + 1'000'000'000;
      }
    }

   private:
    static qv::CoreOptions Options(std::vector<qv::ScriptEvent> events, std::uint64_t untilNs) {
      qv::CoreOptions options;
      options.script = std::move(events);
      options.freeRunning = true;
      options.untilNs = untilNs;
      return options;
    }
    void Look(qv::Machine& pc) override {
      if (!movie_.Sync(pc)) core_.Stop(1);  // the movie cannot be written: no use going on
    }
    std::uint64_t NextLookNs(const qv::Machine& pc) override { return movie_.NextLookNs(pc); }

    qv::Movie& movie_;
    qv::NullPlatform platform_;
    qv::RealtimeCore core_;
    std::uint64_t nextNs_ = 0;
  };
  // A limit past what the clock can count means no limit (the page passes whole, non-negative numbers).
  const std::uint64_t untilNs = !(untilMs >= 0) || untilMs >= static_cast<double>(UINT64_MAX / 1'000'000)
                                    ? UINT64_MAX
                                    : static_cast<std::uint64_t>(untilMs) * 1'000'000;
  Filming filming(std::move(events), untilNs, movie);
  qv::Machine pc(&filming);
  const qv::RunResult result = qv::RunProgram(pc, qv::QuelvarnostikMain);
  if (!movie.Finish(result.endedAtNs, qv::web::text)) {
    std::remove(qv::web::kMoviePath);
    return 3;
  }
  return 0;
}

// A keyboard key by its HID usage (from the key tables below) went down:
// 0 leaves the DOM event to the browser, 1 means the program took it (the
// page prevents the browser's default), 2 that the page is to toggle
// fullscreen too, 3 to save the recording (Ctrl+F6, during a run or after
// it), 4 that a replay watched was paused, went on or changed speed
// (hosts/common/input/window_keys.h decides; WebHost::PageKey).
EMSCRIPTEN_KEEPALIVE int qv_web_key_down(int usage, int ctrl, int alt, int meta, int repeat) {
  using qv::web::WebHost;
  return static_cast<int>(host ? host->KeyDown(usage, ctrl != 0, alt != 0, meta != 0, repeat != 0)
                               : WebHost::KeyDownBetweenRuns(usage, ctrl != 0, alt != 0, repeat != 0));
}
EMSCRIPTEN_KEEPALIVE void qv_web_key_up(int usage) {
  if (host) host->KeyUp(usage);
}
// Button `button` of the on-screen pad, standing for the key with HID usage `usage`.
EMSCRIPTEN_KEEPALIVE void qv_web_touch(int button, int usage, int down) {
  if (host) host->Touch(button, qv::MakeCodeForUsage(usage), down != 0);
}
// Gamepad `pad`'s button `index` of the browsers' standard mapping, or its
// left stick's axis 0 (across) or 1 (down) at `value` (-1..1); a pad that went.
EMSCRIPTEN_KEEPALIVE void qv_web_pad_button(int pad, int index, int down) {
  if (host) host->GamepadButton(pad, index, down != 0);
}
EMSCRIPTEN_KEEPALIVE void qv_web_pad_axis(int pad, int axis, double value) {
  if (host) host->GamepadAxis(pad, axis, value);
}
EMSCRIPTEN_KEEPALIVE void qv_web_pad_gone(int pad) {
  if (host) host->GamepadGone(pad);
}
// Everything the keyboard (0), the on-screen pad (1) or the gamepads (2) hold is let go.
EMSCRIPTEN_KEEPALIVE void qv_web_release(int what) {
  if (!host) return;
  if (what == 0) host->ReleaseKeyboard();
  if (what == 1) host->ReleaseTouch();
  if (what == 2) host->ReleasePads();
}
EMSCRIPTEN_KEEPALIVE void qv_web_hidden(int hidden) {
  qv::web::hidden = hidden != 0;
  if (host) host->SetHidden(qv::web::hidden);
}
// While a replay is watched: pause (1) or go on (0), and the speed.
EMSCRIPTEN_KEEPALIVE void qv_web_pause(int paused) {
  if (host) host->SetPaused(paused != 0);
}
EMSCRIPTEN_KEEPALIVE void qv_web_speed(double speed) {
  if (host) host->SetSpeed(speed);
}
EMSCRIPTEN_KEEPALIVE void qv_web_stop() {
  if (host) host->Stop();
}
// While a replay is watched: whether it is paused (1) and its speed, as
// the page's buttons or the watching keys (qv_web_key_down) left them.
EMSCRIPTEN_KEEPALIVE int qv_web_watching_paused() { return host && host->paused() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE double qv_web_watching_speed() { return host ? host->speed() : 1; }
// Emulated milliseconds of the run going on, or -1 between runs.
EMSCRIPTEN_KEEPALIVE double qv_web_now_ms() { return host ? host->EmulatedMs() : -1; }

// The frame waiting for the canvas: its RGBA bytes' address (0 when there is
// none); then qv_web_frame(0..5) tells its width and height and the x, y, w, h
// of the part that changed.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* qv_web_take_frame() {
  using qv::web::frame;
  if (!qv::web::last) return nullptr;
  qv::Rect changed;
  const auto pixels = qv::web::last->TakeFrame(frame[0], frame[1], changed);
  frame[2] = changed.x, frame[3] = changed.y, frame[4] = changed.w, frame[5] = changed.h;
  return pixels.empty() ? nullptr : pixels.data();
}
// A replay link to `recording` (a recording's text): what follows #replay=
// in the link, or 0 when none can be made, and then qv_web_replay_link_error()
// says why. The text stays until the next call.
EMSCRIPTEN_KEEPALIVE const char* qv_web_replay_link(const char* recording) {
  static std::string encoded;
  if (!qv::EncodeReplayLink(recording, encoded, qv::web::linkError)) return nullptr;
  return encoded.c_str();
}
// The recording a replay link carries (a whole URL, its fragment, or what
// follows #replay=), or 0 when the link is damaged, and then
// qv_web_replay_link_error() says why. The text stays until the next call.
EMSCRIPTEN_KEEPALIVE const char* qv_web_recording_from_link(const char* link) {
  static std::string recording;
  if (!qv::DecodeReplayLink(link, recording, qv::web::linkError)) return nullptr;
  return recording.c_str();
}
// Why the last replay link could not be made or read.
EMSCRIPTEN_KEEPALIVE const char* qv_web_replay_link_error() { return qv::web::linkError.c_str(); }

EMSCRIPTEN_KEEPALIVE int qv_web_frame(int i) { return i >= 0 && i < 6 ? qv::web::frame[i] : 0; }

// The shared key tables, read once by the page: DOM code names to HID
// usages, the PC's keys (key_table.h) and then the keys only the host keys
// use (window_keys.h).
EMSCRIPTEN_KEEPALIVE int qv_web_key_count() { return static_cast<int>(qv::PhysicalKeys().size() + qv::HostOnlyKeys().size()); }
EMSCRIPTEN_KEEPALIVE const char* qv_web_key_code(int i) { return qv::web::PageKeyAt(i).code; }
EMSCRIPTEN_KEEPALIVE int qv_web_key_usage(int i) { return qv::web::PageKeyAt(i).usage; }

}  // extern "C"
