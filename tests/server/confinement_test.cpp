// The replay child's confinement, tried by a stand-in runner that attempts
// each thing a replay must not do: started directly (RunChild, each layer
// on its own where that shows what the layer holds) and by the real service,
// which must also take it down when it dies or is told to stop twice.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "replay/child_process.h"
#include "replay/confinement.h"
#include "hosts/common/scripts/replay_rules.h"
#include "running_service.h"
#include "support/http_client.h"
#include "support/scratch_dir.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;
using scores::ChildLimits;
using scores::ChildResult;
using scores::Confinement;
using scores::RunChild;

const std::string kStandIn = QV_STAND_IN_RUNNER;

// A listening socket on loopback, so that a connect that got through would succeed.
class Listener {
 public:
  explicit Listener(bool tcp) {
    fd_ = socket(tcp ? AF_INET : AF_UNIX, SOCK_STREAM, 0);
    if (tcp) {
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at);
      socklen_t size = sizeof at;
      getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size);
      name_ = std::to_string(ntohs(at.sin_port));
    } else {
      name_ = "qv-confinement-" + std::to_string(getpid());
      sockaddr_un at{};
      at.sun_family = AF_UNIX;
      std::snprintf(at.sun_path + 1, sizeof at.sun_path - 1, "%s", name_.c_str());
      bind(fd_, reinterpret_cast<sockaddr*>(&at), static_cast<socklen_t>(sizeof(sa_family_t) + 1 + name_.size()));
    }
    listen(fd_, 8);
  }
  ~Listener() { close(fd_); }
  const std::string& name() const { return name_; }

 private:
  int fd_ = -1;
  std::string name_;
};

// A working folder as the verifier makes it: the character set, readable by
// all, written by none; with `out`, a folder the child may write in.
fs::path WorkFolder(const ScratchDir& dir, bool out) {
  const auto work = dir / "work";
  fs::create_directories(work);
  std::ofstream(work / "CHARSET.BSV", std::ios::binary) << BuiltCharSet();
  if (out) {
    fs::create_directory(work / "out");
    fs::permissions(work / "out", fs::perms::all);
  }
  fs::permissions(work / "CHARSET.BSV", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(work, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return work;
}

Confinement EveryLayer(fs::path writable = {}) {
  Confinement c;
  c.writable = std::move(writable);
  std::string why;
  if (geteuid() == 0) c.user = scores::FindReplayUser("nobody", why);
  return c;
}

ChildResult RunStandIn(const fs::path& work, const Confinement& c, std::vector<std::string> action,
                       std::chrono::milliseconds wall = std::chrono::milliseconds(10'000)) {
  action.insert(action.begin(), kStandIn);
  ChildLimits limits;
  limits.cpuSeconds = 10;
  limits.wall = wall;
  return RunChild(action, work, limits, c);
}

enum class Expect { Refused, Allowed, Either };

struct Row {
  const char* action;
  std::string argument;
  Expect everyLayer;  // with Landlock and, as root, a user of its own
  Expect filterAlone; // with the seccomp filter only
};

TEST(ReplayChild, EachForbiddenThingIsRefused) {
  const Listener tcp(true), unix(false);
  // Landlock from ABI 6 keeps files, TCP and signals; without it, as root,
  // the replay user's own permissions keep what they can.
  const bool landlock = scores::LandlockAbi() >= 6;
  const bool root = geteuid() == 0;
  const Expect kept = landlock ? Expect::Refused : Expect::Either;
  const Expect keptByUserToo = landlock || root ? Expect::Refused : Expect::Either;
  const Expect byRootAlone = root ? Expect::Allowed : Expect::Either;
  const Row rows[] = {
      {"read-own", "", Expect::Allowed, Expect::Allowed},  // the control: the runner still reads its folder
      {"connect-tcp", tcp.name(), Expect::Refused, Expect::Refused},
      {"connect-unix", unix.name(), Expect::Refused, Expect::Refused},
      {"exec", "", Expect::Refused, Expect::Refused},
      {"write-here", "", Expect::Refused, Expect::Refused},
      {"write-tmp", "", Expect::Refused, Expect::Refused},
      {"read-hostname", "", kept, Expect::Allowed},
      {"read-parent-cmdline", "", kept, Expect::Allowed},
      {"read-parent-environ", "", keptByUserToo, byRootAlone},
      {"ptrace-parent", "", Expect::Refused, Expect::Refused},
      {"signal-parent", "", keptByUserToo, byRootAlone},
      {"fork-bomb", "", Expect::Refused, Expect::Refused},
  };
  ScratchDir dir;
  const auto work = WorkFolder(dir, false);
  Confinement filterAlone;
  filterAlone.landlock = false;
  for (const Row& row : rows) {
    for (const bool every : {true, false}) {
      const Expect expect = every ? row.everyLayer : row.filterAlone;
      SCOPED_TRACE(std::string(row.action) + (every ? " (every layer)" : " (the filter alone)"));
      const ChildResult r = RunStandIn(work, every ? EveryLayer() : filterAlone, {row.action, row.argument});
      ASSERT_TRUE(r.started) << r.startError;
      ASSERT_EQ(r.signal, 0) << r.err;
      if (expect == Expect::Either) continue;
      EXPECT_EQ(r.exitStatus, expect == Expect::Refused ? 0 : 1) << r.out << r.err;
      EXPECT_TRUE(r.out.starts_with(expect == Expect::Refused ? "refused" : "allowed")) << r.out << r.err;
    }
  }
  EXPECT_FALSE(fs::exists(work / "written"));
}

TEST(ReplayChild, AMovieIsWrittenInItsOwnFolderAlone) {
  if (scores::LandlockAbi() < 1) GTEST_SKIP() << "no Landlock here: the movie folder is kept by the replay user's permissions alone";
  ScratchDir dir;
  const auto work = WorkFolder(dir, true);
  const auto c = EveryLayer(work / "out");
  for (const auto& [action, allowed] : {std::pair{"write-out", true}, {"write-here", false}, {"write-tmp", false}, {"exec", false}}) {
    SCOPED_TRACE(action);
    const ChildResult r = RunStandIn(work, c, {action});
    EXPECT_EQ(r.exitStatus, allowed ? 1 : 0) << r.out << r.err;
  }
}

TEST(ReplayChild, StartsWithCleanSignalsAndIsStoppedWholeAtItsTime) {
  // The test blocks and ignores what the service does; the child has none of it.
  sigset_t stops, before;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stops, &before);
  const auto pipeWas = signal(SIGPIPE, SIG_IGN);
  ScratchDir dir;
  const auto work = WorkFolder(dir, false);
  const ChildResult clean = RunStandIn(work, EveryLayer(), {"signals"});
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  signal(SIGPIPE, pipeWas);
  EXPECT_EQ(clean.exitStatus, 1) << "signal " << clean.exitStatus << " blocked or ignored: " << clean.out;

  const auto started = std::chrono::steady_clock::now();
  const ChildResult deaf = RunStandIn(work, EveryLayer(), {"outlive"}, std::chrono::milliseconds(1000));
  EXPECT_TRUE(deaf.timedOut);
  EXPECT_EQ(deaf.signal, SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// --- through the service ---

std::string StandInRecording(const std::string& action) { return RecordingHeader() + "\n# stand-in: " + action + "\n1000 quit\n"; }

// The process whose parent is `parent`, or 0.
pid_t ChildOf(pid_t parent) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state != 'Z')
      return static_cast<pid_t>(std::stoi(name));
  }
  return 0;
}

// Whether `pid` still runs (a zombie waiting for its reaper does not).
bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close != std::string::npos && text.size() > close + 2 && text[close + 2] != 'Z';
}

