#include "jet/isolated.h"

#include "jet/error.h"
#include "jet/page.h"
#include "jet/protocol.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace quillora::jet {

namespace detail {

namespace {

constexpr char magic[] = "QJR1";
constexpr char endMark[] = "QEND";

void put32(std::string& s, std::uint32_t v) {
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    s.append(b, 4);
}
void put64(std::string& s, std::uint64_t v) {
    put32(s, static_cast<std::uint32_t>(v));
    put32(s, static_cast<std::uint32_t>(v >> 32));
}
void putBytes(std::string& s, std::string_view b) {
    put32(s, static_cast<std::uint32_t>(b.size()));
    s += b;
}

class Cursor {
public:
    Cursor(std::string_view data, const std::string& path) : d_(data), path_(path) {}
    [[noreturn]] void bad() const {
        throw Error(ErrorCode::ReaderFailed, "读取数据库文件" + inQuotes(path_) +
                                                 "时，读取程序返回的数据不完整或无法识别。");
    }
    std::size_t left() const { return d_.size() - p_; }
    std::string_view take(std::size_t n) {
        if (left() < n)
            bad();
        auto r = d_.substr(p_, n);
        p_ += n;
        return r;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)[0]); }
    std::uint64_t uint(int bytes) {
        auto b = take(static_cast<std::size_t>(bytes));
        std::uint64_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(b[static_cast<std::size_t>(i)]);
        return v;
    }
    std::string_view bytes() { return take(uint(4)); }

private:
    std::string_view d_;
    const std::string& path_;
    std::size_t p_ = 0;
};

} // namespace

std::string encodeResult(const ResultSet& result) {
    // The exact size first: one allocation for replies of any size.
    std::size_t size = 4 + 1 + 4 + 8 + 4;
    for (const auto& c : result.columns)
        size += 4 + c.size();
    for (const auto& row : result.rows)
        for (const auto& v : row) {
            if (const auto* t = std::get_if<std::string>(&v))
                size += 1 + 4 + t->size();
            else
                size += isNull(v) ? 1 : 1 + 8;
        }
    std::string s;
    s.reserve(size);
    s.append(magic, 4);
    s += '\0';
    put32(s, static_cast<std::uint32_t>(result.columns.size()));
    for (const auto& c : result.columns)
        putBytes(s, c);
    put64(s, result.rows.size());
    for (const auto& row : result.rows) {
        for (const auto& v : row) {
            if (const auto* i = std::get_if<std::int64_t>(&v)) {
                s += '\1';
                put64(s, static_cast<std::uint64_t>(*i));
            } else if (const auto* d = std::get_if<double>(&v)) {
                s += '\2';
                std::uint64_t bits = 0;
                std::memcpy(&bits, d, sizeof bits);
                put64(s, bits);
            } else if (const auto* t = std::get_if<std::string>(&v)) {
                s += '\3';
                putBytes(s, *t);
            } else {
                s += '\0';
            }
        }
    }
    s.append(endMark, 4);
    return s;
}

std::string encodeError(const Error& error) {
    std::string s(magic, 4);
    s += '\1';
    put32(s, static_cast<std::uint32_t>(error.code()));
    putBytes(s, error.what());
    s.append(endMark, 4);
    return s;
}

