#include "check/fold.h"

#include "check/ideographs.h"
#include "jet/error.h"

#include <array>
#include <cstdio>
#include <memory>
#include <mutex>
#include <opencc/DictEntry.hpp>
#include <opencc/Exception.hpp>
#include <opencc/Lexicon.hpp>
#include <opencc/MarisaDict.hpp>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unordered_map>

namespace quillora::check {

namespace {

// ---------------------------------------------------------------------------
// What a character is to the folding

enum class Class : std::uint8_t {
    Other,       // punctuation that separates words, controls, everything else
    CasedLetter, // letters with case (Latin, Greek, Cyrillic, ...)
    Letter,      // other letters and combining marks (kana, Hangul, ...)
    Digit,       // numbers of every kind
    Ideograph,   // Chinese characters, radicals, compatibility ideographs
    Space,       // white space that is no line break
    LineBreak,   // LF, VT, FF, CR, NEL, U+2028, U+2029
    Invisible,   // default-ignorable code points
    Mark,        // punctuation or symbol that may stand inside a word
};

bool isWordClass(Class c) {
    return c == Class::CasedLetter || c == Class::Letter || c == Class::Digit ||
           c == Class::Ideograph;
}

const icu::Normalizer2& nfkc() {
    static const icu::Normalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(status);
        if (U_FAILURE(status) || !n)
            throw jet::Error(jet::ErrorCode::FileUnreadable,
                             "无法载入 Unicode 规范化数据（ICU），不能查找变体。");
        return n;
    }();
    return *instance;
}

// Punctuation that ends or divides a sentence, or encloses words: never inside
// a word. Checked on the character's compatibility form, so that full-width and
// vertical forms (，︐﹐) count as their plain form. The full stop "." is not one:
// Chinese text ends its sentences with 。, and between two Chinese characters
// "." is a mark like "-" or "·" (修.复); between letters or digits (3.5, a.m.)
// no mark is dropped anyway.
bool separatesWords(char32_t c) {
    switch (c) {
    case U',':
    case U';':
    case U':':
    case U'!':
    case U'?':
    case U'"':
    case U'\'':
    case U'<':
    case U'>':
    case U'`':
    case U'，':
    case U'。':
    case U'、':
    case U'；':
    case U'：':
    case U'！':
    case U'？':
    case U'…':
    case U'‥':
    case U'〃':
    case U'〝':
    case U'〞':
    case U'〟':
        return true;
    default:
        break;
    }
    const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
    return type == U_START_PUNCTUATION || type == U_END_PUNCTUATION ||
           type == U_INITIAL_PUNCTUATION || type == U_FINAL_PUNCTUATION;
}

// A combining mark that draws on the character before it (Unicode Mn and Me),
// but for the invisible ones (variation selectors): those are the invisible kind.
bool isCombiningMark(char32_t c) {
    const auto cp = static_cast<UChar32>(c);
    const auto type = u_charType(cp);
    return (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK) &&
           !u_hasBinaryProperty(cp, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

Class classify(char32_t c) {
    const auto cp = static_cast<UChar32>(c);
    switch (c) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return Class::LineBreak;
    default:
        break;
    }
    if (u_isUWhiteSpace(cp))
        return Class::Space;
    if (u_hasBinaryProperty(cp, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
        return Class::Invisible;
    if (u_hasBinaryProperty(cp, UCHAR_IDEOGRAPHIC) || isLookAlikeIdeograph(c))
        return Class::Ideograph;
    const auto type = static_cast<UCharCategory>(u_charType(cp));
    switch (type) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
        return u_hasBinaryProperty(cp, UCHAR_CASED) ? Class::CasedLetter : Class::Letter;
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_ENCLOSING_MARK:
        return Class::Letter;
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
        return Class::Digit;
    case U_DASH_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL: {
        icu::UnicodeString form;
        if (nfkc().getDecomposition(cp, form) && form.countChar32() == 1 &&
            separatesWords(static_cast<char32_t>(form.char32At(0))))
            return Class::Other;
        return separatesWords(c) ? Class::Other : Class::Mark;
    }
    default:
        return Class::Other;
    }
}

// The classes of the basic plane, computed once.
const std::array<Class, 0x10000>& bmpClasses() {
    static const auto table = [] {
        auto t = std::make_unique<std::array<Class, 0x10000>>();
        for (char32_t c = 0; c < 0x10000; ++c)
            (*t)[c] = (c >= 0xD800 && c <= 0xDFFF) ? Class::Other : classify(c);
        return t;
    }();
    return *table;
}

Class classOf(char32_t c) {
    return c < 0x10000 ? bmpClasses()[c] : classify(c);
}

// ---------------------------------------------------------------------------
// Traditional characters: OpenCC's character dictionary as classes

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

char32_t decodeOne(const std::string& utf8) {
    const icu::UnicodeString s = icu::UnicodeString::fromUTF8(utf8);
    return s.countChar32() == 1 ? static_cast<char32_t>(s.char32At(0)) : 0;
}

// OpenCC's TSCharacters as the folding needs it.
struct TraditionalTable {
    // Every character of the dictionary with all its readings, joined into
    // classes (union-find); each character maps to its class's smallest member.
    std::unordered_map<char32_t, char32_t> classes;
    // Each traditional character's simplified readings, as the dictionary gives
    // them (鍊 -> 炼 链; 乾 -> 乾 干).
    std::unordered_map<char32_t, std::u32string> readings;
};

TraditionalTable loadTraditionalTable() {
    const std::string path = std::string(QUILLORA_OPENCC_DIR) + "/TSCharacters.ocd2";
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    auto unreadable = [&](const std::string& why) {
        return jet::Error(jet::ErrorCode::FileUnreadable,
                          "无法读取繁简字词典“" + path + "”（" + why +
                              "），不能查找繁体写法的变体：请安装 libopencc-data。");
    };
    if (!file)
        throw unreadable("文件无法打开");
    opencc::LexiconPtr lexicon;
    try {
        lexicon = opencc::MarisaDict::NewFromFile(file.get())->GetLexicon();
    } catch (const std::exception&) {
        throw unreadable("文件已损坏");
    }
    TraditionalTable table;
    std::unordered_map<char32_t, char32_t> parent;
    auto find = [&](char32_t c) {
        char32_t root = c;
        for (auto it = parent.find(root); it != parent.end() && it->second != root;
             it = parent.find(root))
            root = it->second;
        for (char32_t x = c; x != root;) { // path compression
            char32_t& p = parent[x];
            x = p;
            p = root;
        }
        return root;
    };
    for (std::size_t i = 0; i < lexicon->Length(); ++i) {
        const opencc::DictEntry* entry = lexicon->At(i);
        const char32_t key = decodeOne(entry->Key());
        if (!key)
            continue;
        parent.try_emplace(key, key);
        std::u32string& readings = table.readings[key];
        for (const std::string& value : entry->Values()) {
            const char32_t v = decodeOne(value);
            if (!v)
                continue;
            readings.push_back(v);
            parent.try_emplace(v, v);
            const char32_t a = find(key), b = find(v);
            if (a != b)
                parent[std::max(a, b)] = std::min(a, b);
        }
    }
    if (parent.size() < 1000)
        throw unreadable("词典内容不全");
    for (const auto& [c, p] : parent) {
        (void)p;
        if (const char32_t root = find(c); root != c)
            table.classes.emplace(c, root);
    }
    return table;
}

const TraditionalTable& traditionalTable() {
    static const TraditionalTable table = loadTraditionalTable();
    return table;
}

const std::unordered_map<char32_t, char32_t>& traditionalClasses() {
    return traditionalTable().classes;
}

// Whether two characters of one traditional class can stand for the same
// character. Two characters that are each a simplified character in their own
// right never do, even when one traditional form has both as readings: 炼 and
// 链 (both readings of 鍊), 坂 and 阪 (阪 reads 阪 first, 坂 second). Otherwise
// one must be a reading of the other (發 and 发, 乾 and 干), or both traditional
// forms with a reading in common (發 and 髮, both 发).
bool charactersAgree(char32_t a, char32_t b) {
    if (a == b)
        return true;
    const auto& readings = traditionalTable().readings;
    const auto ra = readings.find(a), rb = readings.find(b);
    // A character is simplified in its own right when the dictionary does not
    // convert it, or converts it first to itself (阪, 覆, 瞭; not 乾, read 干 first).
    auto simplified = [&](char32_t c, auto it) {
        return it == readings.end() || (!it->second.empty() && it->second.front() == c);
    };
    if (simplified(a, ra) && simplified(b, rb))
        return false;
    const bool aTraditional = ra != readings.end(), bTraditional = rb != readings.end();
    if ((aTraditional && ra->second.find(b) != std::u32string::npos) ||
        (bTraditional && rb->second.find(a) != std::u32string::npos))
        return true;
    if (!aTraditional || !bTraditional)
        return false;
    for (const char32_t r : ra->second)
        if (rb->second.find(r) != std::u32string::npos)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// The folding steps of one character

void appendUtf32(std::u32string& out, const icu::UnicodeString& s) {
    for (int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        out.push_back(static_cast<char32_t>(c));
        i += U16_LENGTH(c);
    }
}

// One step applied to one character, appended to `out`.
void applyStep(VariantKind step, char32_t c, std::u32string& out) {
    switch (step) {
    case VariantKind::Radical:
        out.push_back(foldIdeograph(c));
        return;
    case VariantKind::Width: {
        icu::UnicodeString form;
        // Radicals and compatibility ideographs are the radical step's.
        if (isLookAlikeIdeograph(c) || !nfkc().getDecomposition(static_cast<UChar32>(c), form)) {
            out.push_back(c);
            return;
        }
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString normal =
            nfkc().normalize(icu::UnicodeString(static_cast<UChar32>(c)), status);
        if (U_FAILURE(status))
            out.push_back(c);
        else
            appendUtf32(out, normal);
        return;
    }
    case VariantKind::Case: {
        if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_CASEFOLDED)) {
            out.push_back(c);
            return;
        }
        icu::UnicodeString s(static_cast<UChar32>(c));
        appendUtf32(out, s.foldCase());
        return;
    }
    case VariantKind::Traditional: {
        const auto& classes = traditionalClasses();
        const auto it = classes.find(c);
        out.push_back(it == classes.end() ? c : it->second);
        return;
    }
    default:
        out.push_back(c);
        return;
    }
}

// The steps that change characters, in the order they are applied.
constexpr VariantKind characterSteps[] = {VariantKind::Radical, VariantKind::Width,
                                          VariantKind::Case, VariantKind::Traditional};
constexpr VariantKinds characterKinds{VariantKind::Radical, VariantKind::Width, VariantKind::Case,
                                      VariantKind::Traditional};

std::u32string foldCharacter(char32_t c, VariantKinds kinds) {
    std::u32string s(1, c), next;
    for (const VariantKind step : characterSteps) {
        if (!kinds.has(step))
            continue;
        next.clear();
        for (const char32_t x : s)
            applyStep(step, x, next);
        s.swap(next);
    }
    return s;
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        out.push_back(static_cast<char16_t>(U16_LEAD(c)));
        out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
}

// The folded forms of the basic plane for one set of character steps, computed
// once per set: per code unit, 0 when the character stays itself, else its
// form's place in `pool` (offset << 8 | length).
struct FormTable {
    std::vector<std::uint32_t> entry;
    std::u16string pool;
};

const FormTable& formTable(VariantKinds kinds) {
    static std::array<std::once_flag, 16> once;
    static std::array<std::unique_ptr<FormTable>, 16> tables;
    // The four character steps are bits 2..5.
    const unsigned index = (kinds & characterKinds).bits() >> 2;
    std::call_once(once[index], [&] {
        auto t = std::make_unique<FormTable>();
        t->entry.assign(0x10000, 0);
        if (kinds.has(VariantKind::Traditional))
            traditionalClasses(); // a missing dictionary throws before anything is built
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const std::u32string form = foldCharacter(c, kinds);
            if (form.size() == 1 && form[0] == c)
                continue;
            std::u16string units;
            for (const char32_t x : form)
                appendUtf16(units, x);
            t->entry[c] = static_cast<std::uint32_t>(t->pool.size()) << 8 |
                          static_cast<std::uint32_t>(units.size());
            t->pool += units;
        }
        tables[index] = std::move(t);
    });
    return *tables[index];
}

// ---------------------------------------------------------------------------
// Folding a text

char32_t codePointAt(std::u16string_view s, std::size_t i, std::size_t& length) {
    const char16_t u = s[i];
    if (U16_IS_LEAD(u) && i + 1 < s.size() && U16_IS_TRAIL(s[i + 1])) {
        length = 2;
        return static_cast<char32_t>(U16_GET_SUPPLEMENTARY(u, s[i + 1]));
    }
    length = 1;
    return u;
}

// Walks a text and hands `sink` each folded unit with its original character's
// range and the kinds dropped before it; `sink.dropped(kinds)` hears of every
// character dropped.
template <typename Sink> void fold(std::u16string_view text, VariantKinds kinds, Sink& sink) {
    const FormTable& forms = formTable(kinds);
    const bool spaces = kinds.has(VariantKind::Space);
    const bool invisibles = kinds.has(VariantKind::Invisible);
    const bool marks = kinds.has(VariantKind::Mark);

    VariantKinds pending; // dropped since the last unit
    auto emit = [&](char32_t c, std::uint32_t start, std::uint32_t end) {
        if (c < 0x10000) {
            const std::uint32_t e = forms.entry[c];
            if (e == 0) {
                sink.unit(static_cast<char16_t>(c), start, end, pending);
            } else {
                const std::u16string_view form =
                    std::u16string_view(forms.pool).substr(e >> 8, e & 0xFF);
                for (std::size_t k = 0; k < form.size(); ++k)
                    sink.unit(form[k], start, end, k == 0 ? pending : VariantKinds());
            }
        } else {
            std::u16string units;
            for (const char32_t x : foldCharacter(c, kinds))
                appendUtf16(units, x);
            for (std::size_t k = 0; k < units.size(); ++k)
                sink.unit(units[k], start, end, k == 0 ? pending : VariantKinds());
        }
        pending = VariantKinds();
    };
    auto drop = [&](VariantKind k) {
        pending |= k;
        sink.dropped(k);
    };

    // The gap since the last character kept for its own sake: white space,
    // invisible characters and marks, decided on when the next such character
    // (or the end) shows whether it lies inside a word.
    Class previous = Class::Other;
    bool atStart = true;
    std::size_t gapBegin = 0, lineBreaks = 0, whiteSpace = 0, markCount = 0;
    bool crBefore = false;

    auto closeGap = [&](std::size_t gapEnd, bool hasNext, Class next) {
        bool joined = !atStart && hasNext && lineBreaks < 2 && markCount <= 1;
        if (joined && markCount == 1)
            joined = previous == Class::Ideograph && next == Class::Ideograph;
        else if (joined && whiteSpace + lineBreaks > 0)
            joined = isWordClass(previous) && isWordClass(next);
        for (std::size_t i = gapBegin; i < gapEnd;) {
            std::size_t length = 0;
            const char32_t c = codePointAt(text, i, length);
            const Class cls = classOf(c);
            if (cls == Class::Invisible)
                drop(VariantKind::Invisible);
            else if (joined)
                drop(cls == Class::Mark ? VariantKind::Mark : VariantKind::Space);
            else
                emit(c, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + length));
            i += length;
        }
        lineBreaks = whiteSpace = markCount = 0;
        crBefore = false;
    };

    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        const char32_t c = codePointAt(text, i, length);
        const Class cls = classOf(c);
        // A combining mark on a Chinese character (最\u0301, 最\u20DD) belongs to
        // no word: folded away with it, as many as there are.
        if (marks && previous == Class::Ideograph && i == gapBegin && isCombiningMark(c)) {
            drop(VariantKind::Mark);
            i += length;
            gapBegin = i;
            continue;
        }
        const bool inGap = (invisibles && cls == Class::Invisible) ||
                           (spaces && (cls == Class::Space || cls == Class::LineBreak)) ||
                           (marks && cls == Class::Mark);
        if (inGap) {
            if (cls == Class::LineBreak) {
                if (!(crBefore && c == U'\n')) // CR LF is one line break
                    ++lineBreaks;
                crBefore = c == U'\r';
            } else if (cls != Class::Invisible) {
                crBefore = false;
                if (cls == Class::Space)
                    ++whiteSpace;
                else
                    ++markCount;
            }
            i += length;
            continue;
        }
        closeGap(i, true, cls);
        emit(c, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + length));
        previous = cls;
        atStart = false;
        i += length;
        gapBegin = i;
    }
    closeGap(text.size(), false, Class::Other);
}

