#pragma once

// The folded projection of a text: the text with the differences of written
// form that do not change which word is written taken out, and a map from every
// folded position back to the characters of the original it came from. The
// check folds the text and the word list the same way and matches them with the
// exact check's automaton; a match whose original is not the word itself is a
// variant (check/variants.h).
//
// The kinds of written form, each switchable (VariantKind), with examples of a
// text and the word it is folded to:
//
//   space        white space inside a word is dropped: line breaks (LF, CR, CR LF,
//                U+2028, U+2029, VT, FF, NEL), spaces of every kind (ASCII, U+3000,
//                NBSP, every Zs) and tabs, when the characters on both sides are
//                letters, digits or Chinese characters: 最 佳 -> 最佳, 最<LF>佳 ->
//                最佳, SPF 50 -> SPF50. A blank line (two line breaks or more, with
//                only white space between) is a paragraph break: 最<LF><LF>佳 stays
//                two words. White space next to punctuation stays: 佳。<LF>最 is
//                not joined, so a sentence's end never joins the next sentence.
//   invisible    default-ignorable characters are dropped wherever they are:
//                zero-width space and joiners, word joiner, BOM, soft hyphen,
//                bidirectional marks, variation selectors, Hangul fillers:
//                美<ZWSP>白 -> 美白.
//   width        compatibility forms by Unicode's NFKC, one character at a time:
//                ＳＰＦ５０ -> SPF50, １００％ -> 100%, ① -> 1, ㎏ -> kg.
//   case         Unicode full case folding: Whitening -> whitening, ß -> ss.
//   traditional  traditional characters to simplified ones through OpenCC's
//                character dictionary TSCharacters, both ways at once: every
//                character and all its simplified readings form one class (發, 髮
//                and 发 are one; so are 乾, 幹 and 干), so a word written in
//                traditional characters meets its simplified form whichever
//                reading the phrase needs: 無副作用 -> 无副作用, 國家級 -> 国家级,
//                生髮 -> 生发, 計劃 -> 计划. Two simplified characters
//                that only share a traditional form are not one (炼 and 链 are
//                both readings of 鍊, yet 代链 is no variant of 代炼:
//                readingsAgree). Character by character, so every folded
//                character still has its place in the original (OpenCC's phrase
//                conversion is not needed for that, and is far slower).
//   radical      Kangxi radicals, CJK radicals supplement and CJK compatibility
//                ideographs to the unified ideograph (check/ideographs.h): ⼀ -> 一,
//                ⾦ -> 金.
//   mark         one punctuation or symbol character between two Chinese
//                characters is dropped: 最-佳, 美·白, 抗*敏, 即/刻, 美★白 -> 最佳,
//                美白, 抗敏, 即刻, 美白; also the half-width full stop, which
//                Chinese text does not end its sentences with: 修.复 -> 修复.
//                Sentence punctuation (，。、；：！？, their half-width forms
//                but ".", and other forms, the ellipsis), brackets and quotation
//                marks never: they separate words (美白，祛斑 is two words, never
//                白祛). Never more than one mark in a gap (最--佳 stays), never
//                between letters or digits (A-1 stays). Combining marks (Mn, Me)
//                on a Chinese character are dropped, as many as there are:
//                最\u0301佳, 最\u20DD佳, 最\u3099佳 -> 最佳.
//
// A gap between two characters may combine white space, invisible characters
// and one mark (最 -<LF>佳 -> 最佳); each character kept is folded by radical,
// width, case and traditional in that order (a Kangxi radical in a traditional
// word: ⾧ -> 長 -> 长). Characters dropped at the start and end of a text stay
// outside every match.

#include "check/matcher.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::check {

enum class VariantKind : std::uint16_t {
    Space = 1 << 0,
    Invisible = 1 << 1,
    Width = 1 << 2,
    Case = 1 << 3,
    Traditional = 1 << 4,
    Radical = 1 << 5,
    Mark = 1 << 6,
    // Not a written form: a list word that another reading of a recognised
    // picture holds where the reading taken holds something else
    // (check/disputed.h). Never folded and never switched off.
    Ocr = 1 << 7,
    // Text that bidirectional controls (U+202A..U+202E, U+2066..U+2069, the
    // directional marks) show in another order than it is written in:
    // 本品\u202E佳最\u202C shows 本品最佳. Not a folding: the finder reads such a
    // paragraph in the order it is displayed (check/variants.h).
    Bidi = 1 << 8,
};