void decodeReply(std::string_view reply, const std::string& path, RowSink& sink) {
    Cursor c(reply, path);
    if (c.take(4) != std::string_view(magic, 4))
        c.bad();
    const auto status = c.u8();
    if (status == 1) {
        const auto code = c.uint(4);
        std::string message(c.bytes());
        if (c.take(4) != std::string_view(endMark, 4) || c.left() != 0 ||
            code > static_cast<std::uint64_t>(ErrorCode::InvalidData))
            c.bad();
        throw Error(static_cast<ErrorCode>(code), message);
    }
    if (status != 0)
        c.bad();
    const auto ncols = c.uint(4);
    if (ncols > c.left() / 4)
        c.bad();
    std::vector<std::string> columns;
    for (std::uint64_t i = 0; i < ncols; ++i)
        columns.emplace_back(c.bytes());
    const auto nrows = c.uint(8);
    // Every cell takes at least one byte: a row count the reply cannot hold is garbage.
    if (ncols == 0 ? nrows > c.left() : nrows > c.left() / ncols)
        c.bad();
    sink.begin(columns, nrows);
    std::vector<ValueView> cells(ncols);
    for (std::uint64_t i = 0; i < nrows; ++i) {
        for (auto& cell : cells) {
            switch (c.u8()) {
            case 0:
                cell = std::monostate{};
                break;
            case 1:
                cell = static_cast<std::int64_t>(c.uint(8));
                break;
            case 2: {
                const std::uint64_t bits = c.uint(8);
                double d = 0;
                std::memcpy(&d, &bits, sizeof d);
                cell = d;
                break;
            }
            case 3:
                cell = c.bytes();
                break;
            default:
                c.bad();
            }
        }
        sink.row(cells);
    }
    if (c.take(4) != std::string_view(endMark, 4) || c.left() != 0)
        c.bad();
}

ResultSet decodeReply(std::string_view reply, const std::string& path) {
    struct Collect final : RowSink {
        ResultSet result;
        void begin(const std::vector<std::string>& columns, std::uint64_t rowCount) override {
            result.columns = columns;
            result.rows.reserve(rowCount);
        }
        void row(std::span<const ValueView> cells) override {
            Row& row = result.rows.emplace_back();
            row.reserve(cells.size());
            for (const ValueView& cell : cells)
                std::visit(
                    [&row](const auto& v) {
                        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string_view>)
                            row.emplace_back(std::string(v));
                        else
                            row.emplace_back(v);
                    },
                    cell);
        }
    } collect;
    decodeReply(reply, path, collect);
    return std::move(collect.result);
}

} // namespace detail

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

struct SpawnActions {
    posix_spawn_file_actions_t a;
    SpawnActions() { posix_spawn_file_actions_init(&a); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&a); }
};
struct SpawnAttr {
    posix_spawnattr_t a;
    SpawnAttr() { posix_spawnattr_init(&a); }
    ~SpawnAttr() { posix_spawnattr_destroy(&a); }
};

// Kills and reaps the child unless it has been reaped already, so that no path
// out of a read leaves a running helper or a zombie behind.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int st = 0;
            while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
            }
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Non-blocking reap; true when the child has ended (status filled in).
    bool reaped(int& status) {
        pid_t r;
        do {
            r = ::waitpid(pid_, &status, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            pid_ = -1;
            return true;
        }
        return false;
    }
    void killAndReap(int& status) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    pid_t pid_;
};

using Clock = std::chrono::steady_clock;

std::string signalName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV，内存访问错误";
    case SIGBUS:
        return "SIGBUS，总线错误";
    case SIGABRT:
        return "SIGABRT，异常中止";
    case SIGFPE:
        return "SIGFPE，算术错误";
    case SIGILL:
        return "SIGILL，非法指令";
    case SIGKILL:
        return "SIGKILL，被强制结束";
    default:
        return "信号 " + std::to_string(sig);
    }
}

// The helper's environment: ours, with glibc's allocator told to grow the heap
// in 8 MiB steps backed by transparent huge pages. The helper fills a few
// megabytes of fresh memory and exits; faulting them in 4 KiB pages took a
// third of its time on a large list (each fault costs microseconds on virtual
// machines). Tunables already set are kept; glibc ignores names it does not know.
std::vector<std::string> helperEnvironment() {
    constexpr std::string_view name = "GLIBC_TUNABLES=";
    constexpr std::string_view hugePages = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=8388608";
    std::vector<std::string> env;
    bool merged = false;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (entry.starts_with(name)) {
            entry += entry.size() > name.size() ? ":" : "";
            entry += hugePages;
            merged = true;
        }
        env.push_back(std::move(entry));
    }
    if (!merged)
        env.push_back(std::string(name) + std::string(hugePages));
    return env;
}

