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
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLORA_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUILLORA_ASAN 1
#endif

namespace quillora::sys {

std::string executableDirectory() {
    std::string buf(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return "./";
    buf.resize(static_cast<std::size_t>(n));
    const auto slash = buf.rfind('/');
    return slash == std::string::npos ? "./" : buf.substr(0, slash + 1);
}

int prepareHelperSpawn(SpawnActions& actions, SpawnAttr& attr, int in, int out) {
    int rc = actions.error() != 0 ? actions.error() : attr.error();
    if (rc == 0)
        rc = ::posix_spawn_file_actions_adddup2(actions.get(), in, 0);
    if (rc == 0)
        rc = ::posix_spawn_file_actions_adddup2(actions.get(), out, 1);
    if (rc == 0)
        rc = ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    if (rc == 0)
        rc = ::posix_spawnattr_setsigmask(attr.get(), &none);
    if (rc == 0)
        rc = ::posix_spawnattr_setsigdefault(attr.get(), &all);
    if (rc == 0)
        rc = ::posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    return rc;
}

int spawnHelper(pid_t& pid, const std::string& path, SpawnActions& actions, SpawnAttr& attr,
                std::vector<std::string> args, std::vector<std::string> env) {
    const auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> p;
        for (auto& s : strings)
            p.push_back(s.data());
        p.push_back(nullptr);
        return p;
    };
    const std::vector<char*> argv = pointers(args);
    const std::vector<char*> envp = pointers(env);
    return ::posix_spawn(&pid, path.c_str(), actions.get(), attr.get(), argv.data(), envp.data());
}

std::string helperStartFailure(const std::string& helper, std::string_view what, int error) {
    struct stat st {};
    if ((error == ENOENT || error == ENOTDIR) && ::stat(helper.c_str(), &st) != 0 &&
        (errno == ENOENT || errno == ENOTDIR))
        return "找不到" + std::string(what) + inQuotes(helper) + "，请检查安装是否完整。";
    return "无法运行" + std::string(what) + inQuotes(helper) + "（" + systemReason(error) +
           "），请检查安装是否完整。";
}

void limitAddressSpace(rlim_t bytes) {
#ifndef QUILLORA_ASAN
    rlimit rl{};
    if (::getrlimit(RLIMIT_AS, &rl) == 0 && (rl.rlim_max == RLIM_INFINITY || rl.rlim_max > bytes)) {
        rl.rlim_cur = bytes;
        ::setrlimit(RLIMIT_AS, &rl);
    }
#else
    (void)bytes;
#endif
}

void limitProcessorTime(rlim_t seconds) {
    rlimit rl{};
    if (::getrlimit(RLIMIT_CPU, &rl) == 0 &&
        (rl.rlim_max == RLIM_INFINITY || rl.rlim_max > seconds)) {
        rl.rlim_cur = seconds;
        ::setrlimit(RLIMIT_CPU, &rl);
    }
}

UniqueFd takeReplyChannel() {
    UniqueFd reply(::fcntl(1, F_DUPFD_CLOEXEC, 3));
    const UniqueFd devNull(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!reply || !devNull || ::dup2(devNull.get(), 1) < 0)
        return {};
    return reply;
}

bool followParent(const char* parentVariable) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return false;
    const char* const passed = std::getenv(parentVariable);
    if (!passed)
        return true; // started by hand
    pid_t parent = 0;
    const char* const end = passed + std::strlen(passed);
    const auto [at, ec] = std::from_chars(passed, end, parent);
    return ec == std::errc{} && at == end && parent == ::getppid();
}

} // namespace quillora::sys
