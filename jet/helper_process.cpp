/*
 * Sets up the spawning of a helper on the parent's side and, on the helper's, ties it to that
 * parent and writes bytes out in full.
 */
#include "jet/helper_process.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace quillora::jet {

int prepareHelperSpawn(SpawnActions& actions, SpawnAttr& attr, int in, int out) {
    // These calls return their error number; the first nonzero one skips the remaining steps and
    // is returned.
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
    // The dispositions of SIGKILL and SIGSTOP cannot be changed, so both stay out of the set.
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

bool followParent(const char* parentVariable) {
    // Armed before the check below: a parent dying later triggers the signal, one already gone
    // shows as a different getppid().
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return false;
    const char* const passed = std::getenv(parentVariable);
    if (!passed)
        return true; // started by hand
    pid_t parent = 0;
    const char* const end = passed + std::strlen(passed);
    const auto [at, ec] = std::from_chars(passed, end, parent);
    // The whole value must be a number: "12x" stops at the x and fails, as does an empty value.
    return ec == std::errc{} && at == end && parent == ::getppid();
}

bool writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // After 4 of 10 bytes, the next write starts at offset 4 with 6 left.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace quillora::jet
