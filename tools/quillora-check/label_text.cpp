/*
 * Turns the bytes of a label file into checked UTF-8, or into a description of where decoding
 * broke off. decodeLabel picks one route: a named encoding goes straight to iconv; otherwise a
 * byte order mark, then a strict UTF-8 scan, then GB18030 decide. UTF-16 with a mark is decoded by
 * hand, so that errors carry an exact file offset. Bad bytes come back as a result with ok false,
 * while an encoding iconv cannot open is thrown as std::invalid_argument.
 */
#include "tools/quillora-check/label_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <stdexcept>

namespace quillora::tools {

namespace {

constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view utf16LeBom = "\xFF\xFE";
constexpr std::string_view utf16BeBom = "\xFE\xFF";

// Expects a code point up to 0x10FFFF that is no surrogate, and does not check; fromUtf16 rules
// the others out first. U+4E2D takes the three-byte branch: 0xE0|4, 0x80|0x38, 0x80|0x2D, giving
// E4 B8 AD.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// "第 N 个字节起无法按 ENCODING 解码", N counted from 1 over the whole file.
std::string undecodableAt(std::size_t offset, const std::string& encoding) {
    return "第 " + std::to_string(offset + 1) + " 个字节起无法按 " + encoding + " 解码";
}

DecodedLabel failed(std::string encoding, std::size_t offset) {
    DecodedLabel d;
    // Must come before the move below, which may leave `encoding` empty.
    d.problem = undecodableAt(offset, encoding);
    d.badOffset = offset;
    d.encoding = std::move(encoding);
    return d;
}

DecodedLabel decoded(std::string encoding, std::string utf8) {
    DecodedLabel d;
    d.ok = true;
    d.encoding = std::move(encoding);
    d.utf8 = std::move(utf8);
    return d;
}

// UTF-16 after its byte order mark (`skipped` bytes before `bytes` in the file).
// Strict: an odd byte count and unpaired surrogates are refused.
DecodedLabel fromUtf16(std::string_view bytes, bool bigEndian, std::size_t skipped) {
    const std::string name = bigEndian ? "UTF-16BE" : "UTF-16LE";
    // Reads bytes i and i + 1, so callers check the bounds. The casts to unsigned char keep bytes
    // from 0x80 up from turning negative before the shift.
    auto unit = [&](std::size_t i) -> std::uint32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    std::string out;
    // Enough for any input: a two-byte unit becomes at most three bytes, a four-byte surrogate
    // pair exactly four.
    out.reserve(bytes.size() * 3 / 2);
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        std::uint32_t cp = unit(i);
        // A low surrogate here has no high one before it, since a valid pair is consumed whole
        // below.
        if (cp >= 0xDC00 && cp <= 0xDFFF)
            return failed(name, skipped + i);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // The low half occupies bytes i + 2 and i + 3; both must exist before unit reads them.
            if (i + 3 >= bytes.size())
                return failed(name, skipped + i);
            const std::uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                return failed(name, skipped + i);
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        appendUtf8(out, cp);
    }
    // With an odd count the loop stops at the last byte, which has no partner.
    if (i < bytes.size())
        return failed(name, skipped + i);
    return decoded(name, std::move(out));
}

// Owns one iconv descriptor, closed in the destructor; a copy would close it twice. Check valid()
// before calling convert.
class Converter {
public:
    explicit Converter(const std::string& from) : cd_(iconv_open("UTF-8", from.c_str())) {}
    ~Converter() {
        if (valid())
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of `bytes`; false and the offset of the first byte that
    // cannot be converted when the input is not in the encoding.
    bool convert(std::string_view bytes, std::string& out, std::size_t& badOffset) {
        // A first guess that grows on demand. The extra 16 keeps the size above zero for empty
        // input, so that doubling it always gains room.
        out.assign(bytes.size() * 2 + 16, '\0');
        char* in = const_cast<char*>(bytes.data());
        std::size_t inLeft = bytes.size();
        std::size_t produced = 0;
        for (bool flushing = false;;) {
            // Recomputed on each pass, because resize may move the buffer; only the offset
            // `produced` stays valid.
            char* outPtr = out.data() + produced;
            std::size_t outLeft = out.size() - produced;
            // The last call, without input, makes iconv write out whatever it still holds back for
            // a stateful encoding.
            const std::size_t r = flushing ? iconv(cd_, nullptr, nullptr, &outPtr, &outLeft)
                                           : iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            produced = static_cast<std::size_t>(outPtr - out.data());
            if (r == static_cast<std::size_t>(-1)) {
                // iconv has already advanced `in` and `inLeft` past what it converted, so the next
                // pass resumes there with nothing lost or repeated.
                if (errno == E2BIG) {
                    out.resize(out.size() * 2);
                    continue;
                }
                // On an invalid or cut-off sequence iconv leaves `in` at its start.
                badOffset = static_cast<std::size_t>(in - bytes.data());
                return false;
            }
            if (flushing)
                break;
            flushing = true;
        }
        out.resize(produced);
        return true;
    }

private:
    iconv_t cd_;
};

DecodedLabel withIconv(std::string_view bytes, const std::string& encoding) {
    Converter converter(encoding);
    if (!converter.valid())
        throw std::invalid_argument("不支持的编码“" + encoding + "”");
    std::string out;
    std::size_t bad = 0;
    if (!converter.convert(bytes, out, bad))
        return failed(encoding, bad);
    // What iconv gives is UTF-8; a converter that yields surrogates or the like
    // would hand the matcher text the editor cannot hold.
    if (invalidUtf8At(out) != std::string::npos) {
        DecodedLabel d = failed(encoding, 0);
        d.problem = "按 " + encoding + " 解码得到的不是有效的 Unicode 文本";
        return d;
    }
    // A byte order mark in the named encoding decodes to U+FEFF.
    if (out.starts_with(utf8Bom))
        out.erase(0, utf8Bom.size());
    return decoded(encoding, std::move(out));
}

} // namespace

std::size_t invalidUtf8At(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t cp = 0;
        // C0 and C1 could only begin overlong forms, and a continuation byte cannot lead, so both
        // fall through to the refusal. Two-byte forms therefore need no range check later.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            cp = c & 0x07;
        } else {
            return i;
        }
        if (s.size() - i < length)
            return i;
        for (std::size_t k = 1; k < length; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return i;
            cp = cp << 6 | (d & 0x3F);
        }
        // The decoded value exposes what the lead byte alone does not: E0 80 80 gives 0
        // (overlong), ED A0 80 gives 0xD800 (surrogate), F4 90 80 80 gives 0x110000 (too high).
        // The offset returned is that of the lead byte.
        if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return i;
        i += length;
    }
    return std::string_view::npos;
}

