#include "replay/confinement.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/seccomp.h>
#include <pwd.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace qv::scores {
namespace {

// Landlock, as far as ABI 6 (the system's header may know less).
constexpr std::uint64_t kFsExecute = 1ull << 0, kFsWriteFile = 1ull << 1, kFsReadFile = 1ull << 2, kFsReadDir = 1ull << 3,
                        kFsRemoveFile = 1ull << 5, kFsMakeReg = 1ull << 8, kFsTruncate = 1ull << 14;
constexpr std::uint64_t kNetBindTcp = 1ull << 0, kNetConnectTcp = 1ull << 1;
constexpr std::uint64_t kScopeAbstractUnixSocket = 1ull << 0, kScopeSignal = 1ull << 1;
constexpr unsigned kCreateRulesetVersion = 1u << 0;
constexpr int kRulePathBeneath = 1;

struct RulesetAttr {
  std::uint64_t handledFs = 0;
  std::uint64_t handledNet = 0;  // ABI 4
  std::uint64_t scoped = 0;      // ABI 6
};
struct __attribute__((packed)) PathBeneathAttr {
  std::uint64_t allowed = 0;
  std::int32_t parentFd = -1;
};

// Every file-system right the kernel's ABI knows: all denied unless a rule allows them.
std::uint64_t HandledFs(int abi) {
  std::uint64_t rights = (1ull << 13) - 1;  // ABI 1: execute .. make_sym
  if (abi >= 2) rights |= 1ull << 13;       // refer
  if (abi >= 3) rights |= kFsTruncate;
  if (abi >= 5) rights |= 1ull << 15;       // ioctl_dev
  return rights;
}

// Allows `rights` (those the ruleset handles) beneath `path`; a path that is
// not there is left out (a system without /lib64, say).
void AllowBeneath(int ruleset, const char* path, std::uint64_t rights, std::uint64_t handled) {
  const int fd = open(path, O_PATH | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st{};
  if (fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) rights &= kFsExecute | kFsWriteFile | kFsReadFile | kFsTruncate;
  PathBeneathAttr rule{rights & handled, fd};
  const long rc = syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0);
  const int why = errno;
  close(fd);
  if (rc != 0) throw std::runtime_error(std::string("Landlock cannot allow ") + path + ": " + std::strerror(why));
}

int MakeRuleset(const Confinement& c, const char* execPath, const std::filesystem::path& workDir) {
  const int abi = LandlockAbi();
  if (abi < 1) return -1;
  RulesetAttr attr;
  attr.handledFs = HandledFs(abi);
  std::size_t size = sizeof attr.handledFs;
  if (abi >= 4) attr.handledNet = kNetBindTcp | kNetConnectTcp, size += sizeof attr.handledNet;  // and no rule allows either
  if (abi >= 6) attr.scoped = kScopeAbstractUnixSocket | kScopeSignal, size += sizeof attr.scoped;
  const int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, size, 0));
  if (ruleset < 0) return -1;
  try {
    const std::uint64_t h = attr.handledFs;
    AllowBeneath(ruleset, workDir.c_str(), kFsReadFile | kFsReadDir, h);
    if (!c.writable.empty())
      AllowBeneath(ruleset, c.writable.c_str(), kFsReadFile | kFsReadDir | kFsWriteFile | kFsMakeReg | kFsRemoveFile | kFsTruncate, h);
    AllowBeneath(ruleset, execPath, kFsExecute | kFsReadFile, h);
    // What the dynamic loader reads to start the runner.
    for (const char* lib : {"/lib", "/lib64", "/usr/lib", "/usr/lib64", "/etc/ld.so.cache"})
      AllowBeneath(ruleset, lib, kFsExecute | kFsReadFile | kFsReadDir, h);
  } catch (...) {
    close(ruleset);
    throw;
  }
  return ruleset;
}

struct SeccompDeleter {
  void operator()(void* ctx) const { seccomp_release(ctx); }
};

