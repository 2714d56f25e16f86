#include "sys/decoding.h"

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
#include <optional>
#include <stdexcept>
#include <unicode/uchar.h>
#include <unicode/ucsdet.h>
#include <unicode/uscript.h>

namespace quillora::sys {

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

DecodeError undecodable(const std::string& encoding, std::size_t offset) {
    return DecodeError(undecodableAt(offset, encoding), offset);
}

DecodedLabel decoded(std::string encoding, std::string utf8) {
    DecodedLabel d;
    d.encoding.name = std::move(encoding);
    d.utf8 = std::move(utf8);
    return d;
}

// The code points of UTF-16 bytes, one at a time. Strict: an odd byte count
// and unpaired surrogates throw DecodeError (`skipped` bytes before `bytes` in
// the file: a byte order mark).
class Utf16Reader {
public:
    Utf16Reader(std::string_view bytes, bool bigEndian, std::size_t skipped)
        : bytes_(bytes), bigEndian_(bigEndian), skipped_(skipped) {}

    const char* name() const { return bigEndian_ ? "UTF-16BE" : "UTF-16LE"; }

    // The next code point into `cp`; false at the end.
    bool next(std::uint32_t& cp) {
        if (i_ + 1 >= bytes_.size()) {
            if (i_ < bytes_.size())
                throw undecodable(name(), skipped_ + i_);
            return false;
        }
        cp = unit(i_);
        if (cp >= 0xDC00 && cp <= 0xDFFF)
            throw undecodable(name(), skipped_ + i_);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i_ + 3 >= bytes_.size())
                throw undecodable(name(), skipped_ + i_);
            const std::uint32_t low = unit(i_ + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                throw undecodable(name(), skipped_ + i_);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i_ += 2;
        }
        i_ += 2;
        return true;
    }

private:
    std::uint32_t unit(std::size_t i) const {
        const auto a = static_cast<unsigned char>(bytes_[i]);
        const auto b = static_cast<unsigned char>(bytes_[i + 1]);
        return bigEndian_ ? (a << 8 | b) : (b << 8 | a);
    }

    std::string_view bytes_;
    bool bigEndian_;
    std::size_t skipped_;
    std::size_t i_ = 0;
};

// UTF-16 after its byte order mark (`skipped` bytes before `bytes` in the file).
DecodedLabel fromUtf16(std::string_view bytes, bool bigEndian, std::size_t skipped) {
    Utf16Reader reader(bytes, bigEndian, skipped);
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    for (std::uint32_t cp = 0; reader.next(cp);)
        appendUtf8(out, cp);
    return decoded(reader.name(), std::move(out));
}

class Converter {
public:
    explicit Converter(const std::string& from) : cd_("UTF-8", from.c_str()) {}
    bool valid() const { return cd_.valid(); }

    // All of `bytes` converted; throws DecodeError at the first byte that cannot
    // be converted when the input is not in the encoding.
    std::string convert(std::string_view bytes, const std::string& encoding) {
        std::string out(bytes.size() * 2 + 16, '\0');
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
                throw undecodable(encoding, static_cast<std::size_t>(in - bytes.data()));
            }
            if (flushing)
                break;
            flushing = true;
        }
        out.resize(produced);
        return out;
    }

private:
    sys::Iconv cd_;
};

