#include "check/decoding.h"

#include "sys/handles.h"
#include "sys/utf8.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <iconv.h>
#include <map>
#include <memory>
#include <stdexcept>
#include <unicode/uchar.h>
#include <unicode/ucsdet.h>

namespace quillora::check {

namespace {

constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view utf16LeBom = "\xFF\xFE";
constexpr std::string_view utf16BeBom = "\xFE\xFF";

void appendUtf8(std::string& out, std::uint32_t cp) {
    sys::utf8::append(out, static_cast<char32_t>(cp));
}

// The code point at s[i], moving `i` past it; U+FFFD for a malformed byte.
std::uint32_t nextCodePoint(std::string_view s, std::size_t& i) {
    if (const auto c = sys::utf8::next(s, i))
        return *c;
    ++i;
    return 0xFFFD;
}

// "第 N 个字节起无法按 ENCODING 解码", N counted from 1 over the whole file.
std::string undecodableAt(std::size_t offset, const std::string& encoding) {
    return "第 " + std::to_string(offset + 1) + " 个字节起无法按 " + encoding + " 解码";
}

DecodedLabel failed(std::string encoding, std::size_t offset) {
    DecodedLabel d;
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
    auto unit = [&](std::size_t i) -> std::uint32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        std::uint32_t cp = unit(i);
        if (cp >= 0xDC00 && cp <= 0xDFFF)
            return failed(name, skipped + i);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 3 >= bytes.size())
                return failed(name, skipped + i);
            const std::uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                return failed(name, skipped + i);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        appendUtf8(out, cp);
    }
    if (i < bytes.size())
        return failed(name, skipped + i);
    return decoded(name, std::move(out));
}

class Converter {
public:
    explicit Converter(const std::string& from) : cd_("UTF-8", from.c_str()) {}
    bool valid() const { return cd_.valid(); }

