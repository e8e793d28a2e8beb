// A scripted player for whole-program tests: a host that looks at the
// emulated screen whenever the program has stopped drawing for a moment
// (once per frame of play, during the frame's pause), and holds keys as a
// policy decides. Runs free like the headless runner, so a run is the same
// every time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "machine/host.h"
#include "machine/port.h"

namespace qv::test {

// What the player sees at one look.
struct Look {
  std::uint64_t atNs = 0;
  bool graphics = false;      // the 256-colour mode is shown
  bool question = false;      // the circle question is on screen
  bool playAgain = false;     // the play-again prompt is on screen
  bool ballSeen = false;
  int ballX = 0, ballY = 0;   // top-left of the ball's disc
  int ballWidth = 0, ballHeight = 0;
  std::vector<std::uint8_t> screen;  // the 320 x 200 palette indices at that moment
  std::uint8_t Pixel(int x, int y) const { return screen[static_cast<std::size_t>(y) * 320 + x]; }
};

// Returns the keys (make codes) to hold from now on.
using Policy = std::function<std::set<std::uint8_t>(const Look& look, const std::vector<Look>& history)>;

inline constexpr std::uint8_t kKeyY = 0x15, kKeyN = 0x31;

class PlayerBot : public Host {
 public:
  // Y and N are tapped (let go 20 ms after pressing) unless holdAnswers.
  explicit PlayerBot(Policy policy, bool holdAnswers = false, std::uint64_t limitMs = 120'000)
      : policy_(std::move(policy)), holdAnswers_(holdAnswers), limitNs_(limitMs * 1'000'000) {}

  void Sync(Machine& pc) override {
    if (pc.Now() >= limitNs_) {
      pc.RequestStop(StopReason::Limit, 124);
      return;
    }
    if (!holdAnswers_ && answerDownAt_ && pc.Now() - *answerDownAt_ >= 20'000'000) {
      for (std::uint8_t k : {kKeyY, kKeyN})
        if (held_.erase(k)) pc.KeyEvent(k, false);
      answerDownAt_.reset();
    }
    const bool quiet = pc.Now() - pc.DisplayChangedAt() >= 1'000'000;
    if (!quiet || pc.DisplayVersion() == lastVersion_) return;
    lastVersion_ = pc.DisplayVersion();
    Look look = See(pc);
    const std::set<std::uint8_t> want = policy_(look, looks_);
    looks_.push_back(look);
    for (std::uint8_t k : held_)
      if (!want.count(k)) pc.KeyEvent(k, false);
    for (std::uint8_t k : want) {
      if (held_.count(k)) continue;
      pc.KeyEvent(k, true);
      if (k == kKeyY || k == kKeyN) answerDownAt_ = pc.Now();
    }
    held_ = want;
  }

  const std::vector<Look>& looks() const { return looks_; }

 private:
  static Look See(const Machine& pc) {
    Look look;
    look.atNs = pc.Now();
    look.graphics = pc.Mode() == DisplayMode::Graphics;
    if (!look.graphics) return look;
    const auto frame = pc.GraphicsIndices();
    look.screen.assign(frame.begin(), frame.end());
    int minX = 999, minY = 999, maxX = -1, maxY = -1;
    for (int y = 17; y < 200; ++y)
      for (int x = 40; x < 290; ++x) {
        const std::uint8_t v = look.Pixel(x, y);
        if (v >= 18 && v <= 28) {
          minX = std::min(minX, x), maxX = std::max(maxX, x);
          minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
      }
    look.ballSeen = maxX >= 0;
    look.ballX = minX, look.ballY = minY;
    look.ballWidth = maxX - minX + 1, look.ballHeight = maxY - minY + 1;
    for (int x = 0; x < 320; ++x) {
      for (int y = 25; y <= 32; ++y) look.question |= look.Pixel(x, y) == 1;
      for (int y = 191; y <= 198; ++y) look.playAgain |= look.Pixel(x, y) == 2;
    }
    return look;
  }

  Policy policy_;
  bool holdAnswers_;
  std::optional<std::uint64_t> answerDownAt_;
  std::uint64_t limitNs_;
  std::uint64_t lastVersion_ = 0;
  std::set<std::uint8_t> held_;
  std::vector<Look> looks_;
};

inline constexpr std::uint8_t kUp = 0x48, kDown = 0x50, kLeft = 0x4B, kRight = 0x4D;

// Which arrow pushes one axis toward a wanted speed or back to the middle.
enum class Aim { Centre, Minus, Plus };

inline std::optional<std::uint8_t> AxisKey(Aim aim, int pos, int speed, int low, int high, std::uint8_t minusKey, std::uint8_t plusKey) {
  switch (aim) {
    case Aim::Centre:
      if (pos < low && speed <= 0) return plusKey;
      if (pos > high && speed >= 0) return minusKey;
      return std::nullopt;
    case Aim::Minus:
    case Aim::Plus: {
      const int want = aim == Aim::Minus ? -1 : 1;
      if (speed < want) return plusKey;
      if (speed > want) return minusKey;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

struct Plan {
  std::vector<std::uint8_t> circleAnswers = {kKeyY};  // one per question asked
  std::vector<std::uint8_t> playAgainAnswers = {kKeyN};
  int framesCentred = 20;  // steer to the middle this long, then head for a wall
  Aim aimX = Aim::Minus;
  Aim aimY = Aim::Centre;
};

// Plays by the plan: the keys to hold at each look.
inline Policy Follow(Plan plan) {
  return [plan, circle = std::size_t{0}, again = std::size_t{0}, frame = 0](const Look& look, const std::vector<Look>& history) mutable
         -> std::set<std::uint8_t> {
    if (!look.graphics) return {};
    if (look.question) return {circle < plan.circleAnswers.size() ? plan.circleAnswers[circle++] : kKeyY};
    if (look.playAgain) {
      frame = 0;
      return {again < plan.playAgainAnswers.size() ? plan.playAgainAnswers[again++] : kKeyN};
    }
    if (!look.ballSeen || history.empty() || !history.back().ballSeen || history.back().playAgain) return {};
    ++frame;
    const int vx = look.ballX - history.back().ballX;
    const int vy = look.ballY - history.back().ballY;
    const bool centring = frame <= plan.framesCentred;
    // The port holds one key at a time: the axis in more danger gets it.
    const auto y = AxisKey(centring ? Aim::Centre : plan.aimY, look.ballY, vy, 70, 110, kUp, kDown);
    const auto x = AxisKey(centring ? Aim::Centre : plan.aimX, look.ballX, vx, 120, 180, kLeft, kRight);
    const bool yFirst = plan.aimY != Aim::Centre && !centring ? true : (look.ballY < 60 || look.ballY > 122);
    if (yFirst && y) return {*y};
    if (x) return {*x};
    if (y) return {*y};
    return {};
  };
}

}  // namespace qv::test