DecodedLabel withIconv(std::string_view bytes, const std::string& encoding) {
    Converter converter(encoding);
    if (!converter.valid())
        throw std::invalid_argument("不支持的编码“" + encoding + "”");
    std::string out = converter.convert(bytes, encoding);
    // What iconv gives is UTF-8; a converter that yields surrogates or the like
    // would hand the matcher text the editor cannot hold.
    if (invalidUtf8At(out) != std::string::npos)
        throw DecodeError("按 " + encoding + " 解码得到的不是有效的 Unicode 文本", 0);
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
        try {
            if (!converter.valid())
                return t;
            utf8 = converter.convert(all, "GB18030");
        } catch (const DecodeError&) {
            return t;
        }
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
    // The unified ideographs, most of a label, all assigned letters in the
    // Unicode of the ICU at hand (looked at once).
    static const bool unifiedAssigned = [] {
        for (UChar32 u = 0x4E00; u <= 0x9FFF; ++u)
            if (u_charType(u) != U_OTHER_LETTER)
                return false;
        return true;
    }();
    if (c >= 0x4E00 && c <= 0x9FFF && unifiedAssigned)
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

// The alphabets besides Chinese that labels are written in (imported products,
// translations): Latin with its accented letters, Greek and Cyrillic.
enum class Alphabet : std::uint8_t { None, Latin, Greek, Cyrillic };

Alphabet alphabetOf(std::uint32_t c) {
    if (c < 0x80)
        return (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? Alphabet::Latin : Alphabet::None;
    // The blocks first: most characters of a label (Chinese) are in none of
    // them, and need no look at their properties.
    const Alphabet block =
        (c >= 0xC0 && c <= 0x24F) || (c >= 0x1E00 && c <= 0x1EFF)    ? Alphabet::Latin
        : (c >= 0x370 && c <= 0x3FF) || (c >= 0x1F00 && c <= 0x1FFF) ? Alphabet::Greek
        : c >= 0x400 && c <= 0x52F                                   ? Alphabet::Cyrillic
                                                                     : Alphabet::None;
    if (block == Alphabet::None || !u_isalpha(static_cast<UChar32>(c)))
        return Alphabet::None;
    return block;
}

// An accent written as a character of its own after its letter (e + U+0301).
bool combiningMark(std::uint32_t c) {
    return (c >= 0x300 && c <= 0x36F) || (c >= 0x1DC0 && c <= 0x1DFF);
}

bool han(std::uint32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x20000 && c <= 0x3134F);
}

// The weight of a letter of the other alphabets inside a word: the letters of
// French, Spanish, German, Russian or Greek as common as Chinese characters in
// Chinese text; those of fewer languages, old or phonetic letters less so.
double letterWeight(std::uint32_t c) {
    if ((c >= 0xC0 && c <= 0xFF) || (c >= 0x386 && c <= 0x3CE) || (c >= 0x400 && c <= 0x45F))
        return c == 0x402 || (c >= 0x405 && c <= 0x40F) || (c >= 0x452 && c <= 0x45F) ? -3.0 : -1.8;
    if (c <= 0x17F || (c >= 0x1EA0 && c <= 0x1EF9) || c == 0x1A0 || c == 0x1A1 || c == 0x1AF ||
        c == 0x1B0 || (c >= 0x218 && c <= 0x21B))
        return -3.0; // Central European, Turkish, Vietnamese, Romanian
    return -5.0;
}

// The code points of `utf8`, at most weighedCharacters of them, and whether
// every one of them (also beyond those) is admissible.
struct CodePoints {
    std::vector<std::uint32_t> text;
    bool admissible = true;
};

CodePoints codePoints(std::string_view utf8) {
    CodePoints r;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::uint32_t cp = nextCodePoint(utf8, i);
        if (!admissible(cp))
            r.admissible = false;
        if (r.text.size() < weighedCharacters)
            r.text.push_back(cp);
        else if (!r.admissible)
            break;
    }
    return r;
}

// The letters around one character of a text, accents written as combining
// marks skipped.
class Neighbours {
public:
    Neighbours(const std::vector<std::uint32_t>& text, std::size_t i) {
        std::size_t b = i;
        while (b > 0 && combiningMark(text[b - 1]))
            --b;
        std::size_t a = i + 1;
        while (a < text.size() && combiningMark(text[a]))
            ++a;
        before_ = b > 0 ? text[b - 1] : 0;
        after_ = a < text.size() ? text[a] : 0;
    }
    bool any(const auto& predicate) const {
        return (before_ && predicate(before_)) || (after_ && predicate(after_));
    }
    std::uint32_t before() const { return before_; }
    std::uint32_t after() const { return after_; }

private:
    std::uint32_t before_ = 0, after_ = 0;
};

bool asciiLetter(std::uint32_t c) {
    return c < 0x80 && alphabetOf(c) == Alphabet::Latin;
}

bool lowercase(std::uint32_t c) {
    return u_isULowercase(static_cast<UChar32>(c));
}

