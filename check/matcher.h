#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::check {

// A range of the checked text, in UTF-16 code units.
struct Range {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint32_t end() const { return start + length; }
    friend bool operator==(const Range&, const Range&) = default;
};

// One occurrence of one word of the list.
struct Hit {
    std::uint32_t word = 0; // index of the word in the list
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    friend bool operator==(const Hit&, const Hit&) = default;
};

class MatchResult;

// Finds every word of a list in a text, in one pass (Aho-Corasick over UTF-16
// code units). Built once per word list and immutable afterwards.
//
// What counts as a hit is what scanning the text once per word, from the start,
// continuing just behind each occurrence found, gives:
//   - matching is exact: case counts, no whole-word rule ("ab" is found in "cabd");
//   - occurrences of one word never overlap: "aa" occurs twice in "aaaa", once in "aaa";
//   - occurrences of different words may overlap: with the list {最佳, 佳} the text
//     "最佳" holds two hits, one of each word;
//   - a word listed twice counts twice: every entry is a word of its own;
//   - an empty word matches nothing.
class Matcher {
public:
    explicit Matcher(const std::vector<std::u16string>& words);
    ~Matcher();
    Matcher(Matcher&&) noexcept;
    Matcher& operator=(Matcher&&) noexcept;
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    std::size_t wordCount() const;
    // The list the matcher was built from, to tell whether a new list differs.
    const std::vector<std::u16string>& words() const { return words_; }

    MatchResult scan(std::u16string_view text) const;

private:
    struct Automaton;
    std::vector<std::u16string> words_;
    Automaton* automaton_; // owned
};

// The hits of one scan. Hits of words that are listed more than once are stored
// once and shared by every entry of the list, so the result stays small whatever
// the list holds.
class MatchResult {
public:
    // Total number of hits over all entries of the list.
    std::int64_t hitCount() const { return hitCount_; }

    // Every hit in the order a word-by-word scan finds them: by word in list
    // order, then by position.
    template <typename F> void forEachHit(F&& f) const {
        for (std::uint32_t w = 0; w < wordPattern_.size(); ++w) {
            const std::int32_t p = wordPattern_[w];
            if (p < 0)
                continue;
            for (std::uint32_t i = patternBegin_[p]; i < patternBegin_[p + 1]; ++i)
                f(Hit{w, starts_[i], patternLength_[p]});
        }
    }
    std::vector<Hit> hits() const;

    // The characters covered by at least one hit, as sorted, disjoint and
    // non-adjacent ranges.
    const std::vector<Range>& coveredRanges() const { return covered_; }

    // The last hit found (the last hit of the last word, in list order, that has
    // any); false when there are none.
    bool lastHit(Hit& out) const;

private:
    friend class Matcher;
    std::vector<std::int32_t> wordPattern_;    // list entry -> pattern, -1 for empty words
    std::vector<std::uint32_t> patternLength_; // per pattern
    std::vector<std::uint32_t> patternBegin_;  // per pattern + 1: index into starts_
    std::vector<std::uint32_t> starts_;        // hit starts, grouped by pattern, ascending
    std::vector<Range> covered_;
    std::int64_t hitCount_ = 0;
};

} // namespace quillora::check
