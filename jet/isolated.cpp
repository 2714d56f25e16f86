#include "jet/isolated.h"

#include "jet/error.h"
#include "jet/page.h"
#include "jet/protocol.h"
#include "sys/helper_process.h"
#include "sys/helper_run.h"
#include "sys/syserror.h"

#include <cerrno>
#include <unistd.h>

namespace quillora::jet {

namespace {

// The helper's environment: ours, with glibc's allocator told to grow the heap
// in 8 MiB steps backed by transparent huge pages. The helper fills a few
// megabytes of fresh memory and exits; faulting them in 4 KiB pages took a
// third of its time on a large list (each fault costs microseconds on virtual
// machines). Tunables already set are kept; glibc ignores names it does not know.
// Our process number goes along, for the helper to see whether we died before it
// tied its life to ours. Of the rest of our environment only what a helper needs
// (sys::helperEnvironment).
std::vector<std::string> helperEnvironment() {
    constexpr std::string_view name = "GLIBC_TUNABLES=";
    constexpr std::string_view hugePages = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=8388608";
    const std::string parent = std::string(detail::parentVariable) + "=";
    std::vector<std::string> env;
    bool merged = false;
    // libmdb's own settings (MDB_*) and what every helper gets; nothing else.
    for (std::string entry : sys::helperEnvironment({"MDB_"})) {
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

// Runs the helper and returns its reply, not yet decoded. The helper reads the
// password to the end of its standard input, writes its reply and exits.
std::string runHelper(const std::string& helper, std::chrono::milliseconds timeout,
                      const std::string& path, const std::vector<std::string>& args,
                      const std::string& password) {
    auto failed = [&](const std::string& why) -> Error {
        return Error(ErrorCode::ReaderFailed,
                     "无法读取数据库文件" + sys::inQuotes(path) + "：" + why);
    };
    try {
        sys::HelperSpec spec;
        spec.path = helper;
        spec.what = "读取程序";
        spec.args = args;
        spec.env = helperEnvironment();
        spec.requests = true;
        sys::HelperRun run(std::move(spec));
        sys::HelperJob job;
        job.deadline = sys::HelperJob::Clock::now() + timeout;
        job.maxBuffered = std::size_t{1} << 31;
        // A helper that died early is told by its exit status, not by the send.
        run.send(password);
        run.endRequests();
        std::string reply;
        run.readToEnd(job, reply);
        const auto exit = run.wait(job);
        // Without a status (the kernel reaped the helper: this process ignores
        // SIGCHLD) a whole reply means it finished, as it writes the reply in one
        // piece as its last act; anything less, that it died on the way.
        if (!exit.known && !detail::replyComplete(reply))
            throw run.died();
        run.checkExit(exit);
        return reply;
    } catch (const sys::HelperError& e) {
        if (e.kind() == sys::HelperError::Kind::TimedOut)
            throw failed("读取超时（超过 " + std::to_string((timeout.count() + 999) / 1000) +
                         " 秒），已中止。文件可能已损坏。");
        throw failed(e.what());
    }
}

} // namespace

DatabaseCopy::DatabaseCopy(const std::string& path)
    : path_(path), snapshot_(std::make_unique<detail::Snapshot>(path)) {
    // Read back from the sealed copy: these are the bytes the helper parses.
    sys::Sha256 hash;
    std::string buffer(std::size_t{1} << 20, '\0');
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(snapshot_->fd(), buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Error(ErrorCode::FileUnreadable, "无法读取数据库文件" + sys::inQuotes(path) +
                                                       "的副本（" + sys::systemReason(errno) +
                                                       "）。");
        if (n == 0)
            break;
        hash.add(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        at += n;
    }
    digest_ = hash.result();
}

DatabaseCopy::~DatabaseCopy() = default;

bool DatabaseCopy::current() const {
    return snapshot_->current(path_);
}

std::string DatabaseCopy::name() const {
    return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(snapshot_->fd());
}

IsolatedReader::IsolatedReader(std::string helperPath, std::chrono::milliseconds timeout)
    : helperPath_(helperPath.empty() ? sys::executableDirectory() + "quillora-jetread"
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

bool IsolatedReader::runQueryUnlessKnown(
    const std::string& path, std::string_view sql, const OpenOptions& options, RowSink& sink,
    const std::vector<std::string>& optionalColumns,
    const std::function<bool(const DatabaseCopy&)>& known) const {
    for (int attempt = 0;; ++attempt) {
        detail::pauseBeforeSnapshot(attempt);
        const DatabaseCopy copy(path);
        if (known(copy))
            return false;
        std::vector<std::string> args{"copy-query", path, options.jet3Charset, std::string(sql),
                                      copy.name()};
        args.insert(args.end(), optionalColumns.begin(), optionalColumns.end());
        const std::string reply = runHelper(helperPath_, timeout_, path, args, options.password);
        try {
            detail::decodeReply(reply, path, sink);
            return true;
        } catch (const Error& e) {
            if ((e.code() != ErrorCode::NotJet && e.code() != ErrorCode::Damaged) || copy.current())
                throw;
            if (attempt + 1 == detail::snapshotAttempts)
                detail::throwBusy(path);
        }
    }
}

} // namespace quillora::jet
