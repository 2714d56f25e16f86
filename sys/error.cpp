/*
 * Turns exceptions into Chinese sentences and quotes names for them. Both userMessage overloads
 * end in described, which picks a sentence by the exception's dynamic type; the pointer overload
 * rethrows to reach the object. A fixed text stands in when no sentence can be built.
 */
#include "sys/error.h"

#include "sys/syserror.h"

#include <filesystem>
#include <new>
#include <system_error>

namespace quillora::sys {

namespace {

std::string described(const std::exception& e) {
    if (const auto* own = dynamic_cast<const UserError*>(&e))
        return own->what();
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return "内存不足，操作未能完成。";
    // Tested before system_error, its base class, which would otherwise catch file failures too.
    if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&e))
        return "文件操作失败：" + systemReason(fs->code().value()) + "。";
    if (const auto* sys = dynamic_cast<const std::system_error*>(&e))
        return "系统调用失败：" + systemReason(sys->code().value()) + "。";
    return "发生意外错误，操作未能完成（" + std::string(e.what()) + "）。";
}

constexpr char unknown[] = "发生未知错误，操作未能完成。";

} // namespace

std::string userMessage(const std::exception& e) noexcept {
    try {
        return described(e);
    } catch (...) {
        // Building the sentence ran out of memory: a fixed one needs none.
        return unknown;
    }
}

std::string userMessage(const std::exception_ptr& e) noexcept {
    try {
        // A null pointer may not be rethrown; it falls through to the fixed sentence, as does a
        // thrown value not derived from std::exception.
        if (e)
            std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return userMessage(x);
    } catch (...) {
    }
    return unknown;
}

std::string inQuotes(std::string_view name) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string s = "“";
    s.reserve(name.size() + 8);
    for (const char c : name) {
        // Unsigned, so that UTF-8 bytes from 0x80 up never count as below 0x20.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n')
            s += "\\n";
        else if (c == '\t')
            s += "\\t";
        else if (c == '\r')
            s += "\\r";
        else if (u < 0x20 || u == 0x7F) {
            s += "\\x";
            // High half first: 0x1B gives \x1B.
            s += hex[u >> 4];
            s += hex[u & 0xF];
        } else {
            s += c;
        }
    }
    s += "”";
    return s;
}

} // namespace quillora::sys
