#pragma once

// Optical character recognition of one page picture in the helper: the
// pre-processing, Tesseract (Chinese, automatic page layout) and the lines with
// their boxes and confidences.

#include "extract/extraction.h"

#include <string>

class QImage;

namespace quillora::extract::helper {

// The pre-processing steps applied before recognition. Enlarging small glyphs
// and turning reversed pages the right way round helped on test renders of
// label lines and elsewhere changed nothing; Tesseract's own thresholding and
// skew handling did better than Otsu's threshold and deskewing, which lost
// characters on small or rotated type, so those two are off. The measurements
// are in the README (artwork benchmark).
struct Preprocess {
    bool invert = true;    // light text on a dark ground turned dark on light
    bool stretch = true;   // a pale ground and a light ink stretched to white and black
    bool binarise = false; // Otsu's threshold over the page
    bool deskew = false;   // small rotations undone
    bool rescale = true;   // small glyphs enlarged, big ones reduced
};

// Reads the steps from QUILLORA_EXTRACT_PREPROCESS ("invert,stretch,binarise,
// deskew,rescale", any subset, "none" for none) when set, for measuring each step's
// effect; the defaults above otherwise.
Preprocess preprocessFromEnvironment();

// Recognises `image` (a rendered page or a decoded picture). `dpi` is its
// resolution (0: unknown). Boxes are in the pixels of the pre-processed picture,
// which is returned in the page's image when `wantImage`. Throws Error.
Page recognise(const QImage& image, int dpi, bool wantImage, const Preprocess& steps);

} // namespace quillora::extract::helper