bool encodingKnown(const std::string& encoding) {
    // Empty asks decodeLabel to detect the encoding, so it does not count as a name.
    return !encoding.empty() && Converter(encoding).valid();
}

DecodedLabel decodeLabel(std::string_view bytes, const std::string& encoding) {
    // A named encoding wins over any byte order mark.
    if (!encoding.empty())
        return withIconv(bytes, encoding);
    if (bytes.starts_with(utf8Bom)) {
        const std::string_view rest = bytes.substr(utf8Bom.size());
        // The mark settles the encoding, so a bad byte is an error here and GB18030 is not tried.
        // The mark's three bytes are added back to make the offset count from the start of the
        // file.
        if (const std::size_t bad = invalidUtf8At(rest); bad != std::string_view::npos)
            return failed("UTF-8", utf8Bom.size() + bad);
        return decoded("UTF-8", std::string(rest));
    }
    if (bytes.starts_with(utf16LeBom))
        return fromUtf16(bytes.substr(2), false, 2);
    if (bytes.starts_with(utf16BeBom))
        return fromUtf16(bytes.substr(2), true, 2);
    // UTF-8 is tried before GB18030 because its check is strict, whereas many UTF-8 texts would
    // also pass as GB18030 and come out as wrong characters.
    const std::size_t badUtf8 = invalidUtf8At(bytes);
    if (badUtf8 == std::string_view::npos)
        return decoded("UTF-8", std::string(bytes));
    DecodedLabel gb = withIconv(bytes, "GB18030");
    if (!gb.ok) {
        // Neither reading works; both places tell the reviewer where to look.
        gb.encoding = "UTF-8 / GB18030";
        gb.problem = "既不是 UTF-8 文本（第 " + std::to_string(badUtf8 + 1) +
                     " 个字节有误），也不是 GB18030 文本（第 " + std::to_string(gb.badOffset + 1) +
                     " 个字节有误）";
        // The earlier of the two places: with UTF-8 failing at offset 4 and GB18030 at 9, the
        // message names bytes 5 and 10 and badOffset is 4.
        gb.badOffset = std::min(gb.badOffset, badUtf8);
    }
    return gb;
}

} // namespace quillora::tools