    // Converts all of `bytes`; false and the offset of the first byte that
    // cannot be converted when the input is not in the encoding.
    bool convert(std::string_view bytes, std::string& out, std::size_t& badOffset) {
        out.assign(bytes.size() * 2 + 16, '\0');
        char* in = const_cast<char*>(bytes.data());
        std::size_t inLeft = bytes.size();
        std::size_t produced = 0;
        for (bool flushing = false;;) {
            char* outPtr = out.data() + produced;
            std::size_t outLeft = out.size() - produced;
            const std::size_t r = flushing ? iconv(cd_.get(), nullptr, nullptr, &outPtr, &outLeft)
                                           : iconv(cd_.get(), &in, &inLeft, &outPtr, &outLeft);
            produced = static_cast<std::size_t>(outPtr - out.data());
            if (r == static_cast<std::size_t>(-1)) {
                if (errno == E2BIG) {
                    out.resize(out.size() * 2);
                    continue;
                }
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
    sys::Iconv cd_;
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

// ---------------------------------------------------------------------------
// Weighing the readings of a file without a byte order mark

// How common a character of GB2312 is in Chinese text. GB2312 holds the
// characters of everyday simplified Chinese: its first level the 3755 frequent
// ones, its rows A1 and A3 the punctuation and full-width ASCII.
enum GbClass : std::uint8_t { gbNone, gbFrequentHanzi, gbOtherHanzi, gbPunctuation, gbSymbol };

const std::array<std::uint8_t, 0x10000>& gb2312Classes() {
    static const std::array<std::uint8_t, 0x10000> table = [] {
        std::array<std::uint8_t, 0x10000> t{};
        constexpr int trails = 0xFE - 0xA1 + 1;
        std::string all;
        for (int lead = 0xA1; lead <= 0xF7; ++lead)
            for (int trail = 0xA1; trail <= 0xFE; ++trail) {
                all.push_back(static_cast<char>(lead));
                all.push_back(static_cast<char>(trail));
            }
        // GB18030 decodes every one of these pairs to exactly one character (the
        // gaps of GB2312 to private-use ones), so the k-th character is the k-th pair.
        Converter converter("GB18030");
        std::string utf8;
        std::size_t bad = 0;
        if (!converter.valid() || !converter.convert(all, utf8, bad))
            return t;
        std::size_t k = 0;
        for (std::size_t i = 0; i < utf8.size(); ++k) {
            const std::uint32_t cp = nextCodePoint(utf8, i);
            const int lead = 0xA1 + static_cast<int>(k) / trails;
            if (cp >= 0x10000 || u_charType(static_cast<UChar32>(cp)) == U_PRIVATE_USE_CHAR)
                continue;
            if (lead == 0xA1 || lead == 0xA3)
                t[cp] = gbPunctuation;
            else if (lead <= 0xA9)
                t[cp] = gbSymbol;
            else if (lead >= 0xB0 && lead <= 0xD7)
                t[cp] = gbFrequentHanzi;
            else if (lead >= 0xD8)
                t[cp] = gbOtherHanzi;
        }
        return t;
    }();
    return table;
}

// Whether a label text can hold `c`: no control character but tab and line
// breaks, no private-use, unassigned or noncharacter code point.
bool admissible(std::uint32_t c) {
    if (c == '\t' || c == '\n' || c == '\r' || c == 0xFDD0 || c == 0xFDD1)
        return true;
    if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF))
        return false;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type != U_CONTROL_CHAR && type != U_PRIVATE_USE_CHAR && type != U_UNASSIGNED &&
           type != U_SURROGATE;
}

// A rough base-10 logarithm of how likely `c` is as one character of a Chinese
// label text. Only the differences between readings matter.
double weight(std::uint32_t c) {
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ')
        return -1.5;
    if (c < 0x80) {
        if ((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))
            return -1.5;
        if (std::string_view("%().,:;+-/*!?'\"").find(static_cast<char>(c)) !=
            std::string_view::npos)
            return -2.5;
        return c < 0x20 || c == 0x7F ? -12.0 : -3.5;
    }
    if (c == 0xA0) // a no-break space, common in text copied from web pages
        return -2.5;
    if (!admissible(c))
        return -12.0;
    if (c < 0x10000) {
        switch (gb2312Classes()[c]) {
        case gbFrequentHanzi:
            return -3.7;
        case gbPunctuation:
            return -3.0;
        case gbOtherHanzi:
            return -5.2;
        case gbSymbol:
            return -5.0;
        default:
            break;
        }
    }
    if (c >= 0x4E00 && c <= 0x9FFF)
        return -6.8;
    if ((c >= 0xA0 && c <= 0xFF) || (c >= 0x2000 && c <= 0x218F) || (c >= 0x2460 && c <= 0x24FF) ||
        (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF))
        return -5.5;
    return -8.0;
}

// The characters weighed per reading: enough to tell readings apart, and no
// more time than that for a large file.
constexpr std::size_t weighedCharacters = 16384;

// Rates a reading's text; false when it holds a character no label text holds.
struct Rating {
    double score = 0;
    bool admissible = true;
};

Rating rate(std::string_view utf8) {
    Rating r;
    std::size_t counted = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::uint32_t cp = nextCodePoint(utf8, i);
        if (!admissible(cp))
            r.admissible = false;
        if (counted < weighedCharacters) {
            r.score += weight(cp);
            ++counted;
        } else if (!r.admissible) {
            break;
        }
    }
    return r;
}

struct DetectorCloser {
    void operator()(UCharsetDetector* d) const { ucsdet_close(d); }
};

// ICU's charset detector's confidence (0 to 100) in each encoding it considers
// for `bytes`; empty when it cannot run.
std::map<std::string, int> detectorConfidence(std::string_view bytes) {
    std::map<std::string, int> confidence;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UCharsetDetector, DetectorCloser> detector(ucsdet_open(&status));
    if (U_FAILURE(status))
        return confidence;
    // The detector looks at the first few kilobytes only.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(bytes.size(), 1 << 16));
    ucsdet_setText(detector.get(), bytes.data(), length, &status);
    std::int32_t count = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
    if (U_FAILURE(status))
        return confidence;
    for (std::int32_t i = 0; i < count; ++i) {
        const char* name = ucsdet_getName(matches[i], &status);
        const std::int32_t c = ucsdet_getConfidence(matches[i], &status);
        if (U_FAILURE(status))
            break;
        confidence.emplace(name, c);
    }
    return confidence;
}

// How much more likely, as a base-10 logarithm, the chosen reading must be than
// every other for the choice to be certain. Two characters of everyday text
// against rare or foreign ones clear it; a short text whose other reading is
// also everyday Chinese does not. (Over labels of a few words in UTF-16 and
// GBK, every wrong choice came within 2.5 of the right one.)
constexpr double certainMargin = 5.0;
// Readings less likely than the chosen one by more than this are not worth
// naming: the bytes of any English text of even length are also Chinese
// characters in UTF-16, just very unlikely ones.
constexpr double listedMargin = 2 * certainMargin;

struct Reading {
    DecodedLabel label;
    Rating rating;
};

DecodedLabel weighReadings(std::string_view bytes, std::size_t badUtf8) {
    std::vector<Reading> readings;
    auto consider = [&](DecodedLabel label, bool mustBeAdmissible) {
        if (!label.ok)
            return;
        const Rating rating = rate(label.utf8);
        if (mustBeAdmissible && !rating.admissible)
            return;
        readings.push_back({std::move(label), rating});
    };
    if (badUtf8 == std::string_view::npos)
        consider(decoded("UTF-8", std::string(bytes)), false);
    DecodedLabel gb = withIconv(bytes, "GB18030");
    consider(gb, false);
    // Without a byte order mark, nearly any even number of bytes is UTF-16;
    // only a reading that holds text at all is one.
    if (bytes.size() % 2 == 0) {
        consider(fromUtf16(bytes, false, 0), true);
        consider(fromUtf16(bytes, true, 0), true);
    }
    if (readings.empty()) {
        // Neither reading works; both places tell the reviewer where to look.
        gb.encoding = "UTF-8 / GB18030";
        gb.problem = "既不是 UTF-8 文本（第 " + std::to_string(badUtf8 + 1) +
                     " 个字节有误），也不是 GB18030 文本（第 " + std::to_string(gb.badOffset + 1) +
                     " 个字节有误）";
        gb.badOffset = std::min(gb.badOffset, badUtf8);
        return gb;
    }
    if (readings.size() > 1) {
        const std::map<std::string, int> confidence = detectorConfidence(bytes);
        for (Reading& r : readings) {
            const auto found = confidence.find(r.label.encoding);
            const int c = found == confidence.end() ? 0 : found->second;
            r.rating.score += std::log10((c + 1) / 101.0);
        }
        // The best score first; ties keep the order above (UTF-8 first).
        std::stable_sort(readings.begin(), readings.end(), [](const Reading& a, const Reading& b) {
            return a.rating.score > b.rating.score;
        });
    }
    Reading& chosen = readings.front();
    DecodedLabel result = std::move(chosen.label);
    for (std::size_t i = 1; i < readings.size(); ++i) {
        Reading& other = readings[i];
        if (!other.rating.admissible || other.label.utf8 == result.utf8 ||
            chosen.rating.score - other.rating.score >= listedMargin)
            continue;
        OtherReading o;
        o.encoding = other.label.encoding;
        o.close = chosen.rating.score - other.rating.score < certainMargin;
        if (o.close)
            o.utf8 = std::move(other.label.utf8);
        result.uncertain = result.uncertain || o.close;
        result.others.push_back(std::move(o));
    }
    return result;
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
        if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return i;
        i += length;
    }
    return std::string_view::npos;
}