// Runs the helper and returns its reply, not yet decoded.
std::string runHelper(const std::string& helper, std::chrono::milliseconds timeout,
                      const std::string& path, const std::vector<std::string>& args,
                      const std::string& password) {
    auto failed = [&](const std::string& why) -> Error {
        return Error(ErrorCode::ReaderFailed, "无法读取数据库文件" + inQuotes(path) + "：" + why);
    };
    if (::access(helper.c_str(), X_OK) != 0)
        throw failed("找不到读取程序" + inQuotes(helper) + "，请检查安装是否完整。");

    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        throw failed("无法启动读取程序（" + std::string(std::strerror(errno)) + "）。");
    Fd inParent(sv[0]), inChild(sv[1]);
    int pp[2];
    if (::pipe2(pp, O_CLOEXEC) != 0)
        throw failed("无法启动读取程序（" + std::string(std::strerror(errno)) + "）。");
    Fd outParent(pp[0]), outChild(pp[1]);
    // Room for a whole word list in the pipe, so the helper writes its reply
    // without waiting for us in between (the kernel may grant less: no matter).
    ::fcntl(outParent.get(), F_SETPIPE_SZ, 1 << 20);

    SpawnActions actions;
    posix_spawn_file_actions_adddup2(&actions.a, inChild.get(), 0);
    posix_spawn_file_actions_adddup2(&actions.a, outChild.get(), 1);
    posix_spawn_file_actions_addopen(&actions.a, 2, "/dev/null", O_WRONLY, 0);
    SpawnAttr attr;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr.a, &none);
    posix_spawnattr_setsigdefault(&attr.a, &all);
    posix_spawnattr_setflags(&attr.a, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(helper.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> env = helperEnvironment();
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc =
        ::posix_spawn(&pid, helper.c_str(), &actions.a, &attr.a, argv.data(), envp.data());
    if (rc != 0)
        throw failed("无法启动读取程序" + inQuotes(helper) + "（" + std::strerror(rc) + "）。");
    Child child(pid);
    // Readable when the child has ended: lets the wait for its exit block with
    // the deadline instead of polling. Kernels without pidfd get the polling.
    const Fd exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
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
        int st = 0;
        child.killAndReap(st);
        return failed("读取超时（超过 " + std::to_string((timeout.count() + 999) / 1000) +
                      " 秒），已中止。文件可能已损坏。");
    };

    std::string reply;
    std::vector<char> chunk(1 << 16);
    constexpr std::size_t maxReply = std::size_t{1} << 31;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            throw timedOut();
        pollfd p{outParent.get(), POLLIN, 0};
        const int pr = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (pr < 0) {
            if (errno == EINTR)
                continue;
            throw failed("等待读取程序时出错（" + std::string(std::strerror(errno)) + "）。");
        }
        if (pr == 0)
            continue; // the deadline check above ends the wait
        const ssize_t n = ::read(outParent.get(), chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            throw failed("读取读取程序的输出时出错（" + std::string(std::strerror(errno)) + "）。");
        }
        if (n == 0)
            break;
        reply.append(chunk.data(), static_cast<std::size_t>(n));
        if (reply.size() > maxReply)
            throw failed("读取程序返回的数据过多。");
    }
    outParent.reset();

    int status = 0;
    while (!child.reaped(status)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            throw timedOut();
        if (exitFd.get() >= 0) {
            pollfd p{exitFd.get(), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        } else {
            const timespec pause{0, 200'000};
            ::nanosleep(&pause, nullptr);
        }
    }
    if (WIFSIGNALED(status))
        throw failed("读取程序意外终止（" + signalName(WTERMSIG(status)) + "），文件可能已损坏。");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw failed("读取程序异常退出（退出码 " + std::to_string(WEXITSTATUS(status)) + "）。");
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

ResultSet IsolatedReader::runQuery(const std::string& path, std::string_view sql,
                                   const OpenOptions& options) const {
    return detail::decodeReply(runHelper(helperPath_, timeout_, path,
                                         {"query", path, options.jet3Charset, std::string(sql)},
                                         options.password),
                               path);
}

void IsolatedReader::runQuery(const std::string& path, std::string_view sql,
                              const OpenOptions& options, RowSink& sink) const {
    detail::decodeReply(runHelper(helperPath_, timeout_, path,
                                  {"query", path, options.jet3Charset, std::string(sql)},
                                  options.password),
                        path, sink);
}

} // namespace quillora::jet
