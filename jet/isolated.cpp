#include "jet/isolated.h"

#include "jet/error.h"
#include "jet/handles.h"
#include "jet/helper_process.h"
#include "jet/protocol.h"
#include "jet/syserror.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace quillora::jet {

namespace {

using Clock = std::chrono::steady_clock;

// The helper's environment: ours, with glibc's allocator told to grow the heap
// in 8 MiB steps backed by transparent huge pages. The helper fills a few
// megabytes of fresh memory and exits; faulting them in 4 KiB pages took a
// third of its time on a large list (each fault costs microseconds on virtual
// machines). Tunables already set are kept; glibc ignores names it does not know.
// Our process number goes along, for the helper to see whether we died before it
// tied its life to ours.
std::vector<std::string> helperEnvironment() {
    constexpr std::string_view name = "GLIBC_TUNABLES=";
    constexpr std::string_view hugePages = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=8388608";
    const std::string parent = std::string(detail::parentVariable) + "=";
    std::vector<std::string> env;
    bool merged = false;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (entry.starts_with(parent))
            continue;
        if (entry.starts_with(name)) {
            entry += entry.size() > name.size() ? ":" : "";
            entry += hugePages;
            merged = true;
        }
        env.push_back(std::move(entry));
    }
    if (!merged)
        env.push_back(std::string(name) + std::string(hugePages));
    env.push_back(parent + std::to_string(::getpid()));
    return env;
}

// Runs the helper and returns its reply, not yet decoded.
std::string runHelper(const std::string& helper, std::chrono::milliseconds timeout,
                      const std::string& path, const std::vector<std::string>& args,
                      const std::string& password) {
    auto failed = [&](const std::string& why) -> Error {
        return Error(ErrorCode::ReaderFailed, "无法读取数据库文件" + inQuotes(path) + "：" + why);
    };
    auto startFailed = [&](int error) -> Error {
        return failed("无法启动读取程序（" + systemReason(error) + "）。");
    };

    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        throw startFailed(errno);
    UniqueFd inParent(sv[0]), inChild(sv[1]);
    int pp[2];
    if (::pipe2(pp, O_CLOEXEC) != 0)
        throw startFailed(errno);
    UniqueFd outParent(pp[0]), outChild(pp[1]);
    // Room for a whole word list in the pipe, so the helper writes its reply
    // without waiting for us in between (the kernel may grant less: no matter).
    ::fcntl(outParent.get(), F_SETPIPE_SZ, 1 << 20);

    SpawnActions actions;
    SpawnAttr attr;
    int rc = prepareHelperSpawn(actions, attr, inChild.get(), outChild.get());
    if (rc != 0)
        throw startFailed(rc);

    std::vector<std::string> argv{helper};
    argv.insert(argv.end(), args.begin(), args.end());

    // The helper asks the kernel to kill it when its parent ends; "parent" means
    // this thread there, which waits here until the helper has been reaped.
    pid_t pid = -1;
    rc = spawnHelper(pid, helper, actions, attr, std::move(argv), helperEnvironment());
    if (rc != 0)
        throw failed(helperStartFailure(helper, "读取程序", rc));
    ChildProcess child(pid);
    if (child.error() != 0)
        throw startFailed(child.error());
    inChild.reset();
    outChild.reset();
    const auto deadline = Clock::now() + timeout;

    // The password goes over the socket standing in for the child's stdin. A
    // child that died early makes send fail with EPIPE, not raise SIGPIPE.
    std::size_t sent = 0;
    while (sent < password.size()) {
        const ssize_t n =
            ::send(inParent.get(), password.data() + sent, password.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break; // the exit status tells what happened
        }
        sent += static_cast<std::size_t>(n);
    }
    inParent.reset();

    auto timedOut = [&]() -> Error {
        child.kill();
        return failed("读取超时（超过 " + std::to_string((timeout.count() + 999) / 1000) +
                      " 秒），已中止。文件可能已损坏。");
    };
    auto millisecondsLeft = [&]() {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return static_cast<int>(std::min<long long>(left, INT_MAX));
    };

    std::string reply;
    std::vector<char> chunk(1 << 16);
    constexpr std::size_t maxReply = std::size_t{1} << 31;
    for (;;) {
        const int left = millisecondsLeft();
        if (left <= 0)
            throw timedOut();
        pollfd p{outParent.get(), POLLIN, 0};
        const int pr = ::poll(&p, 1, left);
        if (pr < 0) {
            if (errno == EINTR)
                continue;
            throw failed("等待读取程序时出错（" + systemReason(errno) + "）。");
        }
        if (pr == 0)
            continue; // the deadline check above ends the wait
        const ssize_t n = ::read(outParent.get(), chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            throw failed("读取读取程序的输出时出错（" + systemReason(errno) + "）。");
        }
        if (n == 0)
            break;
        reply.append(chunk.data(), static_cast<std::size_t>(n));
        if (reply.size() > maxReply)
            throw failed("读取程序返回的数据过多。");
    }
    outParent.reset();

    // The pidfd turns readable when the child has ended: the wait blocks with the
    // deadline instead of polling.
    std::optional<ChildProcess::Exit> exit;
    while (!(exit = child.tryWait())) {
        const int left = millisecondsLeft();
        if (left <= 0)
            throw timedOut();
        pollfd p{child.pollFd(), POLLIN, 0};
        ::poll(&p, 1, left);
    }
    if (!exit->known) {
        // The kernel reaped the helper (this process ignores SIGCHLD) and kept no
        // status. The helper writes its reply in one piece as its last act, so a
        // whole reply means it finished; anything less, that it died on the way.
        if (!detail::replyComplete(reply))
            throw failed("读取程序意外终止，文件可能已损坏。");
        return reply;
    }
    if (exit->signaled)
        throw failed("读取程序意外终止（" + signalReason(exit->value) + "），文件可能已损坏。");
    if (exit->value != 0)
        throw failed("读取程序异常退出（退出码 " + std::to_string(exit->value) + "）。");
    return reply;
}

} // namespace