void Rule(scmp_filter_ctx ctx, std::uint32_t action, const char* name, std::initializer_list<scmp_arg_cmp> args = {}) {
  const int nr = seccomp_syscall_resolve_name(name);
  if (nr == __NR_SCMP_ERROR) return;  // a call this architecture does not have
  const int rc = seccomp_rule_add_array(ctx, action, nr, static_cast<unsigned>(args.size()), args.begin());
  if (rc != 0) throw std::runtime_error(std::string("seccomp cannot filter ") + name + ": " + std::strerror(-rc));
}

std::vector<sock_filter> MakeFilter(const Confinement& c, const char* execPath) {
  std::unique_ptr<void, SeccompDeleter> owner(seccomp_init(SCMP_ACT_ALLOW));
  if (!owner) throw std::runtime_error("seccomp cannot start a filter");
  scmp_filter_ctx ctx = owner.get();
  seccomp_attr_set(ctx, SCMP_FLTATR_CTL_NNP, 0);  // the child sets no_new_privs itself
  const std::uint32_t deny = SCMP_ACT_ERRNO(EPERM);
  const std::uint32_t absent = SCMP_ACT_ERRNO(ENOSYS);  // the C library falls back to an older call it can check

  // Its own program, once: execve is allowed only with the very pointer the
  // child passes, which after the exec points into a memory the runner never
  // fills with a path of its choosing. The filter cannot read the path
  // itself (it sees only the pointer); Landlock, where there, allows
  // executing the runner alone, and a replay that took over the runner would
  // still have to place another path at that exact address.
  Rule(ctx, deny, "execve", {SCMP_A0(SCMP_CMP_NE, reinterpret_cast<scmp_datum_t>(execPath))});
  Rule(ctx, deny, "execveat");
  // No network, no socket of any kind.
  for (const char* call : {"socket", "socketpair", "connect", "bind", "listen", "accept", "accept4"}) Rule(ctx, deny, call);
  // No other process: threads only (the runner's own), no ptrace, nothing
  // read from or written into another process, no io_uring (its requests
  // pass the filter by).
  Rule(ctx, deny, "clone", {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)});
  Rule(ctx, absent, "clone3");  // its flags are behind a pointer
  for (const char* call : {"fork", "vfork", "ptrace", "process_vm_readv", "process_vm_writev", "process_madvise", "pidfd_open",
                           "pidfd_getfd", "pidfd_send_signal", "kcmp", "io_uring_setup", "io_uring_enter", "io_uring_register",
                           "unshare", "setns", "mount", "umount2", "pivot_root", "chroot", "move_mount", "open_tree", "fsopen",
                           "fsmount", "fspick", "mount_setattr", "bpf", "perf_event_open", "userfaultfd", "keyctl", "add_key",
                           "request_key", "name_to_handle_at", "open_by_handle_at", "fanotify_init", "personality",
                           "init_module", "finit_module", "delete_module", "kexec_load", "kexec_file_load", "reboot", "acct",
                           "swapon", "swapoff", "quotactl", "setuid", "setgid", "setreuid", "setregid", "setresuid", "setresgid",
                           "setgroups", "setfsuid", "setfsgid"})
    Rule(ctx, deny, call);
  if (c.writable.empty()) {
    // No file opened for writing, made, changed or removed.
    for (const auto& [call, flagsArg] : {std::pair{"open", 1u}, std::pair{"openat", 2u}}) {
      for (const auto& [mask, value] : {std::pair{O_ACCMODE, O_WRONLY}, std::pair{O_ACCMODE, O_RDWR}, std::pair{O_ACCMODE, O_ACCMODE},
                                       std::pair{O_CREAT, O_CREAT}, std::pair{O_TRUNC, O_TRUNC}})
        Rule(ctx, deny, call,
             {scmp_arg_cmp{flagsArg, SCMP_CMP_MASKED_EQ, static_cast<scmp_datum_t>(mask), static_cast<scmp_datum_t>(value)}});
    }
    Rule(ctx, absent, "openat2");  // its flags are behind a pointer
    for (const char* call : {"creat", "truncate", "rename", "renameat", "renameat2", "unlink", "unlinkat", "mkdir", "mkdirat",
                             "rmdir", "link", "linkat", "symlink", "symlinkat", "mknod", "mknodat", "chmod", "fchmod", "fchmodat",
                             "fchmodat2", "chown", "fchown", "lchown", "fchownat", "utime", "utimes", "futimesat", "utimensat",
                             "setxattr", "lsetxattr", "fsetxattr", "removexattr", "lremovexattr", "fremovexattr"})
      Rule(ctx, deny, call);
  }

  // The program, as the kernel takes it.
  const int fd = memfd_create("qv-seccomp", MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error(std::string("cannot keep the seccomp filter: ") + std::strerror(errno));
  std::vector<sock_filter> program;
  const int rc = seccomp_export_bpf(ctx, fd);
  struct stat st{};
  if (rc == 0 && fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size % sizeof(sock_filter) == 0) {
    program.resize(static_cast<std::size_t>(st.st_size) / sizeof(sock_filter));
    if (pread(fd, program.data(), static_cast<std::size_t>(st.st_size), 0) != st.st_size) program.clear();
  }
  close(fd);
  if (program.empty()) throw std::runtime_error("seccomp cannot export its filter");
  return program;
}

}  // namespace

