#pragma once

// Owners of the C and POSIX handles the program uses: each handle lives in one
// of these from the moment it exists, so no path out of a function leaks it.
// libmdb and GLib handles live in jet/mdb_handles.h (they need libmdb's headers).

#include <cerrno>
#include <csignal>
#include <iconv.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace quillora::sys {

// A file descriptor; closed when the owner goes.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Closes now and reports close's result (0, or -1 with errno), for writers
    // that must know their data reached the file.
    int close() noexcept {
        const int r = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return r;
    }

private:
    int fd_ = -1;
};

// An iconv conversion descriptor.
class Iconv {
public:
    Iconv() noexcept = default;
    // `to` and `from` as iconv_open takes them; check valid() afterwards.
    Iconv(const char* to, const char* from) noexcept : cd_(::iconv_open(to, from)) {}
    ~Iconv() { reset(); }
    Iconv(Iconv&& other) noexcept : cd_(other.release()) {}
    Iconv& operator=(Iconv&& other) noexcept {
        if (this != &other) {
            reset();
            cd_ = other.release();
        }
        return *this;
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool valid() const noexcept { return cd_ != invalid(); }
    iconv_t get() const noexcept { return cd_; }
    iconv_t release() noexcept { return std::exchange(cd_, invalid()); }
    void reset() noexcept {
        if (valid())
            ::iconv_close(cd_);
        cd_ = invalid();
    }

private:
    static iconv_t invalid() noexcept { return reinterpret_cast<iconv_t>(-1); }
    iconv_t cd_ = invalid();
};

// A child process, held through a pidfd from just after it was started: signals
// and waits go to that process and never to another one that was given its
// number after it had been reaped. The owner kills and reaps the child when it
// goes, on every path. (Glibc 2.36's <sys/pidfd.h> lacks C linkage for C++, so
// the pidfd calls go through syscall.)
//
// A process that ignores SIGCHLD (or set SA_NOCLDWAIT) has its children reaped
// by the kernel, which discards their exit status; wait() then reports the status
// as unknown, and the caller judges the outcome by what the child left behind.
class ChildProcess {
public:
    struct Exit {
        bool known = false;    // false: reaped by the kernel, status discarded
        bool signaled = false; // true: killed by signal `value`; false: exit code `value`
        int value = 0;
    };

    ChildProcess() noexcept = default;
    // Takes charge of `pid`, a child of this process just started and not yet
    // waited for. Check error() afterwards.
    explicit ChildProcess(pid_t pid) noexcept {
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) {
            if (errno == ESRCH)
                return; // gone already: reaped by the kernel
            error_ = errno;
            // Without a pidfd the child can still be ended through its number
            // while it is an unwaited child of ours, which holds that number;
            // when the kernel reaps our children it could be anyone's, and the
            // child is left to die of its broken pipes.
            if (!childrenAutoReaped()) {
                ::kill(pid, SIGKILL);
                while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
            }
            return;
        }
        fd_ = fd;
        // The kernel may have reaped the child before pidfd_open and given its
        // number to another process, which is then no child of ours.
        siginfo_t info{};
        if (::waitid(P_PIDFD, static_cast<id_t>(fd_), &info, WEXITED | WNOHANG | WNOWAIT) < 0 &&
            errno == ECHILD)
            ::close(std::exchange(fd_, -1));
    }
    ~ChildProcess() { kill(); }
    ChildProcess(ChildProcess&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), error_(other.error_), exit_(other.exit_) {}
    ChildProcess& operator=(ChildProcess&& other) noexcept {
        if (this != &other) {
            kill();
            fd_ = std::exchange(other.fd_, -1);
            error_ = other.error_;
            exit_ = other.exit_;
        }
        return *this;
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The errno of a failed take-over (the child has been ended), else 0.
    int error() const noexcept { return error_; }
    // Readable once the child has ended; -1 when it has been reaped.
    int pollFd() const noexcept { return fd_; }
    // How the child ended, or nothing while it runs; does not block.
    std::optional<Exit> tryWait() noexcept { return reap(WNOHANG); }
    // Waits for the child to end.
    Exit wait() noexcept { return *reap(0); }
    // Kills the child unless it has ended, and reaps it.
    Exit kill() noexcept {
        if (fd_ >= 0)
            ::syscall(SYS_pidfd_send_signal, fd_, SIGKILL, nullptr, 0);
        return wait();
    }

    // Whether the kernel reaps this process's children itself.
    static bool childrenAutoReaped() noexcept {
        struct sigaction sa {};
        return ::sigaction(SIGCHLD, nullptr, &sa) == 0 &&
               (sa.sa_handler == SIG_IGN || (sa.sa_flags & SA_NOCLDWAIT) != 0);
    }

private:
    std::optional<Exit> reap(int options) noexcept {
        if (fd_ < 0)
            return exit_;
        siginfo_t info{};
        int r;
        do {
            r = ::waitid(P_PIDFD, static_cast<id_t>(fd_), &info, WEXITED | options);
        } while (r < 0 && errno == EINTR);
        if (r == 0 && info.si_pid == 0)
            return std::nullopt; // still running
        if (r == 0) {
            exit_.known = true;
            exit_.signaled = info.si_code != CLD_EXITED;
            exit_.value = info.si_status;
        }
        // r < 0 (ECHILD): the kernel reaped it; its status is lost.
        ::close(std::exchange(fd_, -1));
        return exit_;
    }

    int fd_ = -1;
    int error_ = 0;
    Exit exit_;
};

// posix_spawn's file actions and attributes, destroyed when the owner goes.
class SpawnActions {
public:
    SpawnActions() noexcept : error_(::posix_spawn_file_actions_init(&a_)) {}
    ~SpawnActions() {
        if (error_ == 0)
            ::posix_spawn_file_actions_destroy(&a_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    int error() const noexcept { return error_; } // of the initialisation
    posix_spawn_file_actions_t* get() noexcept { return &a_; }

private:
    posix_spawn_file_actions_t a_;
    int error_;
};

class SpawnAttr {
public:
    SpawnAttr() noexcept : error_(::posix_spawnattr_init(&a_)) {}
    ~SpawnAttr() {
        if (error_ == 0)
            ::posix_spawnattr_destroy(&a_);
    }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;
    int error() const noexcept { return error_; } // of the initialisation
    posix_spawnattr_t* get() noexcept { return &a_; }

private:
    posix_spawnattr_t a_;
    int error_;
};

} // namespace quillora::sys
