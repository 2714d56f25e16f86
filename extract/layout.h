#pragma once

// Text lines found in a page's ink alone, at any size of type: the layout for
// type that Tesseract's page layout splits into pieces or loses (headlines,
// where glyphs are hundreds of pixels high and the gaps inside one character
// are wider than the gaps between the characters of body text), and the check
// that no ink of text size was left unread.

#include "extract/extraction.h"
#include "extract/lept.h"
#include "extract/readings.h"

#include <vector>

namespace quillora::extract::helper {

// The connected components of the 1-bit picture `binary` (1 = ink), without
// specks (noise, dust, the dots of a screen), without frames and pictures
// (a component larger than half the page both ways) and without long thin
// strokes (rules, the edges of a photographed sheet).
std::vector<Box> inkComponents(Pix* binary);

// The lines of type at least `minHeight` pixels high in `binary` (1 = ink),
// each a box around its ink, from the top of the page down. Type is looked for
// from the largest size down, on copies of the page reduced by 2, 4, 8, …,
// where the characters of a line of the size looked for are between 16 and 32
// pixels high: there, spreading the ink sideways by about half a character
// joins the characters of a line, and no more, into one shape. A shape is a
// line when its own characters are about as high as it is (a paragraph of
// smaller type smeared together is not; its lines are found on a copy reduced
// less); a line found on a smaller copy is not found again inside it.
std::vector<Box> inkLines(Pix* binary, int minHeight);

} // namespace quillora::extract::helper