int LandlockAbi() {
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
  return abi < 0 ? 0 : static_cast<int>(abi);
}

std::optional<ReplayUser> FindReplayUser(const std::string& name, std::string& why) {
  struct passwd entry{};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  const int rc = getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (rc != 0 || !found) {
    why = "there is no user " + name + (rc ? std::string(": ") + std::strerror(rc) : "");
    return std::nullopt;
  }
  if (found->pw_uid == 0 || found->pw_gid == 0) {
    why = "the user " + name + " is root or in its group: replays need a user without privileges";
    return std::nullopt;
  }
  return ReplayUser{found->pw_uid, found->pw_gid};
}

PreparedConfinement::~PreparedConfinement() {
  if (landlockRuleset >= 0) close(landlockRuleset);
}

void PrepareConfinement(PreparedConfinement& out, const Confinement& confinement, const char* execPath,
                        const std::filesystem::path& workDir) {
  out.enabled = confinement.enabled;
  if (!confinement.enabled) return;
  out.filter = MakeFilter(confinement, execPath);
  if (confinement.landlock) out.landlockRuleset = MakeRuleset(confinement, execPath, workDir);
  if (geteuid() == 0) out.user = confinement.user;
  out.parent = getpid();
}

int ApplyConfinement(const PreparedConfinement& p) {
  if (!p.enabled) return 0;
  // Raw system calls: the child is a copy of one thread of a threaded
  // process, and these change that thread alone, which is all there is.
  if (p.user) {
    if (syscall(SYS_setgroups, 0, nullptr) != 0) return errno;
    if (syscall(SYS_setresgid, p.user->gid, p.user->gid, p.user->gid) != 0) return errno;
    if (syscall(SYS_setresuid, p.user->uid, p.user->uid, p.user->uid) != 0) return errno;
    // A change of user clears the death signal: set it again (the service
    // may have died meanwhile, in which case it will not come).
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return errno;
    if (getppid() != p.parent) return ESRCH;
  }
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  if (p.landlockRuleset >= 0) {
    // Its own /proc entry (the sanitizers read their maps), added here: the
    // child's number is known only now.
    const int self = open("/proc/self", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (self >= 0) {
      PathBeneathAttr rule{kFsReadFile | kFsReadDir, self};
      syscall(SYS_landlock_add_rule, p.landlockRuleset, kRulePathBeneath, &rule, 0);
      close(self);
    }
    if (syscall(SYS_landlock_restrict_self, p.landlockRuleset, 0) != 0) return errno;
  }
  sock_fprog program{static_cast<unsigned short>(p.filter.size()), const_cast<sock_filter*>(p.filter.data())};
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) return errno;
  return 0;
}

}  // namespace qv::scores
