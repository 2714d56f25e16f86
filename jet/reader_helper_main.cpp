// quillora-jetread: reads one table of a Jet database in its own process on
// behalf of IsolatedReader, so that a damaged file which crashes libmdb cannot
// take the calling program down.
//
//   quillora-jetread table PATH JET3CHARSET TABLE [COLUMN...]
//   quillora-jetread query PATH JET3CHARSET SQL [OPTIONALCOLUMN...]
//   quillora-jetread copy-query PATH JET3CHARSET SQL COPY [OPTIONALCOLUMN...]
//   quillora-jetread describe PATH JET3CHARSET TABLE
//
// A query's optional columns are read as well when the table has them (see
// runQuery in jet/reader.h); the reply names the columns it holds. copy-query
// reads the copy of PATH its caller took (jet::DatabaseCopy), opened by the name
// COPY (/proc/PID/fd/N), instead of taking one of its own: the caller knows
// which bytes the rows came from.
//
// The password arrives on standard input; the reply (see jet/protocol.h) goes to
// standard output. The parent sends standard error to /dev/null, which silences
// libmdb's warnings.
//
// The helper dies with the reader that started it: the kernel kills it when its
// parent ends, so nothing it waits on (the password on standard input, a file)
// can keep it alive once nobody waits for its reply.

#include "jet/error.h"
#include "jet/page.h"
#include "jet/protocol.h"
#include "jet/reader.h"
#include "sys/file.h"
#include "sys/handles.h"
#include "sys/helper_process.h"
#include "sys/syserror.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace quillora::jet;
namespace sys = quillora::sys;

using namespace quillora::sys::helperExit;

// The caller's copy of the database, opened by its name in /proc.
sys::UniqueFd openCopy(const char* name, const std::string& path) {
    sys::UniqueFd fd(::open(name, O_RDONLY | O_CLOEXEC));
    if (!fd)
        throw Error(ErrorCode::FileUnreadable, "无法读取数据库文件" + sys::inQuotes(path) +
                                                   "的副本（" + sys::systemReason(errno) + "）。");
    return fd;
}

} // namespace

int main(int argc, char** argv) {
    if (!sys::followParent(detail::parentVariable))
        return parentGone;
    if (argc < 5)
        return badArguments;
    // 4 GiB: far beyond any word list, short of pushing the machine into swap.
    sys::limitAddressSpace(rlim_t{4} << 30);
    const std::string mode = argv[1];
    const std::string path = argv[2];
    OpenOptions options;
    options.jet3Charset = argv[3];
    sys::readAll(0, options.password);

    const sys::UniqueFd replyFd = sys::takeReplyChannel();
    if (!replyFd)
        return replyUnwritten;

    std::string reply;
    try {
        ResultSet result;
        if (mode == "table") {
            result =
                readTable(path, argv[4], std::vector<std::string>(argv + 5, argv + argc), options);
        } else if (mode == "describe") {
            if (argc != 5)
                return badArguments;
            result = describeDatabase(path, argv[4], options);
        } else if (mode == "query") {
            result =
                runQuery(path, argv[4], options, std::vector<std::string>(argv + 5, argv + argc));
        } else if (mode == "copy-query") {
            if (argc < 6)
                return badArguments;
            const detail::Snapshot copy(openCopy(argv[5], path), path);
            result = runQuery(copy, path, argv[4], options,
                              std::vector<std::string>(argv + 6, argv + argc));
        } else {
            return badArguments;
        }
        reply = detail::encodeResult(result);
    } catch (const Error& e) {
        reply = detail::encodeError(e);
    } catch (const std::bad_alloc&) {
        reply = detail::encodeError(
            Error(ErrorCode::ReaderFailed,
                  "读取数据库文件" + sys::inQuotes(path) + "时内存不足，文件可能已损坏。"));
    } catch (const std::exception&) {
        // The library's own text is English and says nothing to a reviewer.
        reply = detail::encodeError(
            Error(ErrorCode::ReaderFailed,
                  "读取数据库文件" + sys::inQuotes(path) + "时出错，文件可能已损坏。"));
    }
    return sys::writeAll(replyFd.get(), reply) ? 0 : replyUnwritten;
}
