#pragma once

// Optical character recognition of one page picture in the helper: the
// pre-processing, Tesseract (Chinese, automatic page layout) and the lines with
// their boxes and confidences.

#include "extract/extraction.h"

#include <string>

class QImage;

namespace quillora::extract::helper {

// The pre-processing steps applied before recognition. On test renders of label
// lines (300 and 150 dpi, 6 to 10 pt, coloured grounds, reversed, rotated 2°
// and saved as JPEG) enlarging small glyphs raised character accuracy at 150 dpi
// (6 pt 85 → 90 %, 8 pt 92 → 93 %), and turning a reversed 150 dpi page the
// right way round raised it too (75 → 93 %); elsewhere neither changed anything.
// Tesseract's own thresholding and skew handling did as well as Otsu's
// threshold and deskewing did, and the threshold lost characters on small or
// rotated type (150 dpi 6 pt: 85 → 47 %), so those two are off.
struct Preprocess {
    bool invert = true;    // light text on a dark ground turned dark on light
    bool stretch = true;   // a pale ground and a light ink stretched to white and black
    bool binarise = false; // Otsu's threshold over the page
    bool deskew = false;   // small rotations undone
    bool upscale = true;   // small glyphs enlarged
};

// Reads the steps from QUILLORA_EXTRACT_PREPROCESS ("invert,stretch,binarise,
// deskew,upscale", any subset, "none" for none) when set, for measuring each step's
// effect; the defaults above otherwise.
Preprocess preprocessFromEnvironment();

// Recognises `image` (a rendered page or a decoded picture). `dpi` is its
// resolution (0: unknown). Boxes are in the pixels of the pre-processed picture,
// which is returned in the page's image when `wantImage`. Throws Error.
Page recognise(const QImage& image, int dpi, bool wantImage, const Preprocess& steps);

} // namespace quillora::extract::helper
