#pragma once

// Variants: a word of the list written in another form (check/fold.h names the
// forms). The exact check stays as it is; variants are a result of their own.
//
// The list is folded once per read and matched, with the exact check's
// automaton (check/matcher.h), against the folded projection of the text. A
// match is a variant of its word when
//   - it covers whole characters of the original (no "g" out of ㎏);
//   - the original characters it covers are not the word itself (an occurrence
//     the exact check has, or skipped because it overlaps one of the same word);
//   - its first and last characters do not continue a word of a script that
//     writes spaces between words: "pa" in "Panthenol" is no variant of "PA"
//     (the exact check has no such rule; variants must not be coincidences);
//   - the two differ by at least one kind that is switched on;
//   - they can be one word (readingsAgree): 代链 is no variant of 代炼, though
//     鍊 has both 炼 and 链 as readings.
// A one-character word thus has variants of the kinds that change a character
// only (width, case, traditional, radical): nothing can be dropped inside it.
//
// Examples, with the list {最佳, 美白, SPF50, Whitening, 无副作用, 一}:
//   最<LF>佳        -> 最佳      space
//   美<ZWSP>白      -> 美白      invisible
//   ＳＰＦ５０      -> SPF50     width
//   whitening      -> Whitening case
//   無副作用        -> 无副作用  traditional
//   ⼀             -> 一        radical
//   最-佳           -> 最佳      mark
//   無副<LF>作用    -> 无副作用  space, traditional
//   <RLO>佳最<PDF>  -> 最佳      bidi: shown as 最佳, reported over 佳最
//   美白，祛斑      no variant of 白祛: sentence punctuation divides words
//   最<LF><LF>佳    no variant: a blank line divides paragraphs

#include "check/fold.h"
#include "check/matcher.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quillora::check {

// One variant: a range of the original text (UTF-16 code units, as for hits),
// the list entry it is a variant of, and how the two differ.
struct Variant {
    std::uint32_t word = 0; // index of the word in the list
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    VariantKinds kinds;
    friend bool operator==(const Variant&, const Variant&) = default;
};

// Finds the variants of a word list in texts. Built once per list and set of
// kinds, immutable afterwards. With no kinds it finds nothing.
class VariantFinder {
public:
    // Throws CheckError for a list too large, jet::Error when the traditional
    // kind is on and OpenCC's dictionary cannot be read.
    VariantFinder(std::vector<std::u16string> words, VariantKinds kinds);

    const std::vector<std::u16string>& words() const { return words_; }
    VariantKinds kinds() const { return kinds_; }

    // The variants in `text`, in text order: by start, the longer first, then in
    // list order. A form that is itself a word of the list is none: the exact
    // check finds it (a list of 妈的 and 媽的 gives, on 妈的, the hit alone).
    // Throws CheckError for a text too long.
    std::vector<Variant> find(std::u16string_view text) const;

private:
    // The variants that paragraphs holding bidirectional controls show in the
    // order they are displayed (ICU's bidirectional algorithm), each over the
    // span of the written characters it is shown from: 本品\u202E佳最\u202C gives
    // 最佳 over 佳最. Matches whose characters keep their written order are the
    // written text's and left to the rest of find().
    void findDisplayed(std::u16string_view text, std::vector<Variant>& out) const;

    std::vector<std::u16string> words_;
    std::unordered_set<std::u16string> listed_; // the words, to tell a form that is one
    VariantKinds kinds_;
    Matcher matcher_; // over the folded words
};

// The kinds of a setting or an option: "all", "none", or names separated by
// commas (space, invisible, width, case, traditional, radical, mark, bidi; upper and
// lower case alike, spaces around them ignored). Throws std::invalid_argument
// with a Chinese message naming the unknown name.
VariantKinds parseVariantKinds(std::string_view text);

// The name of a kind in settings, options and machine-readable output ("space").
std::string_view variantKindKey(VariantKind kind);
// The keys of a set of kinds separated by commas ("space,width"), as
// parseVariantKinds takes them; empty for no kinds.
std::string variantKindKeys(VariantKinds kinds);

// The Chinese name of a kind, and of a set of kinds ("空白、繁体"), UTF-8.
std::string variantKindName(VariantKind kind);
std::string variantKindNames(VariantKinds kinds);

// The original form of a variant for the reviewer, UTF-8: what cannot be seen
// named in brackets (最[换行]佳, 美[零宽空格]白, 最[空格]佳), everything else as
// it is.
std::string visibleForm(std::u16string_view form);

} // namespace quillora::check
