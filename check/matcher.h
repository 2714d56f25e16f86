#pragma once

#include "sys/error.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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

// An error of the check itself: a word list or a text larger than the matcher
// can index. The message is a complete Chinese sentence for the reviewer; the
// code lets programs and tests tell the cases apart.
enum class CheckErrorCode {
    ListTooLarge, // too many words, or too many characters in them
    TextTooLarge, // a text too long to scan in one piece
};
class CheckError : public sys::CodedError<CheckErrorCode> {
public:
    using Code = CheckErrorCode;
    using CodedError::CodedError;
};

namespace detail {
// What a scan's result needs to know of the list, shared by the matcher and its
// results instead of copied into each result.
struct ListTables {
    std::vector<std::int32_t> wordPattern;    // list entry -> pattern, -1 for empty words
    std::vector<std::uint32_t> patternLength; // per pattern
    std::vector<std::uint32_t> lastEntry;     // per pattern: the last list entry holding it
    std::vector<std::uint32_t> entries;       // per pattern: how many list entries hold it
    // The list entries of each pattern, ascending: those of pattern p are
    // entryOf[entryBegin[p]] up to entryOf[entryBegin[p + 1]].
    std::vector<std::uint32_t> entryBegin;
    std::vector<std::uint32_t> entryOf;
};
} // namespace detail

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
//
// A list or text beyond the limits throws CheckError.
class Matcher {
public:
    // How much the matcher takes. The defaults are what its tables can index
    // (and the most a matcher ever takes); smaller limits let tests reach the
    // checks without lists of gigabytes.
    struct Limits {
        // List entries (an entry's pattern number is a 32-bit signed integer).
        std::size_t entries = std::numeric_limits<std::int32_t>::max();
        // Trie nodes, the root included: one per distinct prefix of the words,
        // in code units (node numbers keep one bit of 32 for a flag).
        std::size_t nodes = std::numeric_limits<std::uint32_t>::max() / 2;
        // Code units of a scanned text (positions are 32-bit).
        std::size_t textUnits = std::numeric_limits<std::uint32_t>::max() - 1;
    };

    explicit Matcher(std::vector<std::u16string> words);
    Matcher(std::vector<std::u16string> words, const Limits& limits);
    ~Matcher();
    Matcher(Matcher&&) noexcept;
    Matcher& operator=(Matcher&&) noexcept;
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    // The list the matcher was built from, to tell whether a new list differs.
    const std::vector<std::u16string>& words() const { return words_; }

    MatchResult scan(std::u16string_view text) const;

private:
    struct Automaton;
    template <typename SeenPatterns>
    void scanWith(std::u16string_view text, SeenPatterns& seen, MatchResult& r) const;

    std::vector<std::u16string> words_;
    std::size_t textLimit_;
    std::shared_ptr<const detail::ListTables> list_;
    std::unique_ptr<const Automaton> automaton_;
};

// The hits of one scan. Hits of words that are listed more than once are stored
// once and shared by every entry of the list, and only the words found take
// room, so the result stays small, and quick to make, whatever the list holds.
class MatchResult {
public:
    // Total number of hits over all entries of the list.
    std::int64_t hitCount() const { return hitCount_; }

    // Every hit in the order a word-by-word scan finds them: by word in list
    // order, then by position. Only the entries with hits are walked, so the
    // cost follows what was found, not the length of the list.
    template <typename F> void forEachHit(F&& f) const {
        if (found_.empty())
            return;
        for (const auto& [w, k] : entriesFound()) {
            const std::uint32_t length = list_->patternLength[found_[k]];
            for (std::uint32_t i = foundBegin_[k]; i < foundBegin_[k + 1]; ++i) {
                const Hit h{w, starts_[i], length};
                if (dropped_.empty() || !isDropped(h))
                    f(h);
            }
        }
    }
    std::vector<Hit> hits() const;

    // The characters covered by at least one hit, as sorted, disjoint and
    // non-adjacent ranges.
    const std::vector<Range>& coveredRanges() const { return covered_; }

    // The last hit found (the last hit of the last word, in list order, that has
    // any); false when there are none.
    bool lastHit(Hit& out) const;

    // This result without the hits `dropped` (each one a hit of this result):
    // they are not counted, not covered and not walked.
    MatchResult without(std::vector<Hit> dropped) const;

private:
    bool isDropped(const Hit& h) const;
    // The list entries holding a found pattern, in list order, each with the
    // index of its pattern in found_.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entriesFound() const;

    friend class Matcher;
    std::shared_ptr<const detail::ListTables> list_;
    std::vector<std::uint32_t> found_;      // the patterns with hits, ascending
    std::vector<std::uint32_t> foundBegin_; // per found pattern + 1: index into starts_
    std::vector<std::uint32_t> starts_;     // hit starts, grouped by pattern, ascending
    std::vector<Range> covered_;
    std::int64_t hitCount_ = 0;
    std::vector<Hit> dropped_; // by word, then start
};

} // namespace quillora::check
