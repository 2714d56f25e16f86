#pragma once

// The clean-up of extracted text, the same for a PDF's text layer and for OCR:
// look-alike code points folded to the ideographs they stand for, the lines of
// a paragraph joined, and the spaces that line breaking or OCR put between
// Chinese characters dropped. Pure functions on UTF-8, without poppler or
// Tesseract, so that they can be tested alone.

#include <string>
#include <string_view>
#include <vector>

namespace quillora::extract::cleanup {

// Whether `c` is written without spaces around it in Chinese text: ideographs,
// radicals, kana, CJK symbols and punctuation, fullwidth punctuation.
bool isCjk(char32_t c);

// Folds the look-alike ideographs of `text` (check::foldIdeograph) and replaces invalid UTF-8 and
// control characters other than line breaks and tabs with U+FFFD / a space.
std::string fold(std::string_view text);

// One line: runs of white space become one space, white space between two CJK
// characters (see isCjk), and between CJK and ASCII punctuation, goes, and none
// is left at either end.
std::string normaliseLine(std::string_view line);

// The lines of one paragraph joined into one line: without a space where either
// side is CJK, with one space between Latin words; a word broken by a hyphen at
// a line end is put back together.
std::string joinLines(const std::vector<std::string>& lines);

// A page's text: paragraphs (each a list of lines) folded, joined and separated
// by line breaks. Empty paragraphs are left out.
std::string pageText(const std::vector<std::vector<std::string>>& paragraphs);

// A line of a PDF page's text layer, in page units (y grows downwards).
struct LineBox {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// For lines in reading order, whether each starts a paragraph. A line starts one
// when it is the first, when the gap above it is clearly larger than the page's
// usual line spacing (over 1.6 times the median distance from one line's top to
// the next), when it is not below the line before (another column or block),
// when it starts more than two line heights left or right of the line before, or
// when the line before ends more than two line heights short of the right edge
// of the lines around it (a short last line of a paragraph, or a label line such
// as 产品名称：…).
std::vector<bool> paragraphStarts(const std::vector<LineBox>& lines);

} // namespace quillora::extract::cleanup
