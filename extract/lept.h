#pragma once

// Owners of Leptonica and Tesseract objects in the helper: each lives in one of
// these from the moment it exists.

#include <leptonica/allheaders.h>
#include <memory>

class QImage;

namespace quillora::extract::helper {

struct PixFree {
    void operator()(Pix* p) const noexcept { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

struct BoxaFree {
    void operator()(Boxa* b) const noexcept { boxaDestroy(&b); }
};
using BoxaPtr = std::unique_ptr<Boxa, BoxaFree>;

// Leptonica's box (BOX; extract::Box is ours).
struct LeptBoxFree {
    void operator()(BOX* b) const noexcept { boxDestroy(&b); }
};
using LeptBoxPtr = std::unique_ptr<BOX, LeptBoxFree>;

struct PixaFree {
    void operator()(Pixa* p) const noexcept { pixaDestroy(&p); }
};
using PixaPtr = std::unique_ptr<Pixa, PixaFree>;

struct NumaFree {
    void operator()(Numa* n) const noexcept { numaDestroy(&n); }
};
using NumaPtr = std::unique_ptr<Numa, NumaFree>;

// Text Tesseract hands out with new[].
struct TextFree {
    void operator()(char* s) const noexcept { delete[] s; }
};
using TessText = std::unique_ptr<char, TextFree>;

// `image` as an 8-bit grey Pix (luminance); null when out of memory.
PixPtr greyPix(const QImage& image);

} // namespace quillora::extract::helper
