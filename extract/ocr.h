#pragma once

// Optical character recognition of one page picture in the helper: the
// pre-processing, Tesseract (Chinese, automatic page layout) and the lines with
// their boxes and confidences.

#include "extract/extraction.h"

#include <string>

class QImage;

namespace quillora::extract::helper {

// The pre-processing steps applied before recognition.
struct Preprocess {
    bool invert = true;   // light text on a dark ground turned dark on light
    bool binarise = true; // Otsu threshold, for coloured grounds
    bool deskew = true;   // small rotations undone
    bool upscale = true;  // small glyphs enlarged
};

// Reads the steps from QUILLORA_EXTRACT_PREPROCESS ("invert,binarise,deskew,
// upscale", any subset, "none" for none) when set, for measuring each step's
// effect; the defaults above otherwise.
Preprocess preprocessFromEnvironment();

// Recognises `image` (a rendered page or a decoded picture). `dpi` is its
// resolution (0: unknown). Boxes are in the pixels of the pre-processed picture,
// which is returned in the page's image when `wantImage`. Throws Error.
Page recognise(const QImage& image, int dpi, bool wantImage, const Preprocess& steps);

} // namespace quillora::extract::helper
