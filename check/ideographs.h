#pragma once

// Look-alike ideographs: the characters that stand for a unified ideograph
// without being it. One table, generated from the Unicode Character Database
// (ideograph_table_gen.cpp), for the check's variants and the clean-up of text
// taken out of label artwork.

namespace quillora::check {

// The unified ideograph a Kangxi radical, a CJK Radicals Supplement character or
// a CJK compatibility ideograph stands for; every other code point unchanged.
char32_t foldIdeograph(char32_t c);

// Whether `c` lies in one of the blocks foldIdeograph folds (radicals,
// compatibility ideographs), whether or not it has an ideograph.
bool isLookAlikeIdeograph(char32_t c);

} // namespace quillora::check
