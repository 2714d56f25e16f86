/*
 * Starts a child process with its input and output redirected, exchanges bytes with it and
 * collects how it ended. The constructor builds both channels before it spawns. After that send,
 * read and wait block only in waitFor, where the job's cancel flag and deadline take effect. A
 * failure there or in read goes through fail, which kills the child before it throws, so the run
 * cannot serve another job.
 */
#include "sys/helper_run.h"

#include "sys/helper_process.h"
#include "sys/syserror.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillora::sys {

namespace {

// Whole milliseconds left until `t`, kept within what poll accepts as a timeout: a moment already
// past, or less than 1 ms away, gives 0, and a deadline of time_point::max() gives INT_MAX.
int millisecondsUntil(HelperJob::Clock::time_point t) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(t - HelperJob::Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

} // namespace

HelperRun::HelperRun(HelperSpec spec) : what_(std::move(spec.what)) {
    auto startFailed = [&](int error) {
        return HelperError(HelperError::Kind::Start,
                           "无法启动" + what_ + "（" + systemReason(error) + "）。", error);
    };
    UniqueFd inChild;
    if (spec.requests) {
        // A socket rather than a pipe: a helper that died makes send fail with
        // EPIPE instead of raising SIGPIPE here (MSG_NOSIGNAL).
        int sv[2];
        // Close-on-exec keeps these descriptors out of other programs started meanwhile; a stray
        // copy of an end would hide from the other side that it was closed.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            throw startFailed(errno);
        requests_.reset(sv[0]);
        inChild.reset(sv[1]);
    } else if (spec.input) {
        inChild = std::move(spec.input);
    } else {
        inChild.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!inChild)
            throw startFailed(errno);
    }
    int pp[2];
    if (::pipe2(pp, O_CLOEXEC) != 0)
        throw startFailed(errno);
    replies_.reset(pp[0]);
    // Our copy of the write end closes when the constructor returns. If it stayed open, read would
    // never see the end of the output.
    UniqueFd outChild(pp[1]);
    ::fcntl(replies_.get(), F_SETPIPE_SZ, spec.pipeBytes);

    SpawnActions actions;
    SpawnAttr attr;
    int rc = prepareHelperSpawn(actions, attr, inChild.get(), outChild.get());
    if (rc != 0)
        throw startFailed(rc);
    std::vector<std::string> argv{spec.path};
    argv.insert(argv.end(), std::make_move_iterator(spec.args.begin()),
                std::make_move_iterator(spec.args.end()));
    // The helper asks the kernel to kill it when its parent ends; "parent" means
    // the thread that started it, which owns this run until the helper is reaped.
    pid_t pid = -1;
    rc = spawnHelper(pid, spec.path, actions, attr, std::move(argv), std::move(spec.env));
    if (rc != 0)
        throw HelperError(HelperError::Kind::Start, helperStartFailure(spec.path, what_, rc), rc);
    child_ = ChildProcess(pid);
    if (child_.error() != 0)
        throw startFailed(child_.error());
}

// A partial send moves `sent` on and the rest is offered again: if 200000 of 300000 bytes are
// accepted, the next call offers the last 100000. MSG_DONTWAIT turns a full socket into EAGAIN, so
// the waiting happens in waitFor.
bool HelperRun::send(std::string_view request, HelperJob& job) {
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(requests_.get(), request.data() + sent, request.size() - sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                waitFor(job, requests_.get(), POLLOUT);
                continue;
            }
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void HelperRun::fail(HelperError::Kind kind, const std::string& message) {
    child_.kill();
    throw HelperError(kind, message);
}

void HelperRun::waitFor(HelperJob& job, int fd, short events) {
    for (;;) {
        if (job.cancelled())
            fail(HelperError::Kind::Cancelled, "已取消。");
        const int left = millisecondsUntil(job.deadline);
        if (left <= 0)
            fail(HelperError::Kind::TimedOut, what_ + "超时，已中止。");
        pollfd p{fd, events, 0};
        // With a cancel flag the wait is cut into slices: 120 ms left and a cancelPoll of 50 ms
        // give polls of about 50, 50 and 20 ms. Without one a single poll may last the whole
        // remainder.
        const int slice =
            job.cancel ? std::min<int>(left, static_cast<int>(job.cancelPoll.count())) : left;
        const int pr = ::poll(&p, 1, slice);
        if (pr < 0 && errno != EINTR)
            fail(HelperError::Kind::Channel,
                 "等待" + what_ + "时出错（" + systemReason(errno) + "）。");
        // Hang-up and error conditions count too; the caller's next call on the descriptor reports
        // them.
        if (pr > 0)
            return;
    }
}

bool HelperRun::read(HelperJob& job, std::string& buffer,
                     const std::function<bool(std::string& buffer)>& take) {
    std::vector<char> chunk(1 << 16);
    while (replies_) {
        waitFor(job, replies_.get());
        const ssize_t n = ::read(replies_.get(), chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            fail(HelperError::Kind::Channel,
                 "读取" + what_ + "的输出时出错（" + systemReason(errno) + "）。");
        }
        if (n == 0)
            break;
        buffer.append(chunk.data(), static_cast<std::size_t>(n));
        // Checked before `take` sees the new bytes, so the limit covers what was left over plus
        // the whole chunk just read.
        if (buffer.size() > job.maxBuffered)
            fail(HelperError::Kind::TooMuch, what_ + "返回的数据过多。");
        if (take(buffer))
            return true;
    }
    // Marks the output as ended: a later read returns false at once, without calling `take`.
    replies_.reset();
    return false;
}

HelperRun::Exit HelperRun::wait(HelperJob& job) {
    // The pidfd turns readable when the child has ended: the wait blocks with the
    // deadline instead of polling.
    std::optional<Exit> exit;
    while (!(exit = child_.tryWait()))
        waitFor(job, child_.pollFd());
    return *exit;
}

HelperError HelperRun::signaled(int sig) const {
    return HelperError(HelperError::Kind::Signaled,
                       what_ + "意外终止（" + signalReason(sig) + "），文件可能已损坏。", sig);
}

HelperError HelperRun::exitCode(int code) const {
    return HelperError(HelperError::Kind::ExitCode,
                       what_ + "异常退出（退出码 " + std::to_string(code) + "）。", code);
}

HelperError HelperRun::died() const {
    return HelperError(HelperError::Kind::Died, what_ + "意外终止，文件可能已损坏。");
}

// An exit whose status is not known raises nothing here. The signal test comes first because
// `value` then holds a signal number: 9 means SIGKILL, not exit code 9.
void HelperRun::checkExit(const Exit& exit) const {
    if (exit.known && exit.signaled)
        throw signaled(exit.value);
    if (exit.known && exit.value != 0)
        throw exitCode(exit.value);
}

} // namespace quillora::sys
