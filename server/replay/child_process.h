// Runs a program in a child process under limits, and collects what it
// printed, its status and the CPU it used. For work on input the service does
// not trust: the child gets an empty environment (sanitizer options aside), a
// working folder of the caller's choice, no standard input, no core file, a
// clean signal mask with every signal at its default, and the confinement
// of confinement.h. It is a process group of its own, killed whole when the
// wall-clock time is up or when the service ends, and killed by the kernel
// when the service dies (the death signal).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "replay/confinement.h"

namespace qv::scores {

struct ChildLimits {
  int cpuSeconds = 30;                  // RLIMIT_CPU: SIGXCPU, then SIGKILL a second later
  std::uint64_t addressSpace = 0;       // RLIMIT_AS in bytes; 0 leaves it (sanitizer builds reserve terabytes)
  std::uint64_t fileSize = 0;           // RLIMIT_FSIZE in bytes: 0, no file written
  std::chrono::milliseconds wall{60'000};
  std::size_t outputBytes = 1 << 20;    // kept of each of standard output and error; the rest is read and dropped
};

struct ChildResult {
  bool started = false;
  std::string startError;  // why the program could not be started
  bool timedOut = false;   // killed at the wall-clock limit
  int exitStatus = -1;     // -1 when ended by a signal
  int signal = 0;          // the signal that ended it
  std::string out, err;
  std::int64_t cpuMs = 0;  // user + system
};

ChildResult RunChild(const std::vector<std::string>& argv, const std::filesystem::path& workDir, const ChildLimits& limits,
                     const Confinement& confinement);

// Kills every child RunChild has running, with its process group (when the
// service stops without waiting for the replays under way).
void KillAllChildren();

}  // namespace qv::scores