// How likely the character at `i` is in its place: by weight(), and letters of
// the other alphabets by the word they stand in. `second` is the text's main
// alphabet besides Latin.
double weightInPlace(const std::vector<std::uint32_t>& text, std::size_t i, Alphabet second) {
    const std::uint32_t c = text[i];
    const Alphabet a = alphabetOf(c);
    const Neighbours around(text, i);
    if (c >= 0x80 && a == Alphabet::Latin) { // an accented letter among plain ones: Crème
        // Or a word of its own between words of plain letters: "lotion à l'eau".
        auto wordBeside = [&](std::size_t gap, std::size_t word) {
            return (text[gap] == ' ' || text[gap] == '\'') && asciiLetter(text[word]);
        };
        const bool between =
            i >= 2 && i + 2 < text.size() && wordBeside(i - 1, i - 2) && wordBeside(i + 1, i + 2);
        return around.any(asciiLetter) || between ? letterWeight(c) : -5.5;
    }
    if (a == Alphabet::Greek || a == Alphabet::Cyrillic) {
        if (a != second)
            return -8.0;
        return around.any([a](std::uint32_t n) { return alphabetOf(n) == a; }) ? letterWeight(c)
                                                                               : -5.5;
    }
    if (combiningMark(c)) { // an accent after its letter: Cre\u0300me
        const std::uint32_t base = i > 0 ? text[i - 1] : 0;
        if (alphabetOf(base) == Alphabet::None)
            return weight(c);
        return asciiLetter(base) || letterWeight(base) > -2.0 ? -2.5 : -5.0;
    }
    if (han(c)) {
        // Chinese text has Latin letters beside its characters (SPF50防晒,
        // 维生素C), seldom a lowercase word running into one (caf茅: UTF-8 read
        // as GBK), hardly ever one between letters (Cr猫me).
        auto cost = [](std::uint32_t n) {
            return alphabetOf(n) != Alphabet::Latin ? 0.0 : lowercase(n) ? 1.5 : 0.5;
        };
        const std::uint32_t before = i > 0 ? text[i - 1] : 0;
        const std::uint32_t after = i + 1 < text.size() ? text[i + 1] : 0;
        const bool between = cost(before) > 0 && cost(after) > 0;
        return weight(c) - cost(before) - cost(after) - (between ? 1.5 : 0);
    }
    return weight(c);
}

// Rates a reading's text; false when it holds a character no label text holds.
struct Rating {
    double score = 0;
    bool admissible = true;
};

// How likely a text is as a label: each character in its place (see
// weightInPlace), and words of other alphabets as a whole. A word in one
// alphabet (Crème, ника, Ζωή, an accent as a combining mark) is as ordinary as
// Chinese characters in Chinese text; letters of several alphabets run together
// or changing case inside a word (ŵĹŪ, ӾΣ: GBK read as UTF-8) are not.
Rating rate(std::string_view utf8) {
    const CodePoints points = codePoints(utf8);
    const std::vector<std::uint32_t>& text = points.text;
    Rating r;
    r.admissible = points.admissible;
    std::size_t greek = 0, cyrillic = 0;
    for (const std::uint32_t c : text) {
        greek += alphabetOf(c) == Alphabet::Greek;
        cyrillic += alphabetOf(c) == Alphabet::Cyrillic;
    }
    const Alphabet second = greek > cyrillic ? Alphabet::Greek : Alphabet::Cyrillic;
    for (std::size_t i = 0; i < text.size(); ++i) {
        r.score += weightInPlace(text, i, second);
        const Alphabet a = alphabetOf(text[i]);
        const std::uint32_t next = Neighbours(text, i).after();
        if (a == Alphabet::None || i + 1 >= text.size() || next != text[i + 1] ||
            alphabetOf(next) == Alphabet::None)
            continue;
        if (alphabetOf(next) != a) // one word in two alphabets
            r.score -= 3.0;
        else if (lowercase(text[i]) && !lowercase(next)) // lower to upper case in a word
            r.score -= 2.0;
    }
    // A label in Greek or Cyrillic at all is rarer than one in Chinese.
    if (greek + cyrillic > 0)
        r.score -= 3.0;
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

// What valid UTF-8 with characters beyond ASCII says for itself, as a base-10
// logarithm: other encodings hardly ever give bytes that are valid UTF-8 (about
// one GBK character in six does, one in six of those followed by a second, and
// so on), so each such character makes UTF-8 more likely, besides what its
// text looks like.
double utf8Evidence(std::string_view utf8) {
    const auto sequences = std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) == 0xC0;
    });
    return 0.75 * static_cast<double>(sequences);
}

