#pragma once

// Deterministic, seeded label-like test material for the benchmarks and their
// test: prohibited-word lists and label texts with hits planted among them.
// Same arguments, same output, on every machine.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::bench {

// SplitMix64: tiny, fast and fully specified, so the material is the same with
// every standard library (std::uniform_int_distribution is not).
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n), n > 0 (multiply-shift; the bias is negligible here).
    std::size_t below(std::size_t n) {
        return static_cast<std::size_t>((static_cast<unsigned __int128>(next()) * n) >> 64);
    }
    std::size_t between(std::size_t lo, std::size_t hi) { return lo + below(hi - lo + 1); }

private:
    std::uint64_t state_;
};

// How far apart planted words are, on average, in UTF-16 code units. Planted
// words, the shorter list words nested in them and the rare accidental
// occurrences together give about one hit per 200 characters with a list of
// 1,000 words.
inline constexpr std::size_t plantSpacing = 215;

// A word list of `count` entries, in list order: mostly Chinese words of 1 to 8
// characters (2 to 4 most often), some Latin tokens, words nested in others
// (prefixes, suffixes, inner parts and extensions of earlier words) and a few
// entries repeated verbatim. No entry is empty or holds a line break.
//
// Single-character words, and about half of all the Chinese characters of the
// list, come from characters the background of makeText never uses, so that
// most hits of a text are the planted ones, as in a real label.
std::vector<std::u16string> makeWords(std::size_t count, std::uint64_t seed = 1);

// A label-like text of `utf16Bytes` bytes of UTF-16 (utf16Bytes / 2 code
// units): runs of Chinese, Latin ingredient names, numbers and units, full- and
// half-width punctuation, and line breaks ('\n') every few dozen characters.
// Every plantSpacing code units on average a word of `words`, picked uniformly,
// is written into the text. Words are never cut at the end of the text.
std::u16string makeText(std::size_t utf16Bytes, const std::vector<std::u16string>& words,
                        std::uint64_t seed = 1);

// The text as the editor holds it: each '\n' becomes the paragraph separator
// U+2029.
std::u16string editorForm(std::u16string_view text);

// UTF-8 of a UTF-16 string (surrogate pairs joined; a lone surrogate becomes
// U+FFFD).
std::string toUtf8(std::u16string_view text);

// The sizes the benchmarks use, in UTF-16 bytes, and the list lengths.
inline constexpr std::size_t textSizes[] = {4u << 10, 64u << 10, 1u << 20, 16u << 20};
inline constexpr std::size_t listSizes[] = {100, 1'000, 10'000, 50'000};

} // namespace quillora::bench