bool encodingKnown(const std::string& encoding) {
    return !encoding.empty() && Converter(encoding).valid();
}

DecodedLabel decodeLabel(std::string_view bytes, const std::string& encoding) {
    if (!encoding.empty())
        return withIconv(bytes, encoding);
    if (bytes.starts_with(utf8Bom)) {
        const std::string_view rest = bytes.substr(utf8Bom.size());
        if (const std::size_t bad = invalidUtf8At(rest); bad != std::string_view::npos)
            return failed("UTF-8", utf8Bom.size() + bad);
        return decoded("UTF-8", std::string(rest));
    }
    if (bytes.starts_with(utf16LeBom))
        return fromUtf16(bytes.substr(2), false, 2);
    if (bytes.starts_with(utf16BeBom))
        return fromUtf16(bytes.substr(2), true, 2);
    const std::size_t badUtf8 = invalidUtf8At(bytes);
    // Plain ASCII reads the same in UTF-8 and GB18030; an odd number of its bytes
    // cannot be UTF-16. (An even number can: 永久 is "8lEN" in UTF-16LE.)
    const bool ascii = std::none_of(bytes.begin(), bytes.end(), [](char c) {
        return c == '\0' || static_cast<unsigned char>(c) >= 0x80;
    });
    if (bytes.empty() || (ascii && bytes.size() % 2 != 0))
        return decoded("UTF-8", std::string(bytes));
    return weighReadings(bytes, badUtf8);
}

} // namespace quillora::check
