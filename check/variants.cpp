/*
 * Finds disguised occurrences of listed words and puts them into words for settings and for the
 * reader. The constructor folds the list once into a matcher; a search folds the text the same
 * way, scans it, maps each match back to the original range and filters out coincidences. When the
 * bidi kind is on, a second pass matches paragraphs with directional controls in display order and
 * merges its results into the first pass's list before the final sort. The rest converts kinds to
 * and from their names and renders a found form with its unseen characters spelled out.
 */
#include "check/variants.h"

#include "sys/utf8.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <utility>

namespace quillora::check {

namespace {

// The result has one entry per word, in the same order, because the word index of a match in the
// folded list is used directly as an index into words_. Without kinds the entries are empty
// strings, and find() returns before it scans.
std::vector<std::u16string> foldedWords(const std::vector<std::u16string>& words,
                                        VariantKinds kinds) {
    std::vector<std::u16string> folded;
    folded.reserve(words.size());
    for (const std::u16string& w : words)
        folded.push_back(kinds.empty() ? std::u16string() : foldedForm(w, kinds));
    return folded;
}

// The character starting at `i`, which must be below the size. D83D DE00 gives 0x10000 + (0x3D <<
// 10) + 0x200 = 0x1F600; an unpaired surrogate is returned as it stands.
char32_t codePointAt(std::u16string_view s, std::size_t i) {
    if (i + 1 < s.size() && s[i] >= 0xD800 && s[i] <= 0xDBFF && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF)
        return 0x10000 + ((static_cast<char32_t>(s[i]) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
    return s[i];
}

// The character that ends just before `end`, which must be at least 1. A pair is read from its
// first half, so the caller gets the full code point and not a lone low surrogate.
char32_t codePointBefore(std::u16string_view s, std::size_t end) {
    if (end >= 2 && s[end - 1] >= 0xDC00 && s[end - 1] <= 0xDFFF && s[end - 2] >= 0xD800 &&
        s[end - 2] <= 0xDBFF)
        return codePointAt(s, end - 2);
    return s[end - 1];
}

// Whether the range [start, end) of `text` begins or ends inside a word of a
// script that writes spaces between words.
bool insideSpacedWord(std::u16string_view text, std::uint32_t start, std::uint32_t end) {
    // An edge cuts a word only if there are cased letters on both sides of it. The ends of the
    // text have no neighbour and are excluded first, which also keeps the two reads in bounds.
    if (start > 0 && isCasedLetter(codePointAt(text, start)) &&
        isCasedLetter(codePointBefore(text, start)))
        return true;
    return end < text.size() && isCasedLetter(codePointBefore(text, end)) &&
           isCasedLetter(codePointAt(text, end));
}

// A bidirectional control: the embeddings, overrides and isolates, their end,
// and the directional marks.
bool isBidiControl(char16_t c) {
    // These are the characters whose presence makes findDisplayed() examine a paragraph at all.
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
           c == 0x200F || c == 0x061C;
}

// The characters Unicode's bidirectional algorithm treats as paragraph separators. Cutting the
// text at them means displayOrder() receives a single paragraph, with its own base direction.
bool isParagraphEnd(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x2029 || c == 0x85 || c == 0x1C || c == 0x1D ||
           c == 0x1E;
}

struct BidiCloser {
    void operator()(UBiDi* b) const { ubidi_close(b); }
};

// A paragraph in the order it is displayed, without its bidirectional
// controls: the displayed text and, per code unit, the place in the paragraph
// it was written at.
struct DisplayOrder {
    std::u16string text;
    // Parallel to `text`: source[i] belongs to text[i], so whatever moves or drops an entry in one
    // must do the same in the other.
    std::vector<std::uint32_t> source;
};

// The display order of `paragraph` by Unicode's bidirectional algorithm
// (ICU), the paragraph's direction taken from its first strong character and
// left to right without one. Empty when ICU cannot order it.
DisplayOrder displayOrder(std::u16string_view paragraph) {
    DisplayOrder out;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_open());
    if (!bidi)
        return out;
    // Must come before ubidi_setPara(), which applies the option while it analyses the paragraph.
    ubidi_setReorderingOptions(bidi.get(), UBIDI_OPTION_REMOVE_CONTROLS);
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(paragraph.data()),
                  static_cast<int32_t>(paragraph.size()), UBIDI_DEFAULT_LTR, nullptr, &status);
    if (U_FAILURE(status))
        return out;
    const int32_t length = ubidi_getResultLength(bidi.get());
    if (length < 0)
        return out;
    // ICU writes the map of the whole processed paragraph before it takes the
    // removed controls out: room for both.
    std::vector<int32_t> map(
        std::max<std::size_t>(static_cast<std::size_t>(length), paragraph.size()));
    ubidi_getVisualMap(bidi.get(), map.data(), &status);
    if (U_FAILURE(status))
        return out;
    map.resize(static_cast<std::size_t>(length));
    out.text.reserve(map.size());
    out.source.reserve(map.size());
    // The map is indexed by display position and holds written positions. Code units are copied
    // unchanged, so brackets in a right-to-left run are not mirrored.
    for (const int32_t logical : map) {
        if (logical < 0 || static_cast<std::size_t>(logical) >= paragraph.size())
            continue;
        out.text.push_back(paragraph[static_cast<std::size_t>(logical)]);
        out.source.push_back(static_cast<std::uint32_t>(logical));
    }
    // A reversed run holds the halves of a surrogate pair the wrong way round.
    for (std::size_t i = 0; i + 1 < out.text.size(); ++i)
        if (out.text[i] >= 0xDC00 && out.text[i] <= 0xDFFF && out.text[i + 1] >= 0xD800 &&
            out.text[i + 1] <= 0xDBFF) {
            // The two halves swap their sources as well. Otherwise one character beyond U+FFFF in
            // a reversed run, with sources 5 and 4, would look like reordered text to
            // findDisplayed().
            std::swap(out.text[i], out.text[i + 1]);
            std::swap(out.source[i], out.source[i + 1]);
            ++i;
        }
    return out;
}

} // namespace

// Members are initialised in the order they are declared, so words_ has to stay first: the set and
// the matcher are both built from it after the parameter has been moved away.
VariantFinder::VariantFinder(std::vector<std::u16string> words, VariantKinds kinds)
    : words_(std::move(words)), listed_(words_.begin(), words_.end()), kinds_(kinds),
      matcher_(foldedWords(words_, kinds)) {}

std::vector<Variant> VariantFinder::find(std::u16string_view text) const {
    std::vector<Variant> out;
    if (kinds_.empty())
        return out;
    const FoldedText folded = foldText(text, kinds_);
    const MatchResult matches = matcher_.scan(folded.text);
    matches.forEachHit([&](const Hit& m) {
        if (!folded.wholeCharacters(m.start, m.length))
            return;
        // The range in the original can be longer than the match: 最<LF>佳 matches as two folded
        // units but covers three in the text.
        const Range r = folded.original(m.start, m.length);
        const std::u16string_view form = text.substr(r.start, r.length);
        const std::u16string& word = words_[m.word];
        // The form may also be a different entry of the list; the exact check reports it under
        // that entry, so it is dropped here.
        if (form == word || insideSpacedWord(text, r.start, r.end()) ||
            listed_.count(std::u16string(form)) > 0)
            return;
        // The kinds are those by which this form really differs, not all that are switched on.
        // Readings are compared only if the traditional kind is among them.
        const VariantKinds kinds = kindsBetween(form, word, kinds_);
        if (kinds.empty() ||
            (kinds.has(VariantKind::Traditional) && !readingsAgree(form, word, kinds_)))
            return;
        out.push_back(Variant{m.word, r.start, r.length, kinds});
    });
    // Runs after the first pass has filled `out`, because it looks there for an equal range to
    // extend, and before the sort, because it appends its own finds at the end.
    if (kinds_.has(VariantKind::Bidi))
        findDisplayed(text, out);
    std::sort(out.begin(), out.end(), [](const Variant& a, const Variant& b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.length != b.length)
            return a.length > b.length;
        return a.word < b.word;
    });
    return out;
}

