/*
 * Folds a code point by a cheap range test, then a binary search of a generated table compiled in.
 */
#include "check/ideographs.h"

#include <algorithm>
#include <iterator>

namespace quillora::check {

namespace {

struct FoldEntry {
    char32_t from, to;
};

constexpr FoldEntry foldTable[] = {
#include "ideograph_table.inc"
};

static_assert(std::size(foldTable) > 500, "the ideograph table was generated empty");

} // namespace

bool isLookAlikeIdeograph(char32_t c) {
    return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x2F800 && c <= 0x2FA1F);
}

char32_t foldIdeograph(char32_t c) {
    if (!isLookAlikeIdeograph(c))
        return c;
    // The search needs the table sorted by ascending `from`; otherwise entries could be missed.
    const auto it = std::lower_bound(std::begin(foldTable), std::end(foldTable), c,
                                     [](const FoldEntry& e, char32_t v) { return e.from < v; });
    // For a code point without an entry the search stops at the next larger one, hence the
    // equality test.
    return it != std::end(foldTable) && it->from == c ? it->to : c;
}

} // namespace quillora::check
