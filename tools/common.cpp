/*
 * Gives the command-line tools their password handling, message escaping and last-resort exception
 * guard. A password comes from a stream, read at once, or from the settings, looked up only when
 * the returned callable runs.
 */
#include "tools/common.h"

#include "jet/error.h"
#include "sys/file.h"
#include "sys/syserror.h"
#include "tools/escape.h"

#include <cerrno>
#include <climits>
#include <filesystem>
#include <istream>
#include <new>
#include <ostream>
#include <system_error>
#include <unistd.h>

namespace quillora::tools {

void refusePasswordArgument(std::string_view arg) {
    // A prefix test, so --passwords is refused as well; the exact stdin option is the one
    // exception.
    if (arg.starts_with("--password") && arg != passwordStdinOption)
        throw UsageError("不接受命令行中的密码：请用设置 DatabasePassword 或 --password-stdin。");
}

std::string passwordLine(std::istream& in) {
    std::string line;
    std::getline(in, line);
    // getline removes the LF but leaves the CR of a CR LF ending; back() needs a non-empty line.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

list::WordStore::SettingSource passwordSource(bool fromStdin, std::istream& in,
                                              const std::string& programDir) {
    if (fromStdin) {
        list::PasswordSetting given;
        // Read here, not in the lambda, so repeated calls return the same password without
        // consuming more input.
        given.value = passwordLine(in);
        given.origin = list::PasswordOrigin::Given;
        return [given] { return given; };
    }
    // Captured by value, so the callable may outlive the caller's string.
    return [programDir] { return list::passwordSetting(programDir); };
}

std::string shownArgument(std::string_view arg) {
    return lineEscaped(arg);
}

std::string writeTarget(const std::string& path) {
    try {
        return sys::finalTarget(path);
    } catch (const sys::FileError& e) {
        throw jet::Error(jet::ErrorCode::WriteFailed,
                         "无法写入" + sys::inQuotes(path) + "：" + e.what() + "。");
    }
}

int guardedRun(std::ostream& err, int errorCode, const std::function<int()>& body) {
    try {
        return body();
    } catch (...) {
        err << sys::userMessage(std::current_exception()) << "\n";
    }
    err.flush();
    return errorCode;
}

} // namespace quillora::tools
