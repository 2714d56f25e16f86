#include "tools/common.h"

#include "jet/error.h"
#include "jet/syserror.h"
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
    if (arg.starts_with("--password") && arg != passwordStdinOption)
        throw UsageError("不接受命令行中的密码：请用设置 DatabasePassword 或 --password-stdin。");
}

std::string passwordLine(std::istream& in) {
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

check::WordStore::SettingSource passwordSource(bool fromStdin, std::istream& in,
                                               const std::string& programDir) {
    if (fromStdin) {
        check::PasswordSetting given;
        given.value = passwordLine(in);
        given.origin = check::PasswordOrigin::Given;
        return [given] { return given; };
    }
    return [programDir] { return check::passwordSetting(programDir); };
}

std::string shownArgument(std::string_view arg) {
    return lineEscaped(arg);
}

std::string writeTarget(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path target = path;
    // As the kernel resolves links: at most 40 in a row.
    for (int hops = 0;; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(target, ec)))
            return target.string();
        if (hops == 40)
            throw jet::Error(jet::ErrorCode::WriteFailed, "无法写入" + jet::inQuotes(path) + "：" +
                                                              jet::systemReason(ELOOP) + "。");
        const fs::path next = fs::read_symlink(target, ec);
        if (ec)
            throw jet::Error(jet::ErrorCode::WriteFailed,
                             "无法写入" + jet::inQuotes(path) + "：无法读取符号链接" +
                                 jet::inQuotes(target.string()) + "（" +
                                 jet::systemReason(ec.value()) + "）。");
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
}

int guardedRun(std::ostream& err, int errorCode, const std::function<int()>& body) {
    try {
        return body();
    } catch (const jet::Error& e) {
        err << e.what() << "\n";
    } catch (const std::bad_alloc&) {
        err << "内存不足，操作未能完成。\n";
    } catch (const std::filesystem::filesystem_error& e) {
        err << "文件操作失败：" << jet::systemReason(e.code().value()) << "。\n";
    } catch (const std::system_error& e) {
        err << "系统调用失败：" << jet::systemReason(e.code().value()) << "。\n";
    } catch (...) {
        err << "发生未知错误，操作未能完成。\n";
    }
    err.flush();
    return errorCode;
}

} // namespace quillora::tools
