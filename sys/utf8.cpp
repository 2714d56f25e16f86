/*
 * Converts between UTF-8, code points and UTF-16. toUtf16 runs on next and gives up at the first
 * malformed sequence, while fromUtf16 runs on append and accepts any input.
 */
#include "sys/utf8.h"

namespace quillora::sys::utf8 {

void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+4E2D becomes E4 B8 AD: the top 4 bits, then 6 and 6.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The caller must ensure i < s.size(), as the lead byte is read unchecked.
std::optional<char32_t> next(std::string_view s, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    char32_t cp = 0;
    std::size_t n = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        cp = lead & 0x1F;
        n = 2;
    } else if ((lead & 0xF0) == 0xE0) {
        cp = lead & 0x0F;
        n = 3;
    } else if ((lead & 0xF8) == 0xF0) {
        cp = lead & 0x07;
        n = 4;
    } else {
        return std::nullopt;
    }
    // Compares with the bytes left, so a sequence cut off by the end of `s` is refused before its
    // continuation bytes are read.
    if (n > s.size() - i)
        return std::nullopt;
    for (std::size_t k = 1; k < n; ++k) {
        const auto cont = static_cast<unsigned char>(s[i + k]);
        if ((cont & 0xC0) != 0x80)
            return std::nullopt;
        cp = (cp << 6) | (cont & 0x3F);
    }
    // Indexed by sequence length: C0 80 decodes to 0, below the 0x80 that two bytes require, and
    // is refused as overlong.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt;
    i += n;
    return cp;
}

std::optional<std::u16string> toUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto cp = next(s, i);
        if (!cp)
            return std::nullopt;
        if (*cp >= 0x10000) {
            // U+1F600 leaves v = 0xF600, which splits into D83D and DE00.
            const char32_t v = *cp - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(*cp));
        }
    }
    return out;
}

std::string fromUtf16(std::u16string_view units) {
    std::string out;
    // Three bytes per unit is the most needed, since a pair takes four bytes for two units.
    out.reserve(units.size() * 3);
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        // A high half without a low half after it, even at the end of the input, passes to append
        // unchanged.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        append(out, u);
    }
    return out;
}

} // namespace quillora::sys::utf8