struct TextSink {
    FoldedText& out;
    void unit(char16_t u, std::uint32_t start, std::uint32_t end, VariantKinds before) {
        out.text.push_back(u);
        out.sourceStart.push_back(start);
        out.sourceEnd.push_back(end);
        out.droppedBefore.push_back(before);
    }
    void dropped(VariantKind) {}
};

struct FormSink {
    std::u16string& out;
    VariantKinds dropped_;
    void unit(char16_t u, std::uint32_t, std::uint32_t, VariantKinds) { out.push_back(u); }
    void dropped(VariantKind k) { dropped_ |= k; }
};

// The characters of `text` the folding keeps, in order.
std::u32string keptCharacters(std::u16string_view text, VariantKinds kinds) {
    struct Sink {
        std::u16string_view text;
        std::u32string kept;
        std::uint32_t last = UINT32_MAX;
        void unit(char16_t, std::uint32_t start, std::uint32_t, VariantKinds) {
            if (start == last)
                return;
            last = start;
            std::size_t length = 0;
            kept.push_back(codePointAt(text, start, length));
        }
        void dropped(VariantKind) {}
    } sink{text, {}};
    fold(text, kinds, sink);
    return sink.kept;
}

} // namespace

bool FoldedText::wholeCharacters(std::uint32_t start, std::uint32_t length) const {
    const std::uint32_t end = start + length;
    return (start == 0 || sourceStart[start - 1] != sourceStart[start]) &&
           (end == text.size() || sourceStart[end] != sourceStart[end - 1]);
}

