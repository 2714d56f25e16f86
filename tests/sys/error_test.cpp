/*
 * Checks the Chinese wording that errors are turned into for the user: whole sentences for
 * exceptions, short reasons for errno values, and quoted text with control characters made
 * visible. The expected strings are exact, so a change of wording must be made here too.
 */
#include "sys/error.h"
#include "sys/syserror.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <new>
#include <system_error>

namespace quillora::sys::test {
namespace {

TEST(UserMessage, EveryKindOfExceptionBecomesASentence) {
    // A type derived from UserError must be recognised as one, with its text passed on unchanged.
    struct Own : UserError {
        using UserError::UserError;
    };
    const std::pair<std::exception_ptr, std::string> cases[] = {
        {std::make_exception_ptr(Own("数据库文件已损坏。")), "数据库文件已损坏。"},
        {std::make_exception_ptr(std::bad_alloc()), "内存不足，操作未能完成。"},
        {std::make_exception_ptr(std::filesystem::filesystem_error(
             "x", std::make_error_code(std::errc::permission_denied))),
         "文件操作失败：没有权限。"},
        {std::make_exception_ptr(
             std::system_error(std::make_error_code(std::errc::no_space_on_device))),
         "系统调用失败：磁盘空间不足。"},
        {std::make_exception_ptr(std::runtime_error("vector::reserve")),
         "发生意外错误，操作未能完成（vector::reserve）。"},
        {std::make_exception_ptr(42), "发生未知错误，操作未能完成。"},
    };
    // Exception pointers let one loop cover even the thrown int, which has no what().
    for (const auto& [e, sentence] : cases)
        EXPECT_EQ(sentence, userMessage(e));
    EXPECT_EQ("内存不足，操作未能完成。", userMessage(std::bad_alloc()));
}

TEST(SystemReason, OneWordForAFolder) {
    // Folder errors must avoid 目录, whatever the access, so that messages keep to one term.
    for (const int error : {ENOENT, ENOTDIR, EISDIR})
        for (const Access a : {Access::Any, Access::Read, Access::Write})
            EXPECT_EQ(std::string::npos, systemReason(error, a).find("目录")) << error;
    EXPECT_EQ("没有读取权限", systemReason(EACCES, Access::Read));
    EXPECT_EQ("没有写入权限", systemReason(EACCES, Access::Write));
    EXPECT_EQ("读取出错（输入输出错误）", systemReason(EIO, Access::Read));
}

TEST(InQuotes, ControlCharactersAreShownEscaped) {
    EXPECT_EQ("“a\\nb\\x1B”", inQuotes("a\nb\x1b"));
}

} // namespace
} // namespace quillora::sys::test