std::string executableDirectory() {
    std::string buf(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return "./";
    buf.resize(static_cast<std::size_t>(n));
    const auto slash = buf.rfind('/');
    return slash == std::string::npos ? "./" : buf.substr(0, slash + 1);
}

IsolatedReader::IsolatedReader(std::string helperPath, std::chrono::milliseconds timeout)
    : helperPath_(helperPath.empty() ? executableDirectory() + "quillora-jetread"
                                     : std::move(helperPath)),
      timeout_(timeout) {}

ResultSet IsolatedReader::readTable(const std::string& path, const std::string& table,
                                    const std::vector<std::string>& columns,
                                    const OpenOptions& options) const {
    std::vector<std::string> args{"table", path, options.jet3Charset, table};
    args.insert(args.end(), columns.begin(), columns.end());
    return detail::decodeReply(runHelper(helperPath_, timeout_, path, args, options.password),
                               path);
}

ResultSet IsolatedReader::describeDatabase(const std::string& path, const std::string& table,
                                           const OpenOptions& options) const {
    return detail::decodeReply(runHelper(helperPath_, timeout_, path,
                                         {"describe", path, options.jet3Charset, table},
                                         options.password),
                               path);
}

namespace {

std::vector<std::string> queryArguments(const std::string& path, std::string_view sql,
                                        const OpenOptions& options,
                                        const std::vector<std::string>& optionalColumns) {
    std::vector<std::string> args{"query", path, options.jet3Charset, std::string(sql)};
    args.insert(args.end(), optionalColumns.begin(), optionalColumns.end());
    return args;
}

} // namespace

ResultSet IsolatedReader::runQuery(const std::string& path, std::string_view sql,
                                   const OpenOptions& options,
                                   const std::vector<std::string>& optionalColumns) const {
    return detail::decodeReply(runHelper(helperPath_, timeout_, path,
                                         queryArguments(path, sql, options, optionalColumns),
                                         options.password),
                               path);
}

void IsolatedReader::runQuery(const std::string& path, std::string_view sql,
                              const OpenOptions& options, RowSink& sink,
                              const std::vector<std::string>& optionalColumns) const {
    detail::decodeReply(runHelper(helperPath_, timeout_, path,
                                  queryArguments(path, sql, options, optionalColumns),
                                  options.password),
                        path, sink);
}

} // namespace quillora::jet