// One way to read the bytes and how likely it is.
struct Candidate {
    DecodedLabel label;
    Rating rating;
};

// Every reading of `bytes` that is valid in its encoding (for UTF-16 without a
// byte order mark: also admissible); `badUtf8` is where UTF-8 fails, npos when
// it does not. Throws DecodeError when there is none.
std::vector<Candidate> candidates(std::string_view bytes, std::size_t badUtf8) {
    std::vector<Candidate> found;
    auto consider = [&](DecodedLabel label, bool mustBeAdmissible) {
        const Rating rating = rate(label.utf8);
        if (!mustBeAdmissible || rating.admissible)
            found.push_back({std::move(label), rating});
    };
    if (badUtf8 == std::string_view::npos)
        consider(decoded("UTF-8", std::string(bytes)), false);
    std::optional<DecodeError> gbError;
    try {
        consider(withIconv(bytes, "GB18030"), false);
    } catch (const DecodeError& e) {
        gbError = e;
    }
    // Without a byte order mark, nearly any even number of bytes is UTF-16;
    // only a reading that holds text at all is one.
    if (bytes.size() % 2 == 0) {
        for (const bool bigEndian : {false, true}) {
            try {
                consider(fromUtf16(bytes, bigEndian, 0), true);
            } catch (const DecodeError&) {
            }
        }
    }
    if (found.empty()) {
        // Neither reading works; both places tell the reviewer where to look.
        throw DecodeError("既不是 UTF-8 文本（第 " + std::to_string(badUtf8 + 1) +
                              " 个字节有误），也不是 GB18030 文本（第 " +
                              std::to_string(gbError->badOffset() + 1) + " 个字节有误）",
                          std::min(gbError->badOffset(), badUtf8));
    }
    return found;
}

// Adds the detector's view and UTF-8's own evidence to each rating and puts
// the most likely reading first; ties keep the order of `candidates` (UTF-8
// first).
void rank(std::string_view bytes, std::vector<Candidate>& readings) {
    if (readings.size() < 2)
        return;
    const std::map<std::string, int> confidence = detectorConfidence(bytes);
    for (Candidate& r : readings) {
        const auto found = confidence.find(r.label.encoding.name);
        const int c = found == confidence.end() ? 0 : found->second;
        r.rating.score += std::log10((c + 1) / 101.0);
        if (r.label.encoding.name == "UTF-8")
            r.rating.score += utf8Evidence(r.label.utf8);
    }
    std::stable_sort(readings.begin(), readings.end(), [](const Candidate& a, const Candidate& b) {
        return a.rating.score > b.rating.score;
    });
}

// Whether every character of `utf8` beyond ASCII is a letter or a combining
// mark, and those with a script of their own (not Common or Inherited) share
// one, which at least one of them has.
bool lettersOfOneScript(std::string_view text) {
    std::optional<UScriptCode> script;
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const auto c = sys::utf8::next(text, i);
        if (!c)
            return false;
        const auto u = static_cast<UChar32>(*c);
        const auto type = u_charType(u);
        if (!u_isalpha(u) && type != U_NON_SPACING_MARK && type != U_COMBINING_SPACING_MARK &&
            type != U_ENCLOSING_MARK)
            return false;
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode s = uscript_getScript(u, &status);
        if (U_FAILURE(status))
            return false;
        if (s == USCRIPT_COMMON || s == USCRIPT_INHERITED)
            continue;
        if (script && *script != s)
            return false;
        script = s;
    }
    return script.has_value();
}

// How far the detector's view can lower a reading's score: log10(1 / 101), a
// confidence of 0. And room for the rounding of the sums.
const double detectorMost = std::log10(101.0);
constexpr double roundingRoom = 1e-6;

