/*
 * Serves both ends of a helper process. The starting side locates its own folder, sets up
 * descriptors and signals, spawns the helper with a filtered environment and words a failed start.
 * The helper side caps its memory and processor time, moves its reply channel away from standard
 * output and ties its life to the parent's, comparing the parent's process number with one passed
 * in the environment.
 */
#include "sys/helper_process.h"

#include "sys/error.h"
#include "sys/syserror.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLORA_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUILLORA_ASAN 1
#endif

extern char** environ;

namespace quillora::sys {

std::string executableDirectory() {
    std::string buf(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return "./";
    // readlink writes no terminating NUL; its count alone gives the length.
    buf.resize(static_cast<std::size_t>(n));
    const auto slash = buf.rfind('/');
    // The slash is kept, so a file name can be appended directly: /opt/q/tool gives /opt/q/.
    return slash == std::string::npos ? "./" : buf.substr(0, slash + 1);
}

int prepareHelperSpawn(SpawnActions& actions, SpawnAttr& attr, int in, int out) {
    // The first error is kept and skips each later call on the two objects, which may not be used
    // if their initialisation failed.
    int rc = actions.error() != 0 ? actions.error() : attr.error();
    if (rc == 0)
        rc = ::posix_spawn_file_actions_adddup2(actions.get(), in, 0);
    if (rc == 0)
        rc = ::posix_spawn_file_actions_adddup2(actions.get(), out, 1);
    if (rc == 0)
        rc = ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    // Blocked and ignored signals survive an exec, so the child starts with none blocked and
    // default handling. SIGKILL and SIGSTOP are left out because their handling cannot be set.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    if (rc == 0)
        rc = ::posix_spawnattr_setsigmask(attr.get(), &none);
    if (rc == 0)
        rc = ::posix_spawnattr_setsigdefault(attr.get(), &all);
    // Without these flags posix_spawn ignores the mask and the default set stored above.
    if (rc == 0)
        rc = ::posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    return rc;
}

int spawnHelper(pid_t& pid, const std::string& path, SpawnActions& actions, SpawnAttr& attr,
                std::vector<std::string> args, std::vector<std::string> env) {
    // The pointers lead into the strings of args and env, so both vectors must stay unchanged
    // until posix_spawn returns. The closing null ends the list, as exec requires.
    const auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> p;
        for (auto& s : strings)
            p.push_back(s.data());
        p.push_back(nullptr);
        return p;
    };
    const std::vector<char*> argv = pointers(args);
    const std::vector<char*> envp = pointers(env);
    // Returns the error number itself, 0 on success; args must already begin with the program's
    // name, since path is not added.
    return ::posix_spawn(&pid, path.c_str(), actions.get(), attr.get(), argv.data(), envp.data());
}

std::vector<std::string> helperEnvironment(std::initializer_list<std::string_view> kept) {
    // Prefixes of whole NAME=value entries: "HOME=" matches one variable, while "LC_" without an
    // equals sign admits LC_ALL, LC_CTYPE and the rest. Entries in kept work the same way.
    static constexpr std::string_view common[] = {
        "PATH=", "HOME=",           "TMPDIR=",       "LANG=",          "LANGUAGE=",     "LC_",
        "TZ=",   "GLIBC_TUNABLES=", "ASAN_OPTIONS=", "UBSAN_OPTIONS=", "LSAN_OPTIONS=",
    };
    auto wanted = [&](std::string_view entry) {
        for (const std::string_view prefix : common)
            if (entry.starts_with(prefix))
                return true;
        for (const std::string_view prefix : kept)
            if (entry.starts_with(prefix))
                return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (wanted(*e))
            env.emplace_back(*e);
    return env;
}

std::string helperStartFailure(const std::string& helper, std::string_view what, int error) {
    struct stat st {};
    // ENOENT can also mean a missing script interpreter or loader, so stat confirms that the
    // helper itself is absent before saying so.
    if ((error == ENOENT || error == ENOTDIR) && ::stat(helper.c_str(), &st) != 0 &&
        (errno == ENOENT || errno == ENOTDIR))
        return "找不到" + std::string(what) + inQuotes(helper) + "，请检查安装是否完整。";
    return "无法运行" + std::string(what) + inQuotes(helper) + "（" + systemReason(error) +
           "），请检查安装是否完整。";
}

void limitAddressSpace(rlim_t bytes) {
#ifndef QUILLORA_ASAN
    // Left out under AddressSanitizer, which reserves far more address space than such a limit
    // allows.
    rlimit rl{};
    // Only the soft limit is set; a hard limit at or below the wanted value leaves everything as
    // it is.
    if (::getrlimit(RLIMIT_AS, &rl) == 0 && (rl.rlim_max == RLIM_INFINITY || rl.rlim_max > bytes)) {
        rl.rlim_cur = bytes;
        ::setrlimit(RLIMIT_AS, &rl);
    }
#else
    (void)bytes;
#endif
}

void limitProcessorTime(rlim_t seconds) {
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0)
        return;
    // Whole seconds used, rounded up: the limit is counted in whole seconds, and
    // the job is given at least `seconds` of its own.
    const long long micros =
        (static_cast<long long>(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1'000'000 +
        usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    // With 2.3 s used, 2,300,000 + 999,999 divided by 1,000,000 gives 3; for 10 seconds the limit
    // becomes 13, as RLIMIT_CPU counts from the start of the process.
    const auto used = static_cast<rlim_t>((micros + 999'999) / 1'000'000);
    rlimit rl{};
    if (::getrlimit(RLIMIT_CPU, &rl) == 0 &&
        (rl.rlim_max == RLIM_INFINITY || rl.rlim_max > used + seconds)) {
        rl.rlim_cur = used + seconds;
        ::setrlimit(RLIMIT_CPU, &rl);
    }
}

UniqueFd takeReplyChannel() {
    // Duplicated before descriptor 1 is redirected, or the channel would be lost. Numbers from 3
    // up keep clear of the standard streams; afterwards, stray output to descriptor 1 goes to
    // /dev/null instead of into the reply.
    UniqueFd reply(::fcntl(1, F_DUPFD_CLOEXEC, 3));
    const UniqueFd devNull(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!reply || !devNull || ::dup2(devNull.get(), 1) < 0)
        return {};
    return reply;
}

namespace {

// Whether the process number passed in the environment variable `parentVariable`
// is `parent`; true when the variable is absent (started by hand).
bool passedParentIs(const char* parentVariable, pid_t parent) {
    const char* const passed = std::getenv(parentVariable);
    if (!passed)
        return true;
    pid_t named = 0;
    const char* const end = passed + std::strlen(passed);
    const auto [at, ec] = std::from_chars(passed, end, named);
    // The whole value must be a number: "12x" or an empty value counts as a mismatch.
    return ec == std::errc{} && at == end && named == parent;
}

} // namespace

bool followParent(const char* parentVariable) {
    // Set before the parent is checked: a parent that died earlier sends no signal, but getppid
    // then names another process. The signal follows the parent thread that started this process,
    // not the parent as a whole.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return false;
    return passedParentIs(parentVariable, ::getppid());
}

bool followParentProcess(const char* parentVariable) {
    const pid_t parent = ::getppid();
    if (!passedParentIs(parentVariable, parent))
        return false;
    // A pidfd stands for the whole process, so the end of a single parent thread does not count.
    // Where none can be opened, followParent takes over.
    UniqueFd parentFd(static_cast<int>(::syscall(SYS_pidfd_open, parent, 0)));
    if (!parentFd)
        return followParent(parentVariable);
    // The parent may have ended before its pidfd was opened: we were handed on.
    if (::getppid() != parent)
        return false;
    // The thread owns the descriptor and waits without a timeout until the parent's end makes it
    // readable. _exit then ends the process at once, without running destructors or exit handlers
    // beside threads still at work.
    std::thread([fd = std::move(parentFd)] {
        pollfd p{fd.get(), POLLIN, 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        ::_exit(helperExit::parentGone);
    }).detach();
    return true;
}

} // namespace quillora::sys