VariantKinds FoldedText::droppedInside(std::uint32_t start, std::uint32_t length) const {
    VariantKinds k;
    for (std::uint32_t i = start + 1; i < start + length; ++i)
        k |= droppedBefore[i];
    return k;
}

FoldedText foldText(std::u16string_view text, VariantKinds kinds) {
    FoldedText out;
    out.text.reserve(text.size());
    out.sourceStart.reserve(text.size());
    out.sourceEnd.reserve(text.size());
    out.droppedBefore.reserve(text.size());
    TextSink sink{out};
    fold(text, kinds, sink);
    return out;
}

std::u16string foldedForm(std::u16string_view text, VariantKinds kinds, VariantKinds* dropped) {
    std::u16string out;
    out.reserve(text.size());
    FormSink sink{out, {}};
    fold(text, kinds, sink);
    if (dropped)
        *dropped = sink.dropped_;
    return out;
}

VariantKinds kindsBetween(std::u16string_view form, std::u16string_view word, VariantKinds kinds) {
    VariantKinds result, droppedForm, droppedWord;
    foldedForm(form, kinds, &droppedForm);
    foldedForm(word, kinds, &droppedWord);
    result = droppedForm | droppedWord;

    // Each character step in turn, on both: a step counts when it changed a
    // character where the two still differ.
    std::u32string a = keptCharacters(form, kinds), b = keptCharacters(word, kinds);
    for (const VariantKind step : characterSteps) {
        if (!kinds.has(step))
            continue;
        std::u32string nextA, nextB;
        std::vector<bool> changedA, changedB;
        for (const char32_t c : a) {
            const std::size_t before = nextA.size();
            applyStep(step, c, nextA);
            changedA.push_back(nextA.size() != before + 1 || nextA.back() != c);
        }
        for (const char32_t c : b) {
            const std::size_t before = nextB.size();
            applyStep(step, c, nextB);
            changedB.push_back(nextB.size() != before + 1 || nextB.back() != c);
        }
        if (a != b) {
            bool counts = false;
            if (a.size() == b.size()) {
                for (std::size_t i = 0; i < a.size() && !counts; ++i)
                    counts = a[i] != b[i] && (changedA[i] || changedB[i]);
            } else {
                counts = nextA != a || nextB != b;
            }
            if (counts)
                result |= step;
        }
        a.swap(nextA);
        b.swap(nextB);
    }
    return result;
}

bool readingsAgree(std::u16string_view a, std::u16string_view b, VariantKinds kinds) {
    if (!kinds.has(VariantKind::Traditional))
        return true;
    std::u32string x = keptCharacters(a, kinds), y = keptCharacters(b, kinds);
    for (const VariantKind step : characterSteps) {
        if (step == VariantKind::Traditional || !kinds.has(step))
            continue;
        std::u32string nextX, nextY;
        for (const char32_t c : x)
            applyStep(step, c, nextX);
        for (const char32_t c : y)
            applyStep(step, c, nextY);
        x.swap(nextX);
        y.swap(nextY);
    }
    if (x.size() != y.size())
        return true; // no character-for-character reading to hold them to
    for (std::size_t i = 0; i < x.size(); ++i)
        if (!charactersAgree(x[i], y[i]))
            return false;
    return true;
}

bool isCasedLetter(char32_t c) {
    return classOf(c) == Class::CasedLetter;
}

} // namespace quillora::check