// Whether rate(utf8).score is below `floor`, looked at no further than needed:
// every character weighs less than nothing in rate() and so does every other
// term, so the weights summed so far are a ceiling of the score, and once the
// ceiling is below the floor the rest of the text cannot lift it. A letter of
// Greek or Cyrillic is weighed as if its alphabet were the text's second one,
// the higher of its two weights.
// `next(cp)` gives the reading's code points one at a time, false at the end.
template <typename Next> bool ratedBelow(Next next, double floor) {
    // The text is decoded as far as the character weighed next and what it
    // looks at: two characters on either side, and the letter after the marks
    // that follow it.
    std::vector<std::uint32_t> text;
    bool more = true;
    auto decodedPast = [&](std::size_t i) {
        std::uint32_t cp = 0;
        while (more && text.size() < weighedCharacters &&
               (text.size() <= i + 2 || combiningMark(text.back()))) {
            more = next(cp);
            if (more)
                text.push_back(cp);
        }
    };
    double ceiling = 0;
    for (std::size_t i = 0; (decodedPast(i), i < text.size()); ++i) {
        const Alphabet a = alphabetOf(text[i]);
        ceiling += weightInPlace(
            text, i, a == Alphabet::Greek || a == Alphabet::Cyrillic ? a : Alphabet::Greek);
        if (ceiling < floor)
            return true;
    }
    return false;
}

// Valid UTF-8 that leaves no doubt: its reading is so much more likely than
// any other could be that weighing every reading (weighReadings) would choose
// it and name none of the others. Then it is the UTF-8 reading, found without
// the detector and with only as much of each other reading as it takes to
// tell; std::nullopt when the bytes leave room for doubt.
std::optional<DecodedLabel> clearlyUtf8(std::string_view bytes) {
    DecodedLabel utf8 = decoded("UTF-8", std::string(bytes));
    // The least score weighReadings can give the UTF-8 reading, and the score
    // every other reading must stay below to be neither chosen nor named.
    const double least = rate(utf8.utf8).score - detectorMost + utf8Evidence(utf8.utf8);
    const double floor = least - listedMargin - roundingRoom;
    // A reading that fails to decode (it throws, if only further on) is none.
    try {
        const std::string gb = withIconv(bytes, "GB18030").utf8;
        std::size_t at = 0;
        if (!ratedBelow(
                [&](std::uint32_t& cp) {
                    if (at >= gb.size())
                        return false;
                    cp = nextCodePoint(gb, at);
                    return true;
                },
                floor))
            return std::nullopt;
    } catch (const DecodeError&) {
    }
    if (bytes.size() % 2 == 0)
        for (const bool bigEndian : {false, true}) {
            try {
                Utf16Reader reader(bytes, bigEndian, 0);
                if (!ratedBelow([&](std::uint32_t& cp) { return reader.next(cp); }, floor))
                    return std::nullopt;
            } catch (const DecodeError&) {
            }
        }
    return utf8;
}

DecodedLabel weighReadings(std::string_view bytes, std::size_t badUtf8) {
    std::vector<Candidate> readings = candidates(bytes, badUtf8);
    rank(bytes, readings);
    // Letters of one script in valid UTF-8: UTF-8, ahead of any score.
    const auto utf8 = std::find_if(readings.begin(), readings.end(), [](const Candidate& c) {
        return c.label.encoding.name == "UTF-8";
    });
    if (utf8 != readings.end() && readings.size() > 1 && lettersOfOneScript(utf8->label.utf8)) {
        std::rotate(readings.begin(), utf8, utf8 + 1);
        readings.front().rating.score =
            std::max(readings.front().rating.score, readings[1].rating.score + certainMargin);
    }
    Candidate& chosen = readings.front();
    DecodedLabel result = std::move(chosen.label);
    for (std::size_t i = 1; i < readings.size(); ++i) {
        Candidate& other = readings[i];
        if (!other.rating.admissible || other.label.utf8 == result.utf8 ||
            chosen.rating.score - other.rating.score >= listedMargin)
            continue;
        OtherReading o;
        o.encoding = other.label.encoding.name;
        o.close = chosen.rating.score - other.rating.score < certainMargin;
        o.utf8 = std::move(other.label.utf8);
        result.encoding.uncertain = result.encoding.uncertain || o.close;
        result.encoding.others.push_back(std::move(o));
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

DecodedLabel detail::decodeWeighingEveryReading(std::string_view bytes) {
    return weighReadings(bytes, invalidUtf8At(bytes));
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
            throw undecodable("UTF-8", utf8Bom.size() + bad);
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
    if (badUtf8 == std::string_view::npos)
        if (std::optional<DecodedLabel> utf8 = clearlyUtf8(bytes))
            return std::move(*utf8);
    return weighReadings(bytes, badUtf8);
}

} // namespace quillora::sys