// Every kind of written form, in the order they are named and shown.
inline constexpr VariantKind variantKinds[] = {
    VariantKind::Space,       VariantKind::Invisible, VariantKind::Width, VariantKind::Case,
    VariantKind::Traditional, VariantKind::Radical,   VariantKind::Mark,  VariantKind::Bidi,
};

// A set of kinds.
class VariantKinds {
public:
    constexpr VariantKinds() = default;
    constexpr VariantKinds(VariantKind k) : bits_(static_cast<std::uint16_t>(k)) {}
    constexpr VariantKinds(std::initializer_list<VariantKind> ks) {
        for (const VariantKind k : ks)
            bits_ |= static_cast<std::uint16_t>(k);
    }
    // Every kind of written form (not Ocr, which is no setting).
    static constexpr VariantKinds all() { return fromBits(0x17F); }
    static constexpr VariantKinds fromBits(std::uint16_t bits) {
        VariantKinds k;
        k.bits_ = bits;
        return k;
    }
    constexpr std::uint16_t bits() const { return bits_; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr bool has(VariantKind k) const { return (bits_ & static_cast<std::uint16_t>(k)) != 0; }
    constexpr VariantKinds operator|(VariantKinds o) const {
        return fromBits(static_cast<std::uint16_t>(bits_ | o.bits_));
    }
    constexpr VariantKinds operator&(VariantKinds o) const {
        return fromBits(static_cast<std::uint16_t>(bits_ & o.bits_));
    }
    constexpr VariantKinds without(VariantKinds o) const {
        return fromBits(static_cast<std::uint16_t>(bits_ & ~o.bits_));
    }
    constexpr VariantKinds& operator|=(VariantKinds o) { return *this = *this | o; }
    friend constexpr bool operator==(VariantKinds, VariantKinds) = default;

private:
    std::uint16_t bits_ = 0;
};

// The folded projection of a text.
struct FoldedText {
    std::u16string text; // the projection, UTF-16
    // Per code unit of `text`: the original character it comes from, as a range
    // of UTF-16 code units of the original (a character folded to several units,
    // ㎏ -> kg, gives each of them the same range).
    std::vector<std::uint32_t> sourceStart;
    std::vector<std::uint32_t> sourceEnd;
    // Per code unit: the kinds of the characters dropped between the previous
    // unit's character and this one's (Space, Invisible, Mark).
    std::vector<VariantKinds> droppedBefore;

    // The original range of the projection's units [start, start + length):
    // from the first unit's character to the last one's, with what was dropped
    // between them.
    Range original(std::uint32_t start, std::uint32_t length) const {
        return Range{sourceStart[start], sourceEnd[start + length - 1] - sourceStart[start]};
    }
    // Whether [start, start + length) begins and ends on whole characters of the
    // original (not inside the units of one character, as "g" inside ㎏ -> kg).
    bool wholeCharacters(std::uint32_t start, std::uint32_t length) const;
    // The kinds of the characters dropped inside [start, start + length).
    VariantKinds droppedInside(std::uint32_t start, std::uint32_t length) const;
};

// Folds `text` by the kinds in `kinds` (see the top of this file). Throws
// jet::Error when the traditional kind is on and OpenCC's dictionary cannot be
// read.
FoldedText foldText(std::u16string_view text, VariantKinds kinds);

// The projection alone, for words of a list; `dropped` (when given) receives the
// kinds of every character dropped.
std::u16string foldedForm(std::u16string_view text, VariantKinds kinds,
                          VariantKinds* dropped = nullptr);

// The kinds by which `form` (a range of a text) and `word`, which fold to the
// same projection with `kinds`, differ: the kinds of the characters dropped from
// either, and every folding step that changed a character where the two differ.
VariantKinds kindsBetween(std::u16string_view form, std::u16string_view word, VariantKinds kinds);

// Whether `a` and `b`, which fold to the same projection with `kinds`, can be
// one word: false when, character for character, they hold two different
// simplified characters that only a shared traditional form joins (代炼 and
// 代链 through 鍊; 坂卷 and 阪卷). A traditional form meets each of its
// simplified readings (發 meets 发 in 头发 and in 发展). Throws as foldText.
bool readingsAgree(std::u16string_view a, std::u16string_view b, VariantKinds kinds);

// Whether `c` is a letter of a script that writes spaces between words (a
// letter with case: Latin, Greek, Cyrillic and the like).
bool isCasedLetter(char32_t c);

} // namespace quillora::check
