#include "jet/isolated.h"

#include "jet/error.h"
#include "jet/protocol.h"
#include "sys/helper_process.h"
#include "sys/helper_run.h"

#include <unistd.h>

extern char** environ;

namespace quillora::jet {

namespace {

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

} // namespace quillora::jet
