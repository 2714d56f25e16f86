#pragma once

#include <string_view>

namespace quillora::ui {

// Whether laying out `text` needs glyph shaping (OpenType substitution and
// positioning) to look right. False when every character is one whose glyph is
// drawn alone, as the font's character map gives it: Han, kana, precomposed
// Hangul, precomposed Latin, Greek and Cyrillic letters, digits, spaces,
// punctuation, symbols, full- and half-width forms — the stuff of label texts.
// True as soon as one character is outside that set: combining marks, Arabic,
// Hebrew, Indic and South-East Asian scripts, joiners and variation selectors
// (emoji sequences), directional controls, private-use and supplementary-plane
// characters.
bool needsShaping(std::u16string_view text);

} // namespace quillora::ui