bool GoneWithin(pid_t pid, std::chrono::milliseconds wait) {
  for (const auto until = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < until;) {
    if (!Alive(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return !Alive(pid);
}

class ServiceChildTest : public ::testing::Test {
 protected:
  void Start() {
    service_ = std::make_unique<RunningService>(
        dir_ / "data", std::vector<std::string>{"--runner", kStandIn, "--workers", "1", "--rate-limit", "0", "--answer-wait", "30"});
  }
  void TearDown() override {
    if (HasFailure() && service_) std::cerr << "service log:\n" << service_->Log();
  }
  nlohmann::json Submit(const std::string& action, const std::string& name) {
    HttpConnection c(service_->port(), 60);
    const auto r = c.Request("POST", "/api/runs?name=" + name, {}, StandInRecording(action), "text/plain");
    if (!r) return {{"status", 0}};
    auto body = nlohmann::json::parse(r->body, nullptr, false);
    body["status"] = r->status;
    return body;
  }
  // The replay child of a submission left to run (--answer-wait 0 is not needed: the answer comes in a thread).
  pid_t StartOutliving() {
    std::thread([port = service_->port()] {
      HttpConnection c(port, 2);
      c.Request("POST", "/api/runs?name=deaf", {}, StandInRecording("outlive"), "text/plain");
    }).detach();
    for (int i = 0; i < 500; ++i) {
      if (const pid_t child = ChildOf(service_->pid())) return child;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }

  ScratchDir dir_;
  std::unique_ptr<RunningService> service_;
};

TEST_F(ServiceChildTest, EachForbiddenThingIsRefusedInTheServicesReplays) {
  Start();
  const Listener tcp(true);
  // The parent is the service now: its command line and environment too.
  int row = 0;
  for (const std::string& action : {"connect-tcp " + tcp.name(), std::string("exec"), std::string("write-tmp"),
                                   std::string("read-parent-cmdline"), std::string("read-parent-environ"),
                                   std::string("signal-parent"), std::string("ptrace-parent"), std::string("fork-bomb")}) {
    SCOPED_TRACE(action);
    if (action == "read-parent-cmdline" && scores::LandlockAbi() < 1) continue;  // a different user may read a command line
    const auto a = Submit(action, "row" + std::to_string(++row));
    ASSERT_EQ(a["status"], 201) << a.dump();
    EXPECT_EQ(a["score"], 1) << "the replay did it: " << a.dump();
  }
}

TEST_F(ServiceChildTest, AReplayDiesWithAServiceKilledHard) {
  Start();
  const pid_t child = StartOutliving();
  ASSERT_NE(child, 0) << "no replay started";
  EXPECT_EQ(service_->Signal(SIGKILL, std::chrono::milliseconds(5000)), 128 + SIGKILL);
  EXPECT_TRUE(GoneWithin(child, std::chrono::milliseconds(5000))) << "the replay outlived the service";
}

TEST_F(ServiceChildTest, ASecondStopSignalEndsTheReplaysUnderWay) {
  Start();
  const pid_t child = StartOutliving();
  ASSERT_NE(child, 0) << "no replay started";
  // The first waits for the replay (a verdict is on its way)...
  EXPECT_EQ(service_->Signal(SIGTERM, std::chrono::milliseconds(500)), -1);
  EXPECT_TRUE(Alive(child));
  // ...the second ends it, and the service with it.
  EXPECT_EQ(service_->Signal(SIGTERM, std::chrono::milliseconds(10'000)), 0);
  EXPECT_TRUE(GoneWithin(child, std::chrono::milliseconds(2000)));
}

}  // namespace
}  // namespace qv::test
