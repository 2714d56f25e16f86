#include "ui/shaping.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace quillora::ui {

namespace {

struct Block {
    char16_t first;
    char16_t last;
};

// Characters drawn one glyph each, whatever shaping would do, sorted. Gaps are
// deliberate: they hold combining marks (U+0300..036F, U+0483..0489,
// U+302A..302F, U+3099..309A), zero-width and directional format characters
// (U+200B..200F, U+202A..202E, U+2060..206F) and whole scripts that need shaping.
constexpr std::array<Block, 28> plain{{
    {0x0000, 0x02FF}, // Basic Latin, Latin-1, Latin Extended-A/B, IPA, spacing modifiers
    {0x0370, 0x0482}, // Greek and Coptic, Cyrillic letters
    {0x048A, 0x052F}, // Cyrillic, Cyrillic Supplement
    {0x1E00, 0x1FFF}, // Latin Extended Additional, Greek Extended (precomposed)
    {0x2000, 0x200A}, // spaces
    {0x2010, 0x2029}, // dashes, quotes, bullets, ellipsis, line and paragraph separators
    {0x202F, 0x205F}, // narrow no-break space, per mille, primes, other punctuation
    {0x2070, 0x20CF}, // super- and subscripts, currency signs
    {0x2100, 0x27BF}, // letterlike, number forms, arrows, mathematical operators,
                      // technical, enclosed alphanumerics, box drawing, shapes,
                      // miscellaneous symbols, dingbats
    {0x2E80, 0x2FDF}, // CJK radicals, Kangxi radicals
    {0x3000, 0x3029}, // CJK symbols and punctuation
    {0x3030, 0x303F},
    {0x3041, 0x3096}, // Hiragana
    {0x309B, 0x30FF}, // Katakana
    {0x3105, 0x312F}, // Bopomofo
    {0x3131, 0x318F}, // Hangul compatibility jamo
    {0x3190, 0x31FF}, // Kanbun, Bopomofo extended, CJK strokes, Katakana extension
    {0x3200, 0x33FF}, // enclosed CJK letters, CJK compatibility
    {0x3400, 0x4DBF}, // CJK Extension A
    {0x4DC0, 0x9FFF}, // hexagrams, CJK unified ideographs
    {0xAC00, 0xD7A3}, // Hangul syllables
    {0xF900, 0xFAFF}, // CJK compatibility ideographs
    {0xFDD0, 0xFDD1}, // the editor's frame markers, never drawn
    {0xFE10, 0xFE19}, // vertical forms
    {0xFE30, 0xFE4F}, // CJK compatibility forms
    {0xFE50, 0xFE6B}, // small form variants
    {0xFF01, 0xFFEF}, // half- and full-width forms
    {0xFFFC, 0xFFFC}, // object replacement (inline images)
}};

static_assert(std::is_sorted(plain.begin(), plain.end(),
                             [](Block a, Block b) { return a.last < b.first; }));

bool isPlain(char16_t c) {
    const auto it = std::upper_bound(plain.begin(), plain.end(), c,
                                     [](char16_t x, Block b) { return x < b.first; });
    return it != plain.begin() && c <= std::prev(it)->last;
}

} // namespace

bool needsShaping(std::u16string_view text) {
    for (const char16_t c : text) {
        // The common cases first: Latin text and CJK ideographs.
        if (c < 0x0300 || (c >= 0x4E00 && c <= 0x9FFF))
            continue;
        if (!isPlain(c))
            return true;
    }
    return false;
}

} // namespace quillora::ui