void VariantFinder::findDisplayed(std::u16string_view text, std::vector<Variant>& out) const {
    // Display order is already resolved before folding here, so only the remaining kinds are left
    // for the fold and the comparisons.
    const VariantKinds forms = kinds_.without(VariantKind::Bidi);
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = begin;
        bool controls = false;
        // The call with the increment stands left of the ||. The other way round, the first
        // control found would stop `end` from advancing and the loop would not finish.
        while (end < text.size() && !isParagraphEnd(text[end]))
            controls = isBidiControl(text[end++]) || controls;
        // Steps over the separator itself; at the end of the text there is none, and `next` equals
        // the size, which ends the outer loop.
        const std::size_t next = end + (end < text.size() ? 1 : 0);
        if (!controls) {
            begin = next;
            continue;
        }
        const std::u16string_view paragraph = text.substr(begin, end - begin);
        const DisplayOrder shown = displayOrder(paragraph);
        const FoldedText folded = foldText(shown.text, forms);
        matcher_.scan(folded.text).forEachHit([&](const Hit& m) {
            if (!folded.wholeCharacters(m.start, m.length))
                return;
            // This range indexes shown.text, not the paragraph; shown.source leads from there to
            // the written positions.
            const Range r = folded.original(m.start, m.length);
            // Where the characters shown were written: a match whose characters
            // keep their order is the written text's, found without this pass.
            std::uint32_t first = UINT32_MAX, last = 0;
            bool reordered = false;
            // For <RLO>佳最<PDF> the display is 最佳 with sources 2 and 1. The step down from 2 to 1
            // marks it as reordered, and first = 1, last = 2 give a length of 2. A gap left by a
            // removed control only makes the sources jump forward and does not count.
            for (std::uint32_t i = r.start; i < r.end(); ++i) {
                const std::uint32_t at = shown.source[i];
                if (i > r.start && at < shown.source[i - 1])
                    reordered = true;
                first = std::min(first, at);
                last = std::max(last, at);
            }
            if (!reordered)
                return;
            // The span runs from the lowest to the highest written position, so it also takes in
            // controls or other characters written between the matched ones.
            const auto start = static_cast<std::uint32_t>(begin + first);
            const std::uint32_t length = last + 1 - first;
            const std::u16string& word = words_[m.word];
            const std::u16string_view shownForm =
                std::u16string_view(shown.text).substr(r.start, r.length);
            // Word edges are tested in the written text. A shown form equal to the word skips the
            // other two tests, since here the order alone makes it a variant.
            if (insideSpacedWord(text, start, start + length) ||
                (shownForm != word && (listed_.count(std::u16string(shownForm)) > 0 ||
                                       !readingsAgree(shownForm, word, forms))))
                return;
            const VariantKinds kinds =
                VariantKinds(VariantKind::Bidi) |
                (shownForm == word ? VariantKinds() : kindsBetween(shownForm, word, forms));
            // The same word may already be recorded over the same span; its kinds are then
            // combined so that the range is reported once.
            const auto same = std::find_if(out.begin(), out.end(), [&](const Variant& v) {
                return v.word == m.word && v.start == start && v.length == length;
            });
            if (same != out.end())
                same->kinds |= kinds;
            else
                out.push_back(Variant{m.word, start, length, kinds});
        });
        begin = next;
    }
}

