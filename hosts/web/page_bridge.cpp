// The page's side of the program: the functions the page's script calls
// (numbers only cross: strings through ccall would cost an allocation per
// call), and the page's script functions the host calls.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "game/program.h"
#include "hosts/common/gamepad_stick.h"
#include "hosts/common/key_table.h"
#include "hosts/common/run_end.h"
#include "hosts/common/replay_link.h"
#include "hosts/common/script_loader.h"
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

namespace qv::web {
namespace {

// The script the page wrote into the virtual file system before the run.
constexpr const char* kScriptPath = "/script.txt";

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

}  // namespace
}  // namespace qv::web

using qv::web::host;

extern "C" {

// Runs the program once and returns its exit status; the page learns how it
// ended through Module.page.ended. `script` 1 plays the script file on a
// free-running clock up to `untilMs`, as the headless runner does; 2 plays it
// in real time.
EMSCRIPTEN_KEEPALIVE int qv_web_run(int script, double untilMs) {
  qv::web::RunOptions options;
  if (script) {
    // Read as the runner reads it: a recording of other replay rules is
    // refused in the same words, and a recording or a link writes no files;
    // the page's own test scripts may write dumps (into its virtual folder).
    std::ifstream in(qv::web::kScriptPath, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    qv::LoadedScript loaded;
    qv::LoadError error;
    if (!in || !qv::LoadScriptText(text, "the script", qv::ScriptRules{true}, loaded, error)) {
      const std::string message = !in                ? std::string("the script could not be read")
                                  : error.line != 0 ? "line " + std::to_string(error.line) + ": " + error.why
                                                    : error.why;
      qv_page_script_error(message.c_str());
      return 2;
    }
    options.script = std::move(loaded.events);
    options.freeRunning = script == 1;
    // A limit past what the clock can count means no limit (the page passes whole, non-negative numbers).
    options.untilNs = !(untilMs >= 0) || untilMs >= static_cast<double>(UINT64_MAX / 1'000'000)
                          ? UINT64_MAX
                          : static_cast<std::uint64_t>(untilMs) * 1'000'000;
  }
  using qv::web::last;
  last = std::make_unique<qv::web::WebHost>(qv::web::page, std::move(options));
  qv::Machine pc(last.get());
  host = last.get();
  host->SetHidden(qv::web::hidden);
  const qv::RunResult result = qv::RunProgram(pc, qv::QuelvarnostikMain);
  host = nullptr;
  last->MakeFinalFrame(pc);
  qv_page_ended(qv::DescribeRunEnd(result).c_str(), static_cast<int>(result.reason), result.status);
  return result.status;
}

EMSCRIPTEN_KEEPALIVE void qv_web_key(int source, int make, int down) {
  if (host) host->Key(source, static_cast<std::uint8_t>(make), down != 0);
}
EMSCRIPTEN_KEEPALIVE void qv_web_release(int firstSource, int lastSource) {
  if (host) host->Release(firstSource, lastSource);
}
EMSCRIPTEN_KEEPALIVE void qv_web_break() {
  if (host) host->CtrlBreak();
}
EMSCRIPTEN_KEEPALIVE void qv_web_hidden(int hidden) {
  qv::web::hidden = hidden != 0;
  if (host) host->SetHidden(qv::web::hidden);
}
EMSCRIPTEN_KEEPALIVE void qv_web_stop() {
  if (host) host->Stop();
}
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

// A gamepad's stick axis as the page reads it (-1..1) as a direction, -1, 0
// or +1, from the direction it gave last.
EMSCRIPTEN_KEEPALIVE int qv_web_stick_direction(double value, int previous) {
  return qv::StickDirection(static_cast<int>(value * 32767), previous);
}

// The shared key table, read once by the page: DOM code names to make codes.
EMSCRIPTEN_KEEPALIVE int qv_web_key_count() { return static_cast<int>(qv::PhysicalKeys().size()); }
EMSCRIPTEN_KEEPALIVE const char* qv_web_key_code(int i) { return qv::PhysicalKeys()[static_cast<std::size_t>(i)].code; }
EMSCRIPTEN_KEEPALIVE int qv_web_key_usage(int i) { return qv::PhysicalKeys()[static_cast<std::size_t>(i)].usage; }
EMSCRIPTEN_KEEPALIVE int qv_web_key_make(int i) { return qv::PhysicalKeys()[static_cast<std::size_t>(i)].make; }

}  // extern "C"
