// The confinement of a replay child: what a program the service runs on a
// stranger's recording may do. It may read its working folder (the recording
// and the character set), run the one program it was started as, print, and
// end; it may not reach the network, start another program or process,
// write a file (unless given a folder for its output), read anything else,
// or look at or signal another process. Three layers, each enough for most
// of it alone:
//   - a seccomp filter (libseccomp) on the system calls: no socket, no exec
//     but its own, no open for writing, no new process, no ptrace;
//   - Landlock, where the kernel has it: no file outside the working folder,
//     the runner and the system's libraries; no TCP; no signal or abstract
//     socket outside its own sandbox;
//   - when the service runs as root, a user of its own (`nobody` unless the
//     operator names another), so the kernel's own permissions apply too.
// Everything that allocates is made in the parent before fork; the child
// applies it with system calls alone (a fork of a threaded process).
#pragma once

#include <linux/filter.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv::scores {

// The user a replay runs as when the service runs as root.
struct ReplayUser {
  uid_t uid = 0;
  gid_t gid = 0;
};

// The user called `name`, or why not.
std::optional<ReplayUser> FindReplayUser(const std::string& name, std::string& why);

// What a child is allowed beyond the rest.
struct Confinement {
  bool enabled = true;
  bool landlock = true;            // where the kernel has it (tests turn it off to try the rest alone)
  std::filesystem::path writable;  // a folder where it may make and write files; empty: none
  std::optional<ReplayUser> user;  // taken only when the service runs as root
};

// The confinement made ready for one child, before fork.
struct PreparedConfinement {
  bool enabled = false;
  std::vector<sock_filter> filter;  // the seccomp program
  int landlockRuleset = -1;         // -1: Landlock is unavailable
  std::optional<ReplayUser> user;
  pid_t parent = 0;                 // the service
  PreparedConfinement() = default;
  PreparedConfinement(const PreparedConfinement&) = delete;
  PreparedConfinement& operator=(const PreparedConfinement&) = delete;
  ~PreparedConfinement();
};

// Makes the confinement of a child that will run `execPath` (this exact
// pointer is the one execve may be called with) in `workDir`. Throws
// std::runtime_error when the filter cannot be made.
void PrepareConfinement(PreparedConfinement& out, const Confinement& confinement, const char* execPath,
                        const std::filesystem::path& workDir);

// In the child after fork, with the working folder already its current
// folder: takes the user, then Landlock, then the filter. 0, or the errno of
// the step that failed (the child must then not go on). Only system calls.
int ApplyConfinement(const PreparedConfinement& prepared);

// The Landlock ABI version of this kernel, 0 when it has none.
int LandlockAbi();

}  // namespace qv::scores