namespace {

struct KindName {
    VariantKind kind;
    std::string_view setting; // the name in settings and options
    const char* chinese;
};

// The row order is also the order in which variantKindNames() joins the Chinese names and the
// error message of parseVariantKinds() lists the accepted ones.
constexpr KindName kindNames[] = {
    {VariantKind::Space, "space", "空白"},
    {VariantKind::Invisible, "invisible", "不可见字符"},
    {VariantKind::Width, "width", "全角/半角"},
    {VariantKind::Case, "case", "大小写"},
    {VariantKind::Traditional, "traditional", "繁体"},
    {VariantKind::Radical, "radical", "部首"},
    {VariantKind::Mark, "mark", "标点间隔"},
    {VariantKind::Bidi, "bidi", "双向控制字符"},
    {VariantKind::Ocr, "ocr", "图像识别有歧义"},
};

// Whether a kind is one of the written forms a setting switches.
bool switchable(const KindName& k) {
    // The excluded kind still has a key and a Chinese name for output, but parseVariantKinds()
    // rejects it as unknown.
    return k.kind != VariantKind::Ocr;
}

std::string lowerTrimmed(std::string_view s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    s = s.substr(first, s.find_last_not_of(" \t") - first + 1);
    std::string out(s);
    // The cast matters for the bytes of UTF-8 text: std::tolower() is undefined for negative
    // values other than EOF.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

// "all" and "none" count only as the whole text; within a list, as in "all,space", they are
// unknown names. An empty text or a trailing comma leaves an empty item, which throws as well.
VariantKinds parseVariantKinds(std::string_view text) {
    const std::string whole = lowerTrimmed(text);
    if (whole == "all")
        return VariantKinds::all();
    if (whole == "none")
        return {};
    VariantKinds kinds;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t comma = text.find(',', begin);
        // For the last item `comma` is npos, and substr() cuts the oversized count to what is
        // left. "space, Width" yields "space", then " Width", trimmed and lowered to "width".
        const std::string name = lowerTrimmed(text.substr(begin, comma - begin));
        const auto it =
            std::find_if(std::begin(kindNames), std::end(kindNames),
                         [&](const KindName& k) { return switchable(k) && k.setting == name; });
        if (it == std::end(kindNames)) {
            std::string known;
            for (const KindName& k : kindNames)
                if (switchable(k))
                    known += (known.empty() ? "" : ", ") + std::string(k.setting);
            throw std::invalid_argument(
                (name.empty()
                     ? std::string("变体种类的列表中有空项")
                     : "未知的变体种类“" + std::string(text.substr(begin, comma - begin)) + "”") +
                "：可用 all、none，或以逗号分隔的 " + known + "。");
        }
        kinds |= it->kind;
        if (comma == std::string_view::npos)
            return kinds;
        begin = comma + 1;
    }
}

std::string variantKindKeys(VariantKinds kinds) {
    std::string out;
    for (const VariantKind k : variantKinds)
        if (kinds.has(k))
            out += (out.empty() ? "" : ",") + std::string(variantKindKey(k));
    return out;
}

// A kind without a row gives an empty view. The others point at string literals and stay valid for
// the whole run.
std::string_view variantKindKey(VariantKind kind) {
    for (const KindName& k : kindNames)
        if (k.kind == kind)
            return k.setting;
    return {};
}

std::string variantKindName(VariantKind kind) {
    for (const KindName& k : kindNames)
        if (k.kind == kind)
            return k.chinese;
    return {};
}

std::string variantKindNames(VariantKinds kinds) {
    std::string out;
    for (const KindName& k : kindNames)
        if (kinds.has(k.kind))
            out += (out.empty() ? "" : "、") + std::string(k.chinese);
    return out;
}

namespace {

// The bracketed name of a character that cannot be seen, or nullptr.
const char* invisibleName(char32_t c) {
    switch (c) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return "换行";
    case 0x0D:
        return "回车";
    case 0x09:
        return "制表符";
    case 0x20:
    case 0x1680:
    case 0x2000:
    case 0x2001:
    case 0x2002:
    case 0x2003:
    case 0x2004:
    case 0x2005:
    case 0x2006:
    case 0x2007:
    case 0x2008:
    case 0x2009:
    case 0x200A:
    case 0x205F:
        return "空格";
    case 0x3000:
        return "全角空格";
    case 0xA0:
    case 0x202F:
        return "不换行空格";
    case 0x200B:
        return "零宽空格";
    case 0x200C:
        return "零宽非连接符";
    case 0x200D:
        return "零宽连接符";
    case 0x2060:
        return "词连接符";
    case 0xFEFF:
        return "零宽不换行空格";
    case 0xAD:
        return "软连字符";
    case 0x200E:
    case 0x200F:
    case 0x061C:
    case 0x202A:
    case 0x202B:
    case 0x202C:
    case 0x202D:
    case 0x202E:
    case 0x2066:
    case 0x2067:
    case 0x2068:
    case 0x2069:
        return "方向控制符";
    default:
        break;
    }
    // Variation selectors, including the Mongolian ones. The second range lies above U+FFFF, so
    // the argument must be a whole code point and not a single UTF-16 unit.
    if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ||
        (c >= 0x180B && c <= 0x180D) || c == 0x180F)
        return "异体选择符";
    return nullptr;
}

} // namespace

