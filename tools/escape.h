#pragma once

#include <string>
#include <string_view>

namespace quillora::tools {

// A value made safe for one line of tab-separated or line-oriented output:
// backslash, tab, line feed and carriage return become \\ \t \n \r, other control
// characters \xHH; everything else, UTF-8 included, stays as it is.
inline std::string lineEscaped(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (u < 0x20 || u == 0x7F) {
                out += "\\x";
                out += hex[u >> 4];
                out += hex[u & 0xF];
            } else {
                out += c;
            }
        }
    }
    return out;
}

} // namespace quillora::tools
