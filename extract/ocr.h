#pragma once

// Optical character recognition of one page picture in the helper: the
// pre-processing, Tesseract (Chinese, automatic page layout) and the lines with
// their boxes and confidences.

#include "extract/extraction.h"

#include <map>
#include <memory>
#include <string>
#include <tesseract/publictypes.h>
#include <vector>

class QImage;

namespace tesseract {
class TessBaseAPI;
}

namespace quillora::extract::helper {

// The pre-processing steps applied before recognition. Enlarging small glyphs
// and turning reversed pages the right way round helped on test renders of
// label lines and elsewhere changed nothing; Tesseract's own thresholding and
// skew handling did better than Otsu's threshold and deskewing, which lost
// characters on small or rotated type, so those two are off. The measurements
// are in docs/benchmarks.md (artwork benchmark).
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

// The readers: Tesseract's Chinese models, Debian's fast one (LSTM only) and the
// standard one (LSTM and the legacy engine), and the PP-OCRv4 line model
// (linereader.h), all found at run time (see ocr.cpp).
enum class Model { Fast, Standard, Lines };

// One reading of a page: a model and the engine that reads with it (Tesseract's
// models only).
struct Reading {
    Model model = Model::Standard;
    tesseract::OcrEngineMode mode = tesseract::OEM_LSTM_ONLY;
};

// The readings of each page. The first finds the page's layout and reads it
// (the line model reads the lines the fast model finds); every other reading
// reads each line the first found whose confidence is below `againBelow`. A
// line's text is the line model's reading when it found text, otherwise the
// reading that the most readings agree on, or the first reading's when no text
// has more readings than another; the differing readings, and the line model's
// runners-up for characters it doubted, travel with the line as its
// alternatives. By default the line model reads alone: on the artwork benchmark
// it found planted words that Tesseract's fast and standard models together
// read as look-alikes (痤疮, 痘, 激), and a second Tesseract reading found
// nothing more (docs/benchmarks.md, artwork benchmark).
// Without the line model, the fast model reads and the standard one reads
// every line again.
struct Readings {
    std::vector<Reading> readings{Reading{Model::Lines, tesseract::OEM_LSTM_ONLY}};
    float againBelow = 101;
};

// Reads the readings from QUILLORA_OCR_READINGS when set, for measuring them:
// readings separated by "+", each "lines", "fast", "standard", "legacy" or
// "standard-legacy" (the standard model with the legacy engine and LSTM
// combined), optionally followed
// by "@N" (read again only lines below confidence N); the defaults above
// otherwise.
Readings readingsFromEnvironment();

class LineModel;

// The readers of a helper process, each loaded on first use and kept for the
// jobs after it: Tesseract, one per model and engine mode (the standard model,
// when it is missing or cannot be loaded, replaced by the fast one), and the
// line model (none when it is missing or does not load); and what the reviewer
// should know of how they were loaded.
class Engines {
public:
    Engines();
    ~Engines();
    Engines(const Engines&) = delete;
    Engines& operator=(const Engines&) = delete;

    tesseract::TessBaseAPI& tesseract(const Reading& reading);
    LineModel* lines();
    // A model that was missing and replaced, in Chinese; empty when nothing
    // happened.
    const std::vector<std::string>& notes() const { return notes_; }

private:
    void note(const std::string& text);

    std::map<std::pair<Model, int>, std::unique_ptr<tesseract::TessBaseAPI>> tesseract_;
    std::unique_ptr<LineModel> lines_;
    bool linesTried_ = false;
    std::vector<std::string> notes_;
};

// How pictures are recognised: the pre-processing, the readings and the
// engines that make them.
struct Recognition {
    Preprocess steps;
    Readings readings;
    Engines& engines;
};

// Recognises `image` (a rendered page or a decoded picture). `dpi` is its
// resolution (0: unknown). Boxes are in the pixels of the pre-processed picture,
// which is returned in the page's image when `wantImage`. Throws Error.
Page recognise(const QImage& image, int dpi, bool wantImage, const Recognition& how);

} // namespace quillora::extract::helper