std::string visibleForm(std::u16string_view form) {
    std::string out;
    for (std::size_t i = 0; i < form.size();) {
        const char32_t c = codePointAt(form, i);
        i += c >= 0x10000 ? 2 : 1;
        // `i` is already past the CR here, so form[i] is the character after it. A CR without LF
        // goes on to the table and gets its own name.
        if (c == 0x0D && i < form.size() && form[i] == 0x0A) { // CR LF is one line break
            out += "[换行]";
            ++i;
            continue;
        }
        if (const char* name = invisibleName(c)) {
            out += "[" + std::string(name) + "]";
            continue;
        }
        // Every other character that shows nothing, by what it is and its code:
        // what Unicode calls default-ignorable (and format characters), control
        // characters, and white space.
        const auto u = static_cast<UChar32>(c);
        const char* kind = nullptr;
        // The table of names is consulted first, so these classes only catch what it lacks.
        // U+0007, for instance, comes out as [控制字符 U+0007].
        if (u_hasBinaryProperty(u, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
            u_charType(u) == U_FORMAT_CHAR)
            kind = "不可见字符";
        else if (u_charType(u) == U_CONTROL_CHAR)
            kind = "控制字符";
        else if (u_isUWhiteSpace(u))
            kind = "空白";
        if (kind) {
            // The longest case, a six-digit code such as U+10FFFF, takes ten characters and the
            // terminator, which fits.
            char code[16];
            std::snprintf(code, sizeof code, " U+%04X]", static_cast<unsigned>(c));
            out += "[" + std::string(kind) + code;
            continue;
        }
        sys::utf8::append(out, c);
    }
    return out;
}

} // namespace quillora::check
