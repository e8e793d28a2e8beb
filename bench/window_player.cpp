// window_player: plays the game headless, steering the ball to keep it alive
// for as long as it can, and writes the keys it pressed as a replay script
// (emulated times). The window front-end plays such a script back to the
// same emulated PC (--replay), so bench/window_bench.sh can measure
// the window through every pace of the game, full speed included, without
// a player. It also prints when the game ran at full speed:
//   full-speed FROM_MS TO_MS
//
// usage: window_player SCRIPT_OUT [EMULATED_MS]   (run where CHARSET.BSV lies)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "game/program.h"
#include "machine/scan_codes.h"
#include "machine/host.h"
#include "machine/port.h"

namespace {

constexpr std::uint64_t kMs = 1'000'000;

class Player : public qv::Host {
 public:
  Player(std::ofstream& script, std::uint64_t limitMs) : script_(script), limitNs_(limitMs * kMs) {}

  void Sync(qv::Machine& pc) override {
    const std::uint64_t now = pc.Now();
    if (now >= limitNs_) {
      EndFullSpeed(now);
      pc.RequestStop(qv::StopReason::Limit, 0);
      return;
    }
    if (answer_ && now - answeredAt_ >= 20 * kMs) {
      Key(pc, *answer_, false);
      answer_.reset();
    }
    if (pc.Mode() != qv::DisplayMode::Graphics) return;
    const std::uint8_t* screen = pc.GraphicsIndices().data();
    const auto any = [&](int y0, int y1, std::uint8_t colour) {
      for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < 320; ++x)
          if (screen[y * 320 + x] == colour) return true;
      return false;
    };
    // The circle question and the play-again prompt: yes, always.
    if (any(25, 32, 1) || any(191, 198, 2)) {
      EndFullSpeed(now);
      ball_.reset();
      if (!answer_ && now - answeredAt_ >= 100 * kMs) {
        if (arrow_) Key(pc, *arrow_, false), arrow_.reset();
        Key(pc, qv::scan::kY, true);
        answer_ = qv::scan::kY;
        answeredAt_ = now;
      }
      return;
    }
    // Full speed: the display has not been left alone for 50 ms.
    if (now - pc.DisplayChangedAt() >= 2 * kMs) lastQuietAt_ = now;
    const bool full = now - lastQuietAt_ > 50 * kMs;
    if (full && !fullSince_) fullSince_ = now;
    if (!full) EndFullSpeed(now);

    Track(screen);
    // An arrow is held for 60 ms, longer than a frame at the start pace, so
    // that the program reads it at least once (at full speed a few times).
    if (arrow_) {
      if (now - pressedAt_ >= 60 * kMs) {
        Key(pc, *arrow_, false);
        arrow_.reset();
      }
      return;
    }
    if (!ball_ || (!fresh_ && now - pressedAt_ < 30 * kMs)) return;
    if (const auto key = Steer()) {
      Key(pc, *key, true);
      arrow_ = key;
      pressedAt_ = now;
      fresh_ = false;
    }
  }

  void EndFullSpeed(std::uint64_t now) {
    if (fullSince_ && now - *fullSince_ >= 500 * kMs)
      std::printf("full-speed %llu %llu\n", static_cast<unsigned long long>(*fullSince_ / kMs),
                  static_cast<unsigned long long>(now / kMs));
    fullSince_.reset();
  }

 private:
  struct Point {
    int x, y;
  };

  void Key(qv::Machine& pc, std::uint8_t make, bool down) {
    pc.KeyEvent(make, down);
    const char* name = make == qv::scan::kUp     ? "up"
                       : make == qv::scan::kDown  ? "down"
                       : make == qv::scan::kLeft  ? "left"
                       : make == qv::scan::kRight ? "right"
                                                  : "y";
    script_ << pc.Now() / kMs << (down ? " press " : " release ") << name << '\n';
  }

  // The ball's top-left corner, when the whole disc is on screen.
  void Track(const std::uint8_t* screen) {
    int x0 = 40, x1 = 289, y0 = 17, y1 = 199;
    if (ball_) x0 = std::max(x0, ball_->x - 40), x1 = std::min(x1, ball_->x + 60), y0 = std::max(y0, ball_->y - 40), y1 = std::min(y1, ball_->y + 60);
    int minX = 999, minY = 999, maxX = -1, maxY = -1;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const std::uint8_t v = screen[y * 320 + x];
        if (v >= 18 && v <= 28) minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
    const int w = maxX - minX + 1, h = maxY - minY + 1;
    if (maxX < 0) {
      ball_.reset();
      return;
    }
    if (w != 21 || (h != 17 && h != 21)) return;  // caught mid-drawing
    const Point p{minX, minY};
    if (ball_ && (p.x != ball_->x || p.y != ball_->y)) {
      speed_ = {p.x - ball_->x, p.y - ball_->y};
      fresh_ = true;
    }
    ball_ = p;
  }

  // One push a frame, on the axis in more trouble, toward a speed of one or
  // two heading for the middle; never toward zero, which the game replaces
  // by a random kick.
  std::optional<std::uint8_t> Steer() const {
    const auto want = [](int pos, int centre, int speed) {
      const int off = centre - pos;
      if (off > 30) return 2;
      if (off < -30) return -2;
      if (off > 8) return 1;
      if (off < -8) return -1;
      return speed >= 0 ? 1 : -1;
    };
    const auto urgency = [](int pos, int low, int high, int speed, int error) {
      const int room = speed >= 0 ? high - pos : pos - low;
      return std::abs(error) * (1.0 + 40.0 / std::max(1, room));
    };
    const int ex = want(ball_->x, 149, speed_.x) - speed_.x;
    const int ey = want(ball_->y, 91, speed_.y) - speed_.y;
    if (ex == 0 && ey == 0) return std::nullopt;
    const bool xFirst = urgency(ball_->x, 50, 249, speed_.x, ex) >= urgency(ball_->y, 20, 162, speed_.y, ey);
    if (xFirst && ex != 0) return ex > 0 ? qv::scan::kRight : qv::scan::kLeft;
    if (ey != 0) return ey > 0 ? qv::scan::kDown : qv::scan::kUp;
    return ex > 0 ? qv::scan::kRight : qv::scan::kLeft;
  }

  std::ofstream& script_;
  std::uint64_t limitNs_;
  std::optional<std::uint8_t> answer_, arrow_;
  std::uint64_t answeredAt_ = 0, pressedAt_ = 0, lastQuietAt_ = 0;
  std::optional<std::uint64_t> fullSince_;
  std::optional<Point> ball_;
  Point speed_{0, 0};
  bool fresh_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: window_player SCRIPT_OUT [EMULATED_MS]\n", stderr);
    return 2;
  }
  std::ofstream script(argv[1]);
  if (!script) {
    std::fprintf(stderr, "window_player: cannot write %s\n", argv[1]);
    return 1;
  }
  const std::uint64_t limitMs = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 120'000;
  Player player(script, limitMs);
  qv::Machine pc(&player);
  const qv::RunResult result = qv::RunProgram(pc, &qv::QuelvarnostikMain);
  script << result.endedAtNs / kMs << " quit\n";
  std::printf("ended %llu\n", static_cast<unsigned long long>(result.endedAtNs / kMs));
  return result.reason == qv::StopReason::Limit ? 0 : 1;
}
