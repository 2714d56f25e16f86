#pragma once

// The second line reader of the helper: PaddleOCR's PP-OCRv4 recognition model
// (a convolutional and attention network trained on Chinese print, decoded by
// CTC), run through OpenCV's DNN module. Tesseract still finds the page's
// layout; this reads each text line Tesseract found. On rendered label lines it
// misreads far fewer characters than either Tesseract model, above all the rare
// ones of skin complaints (痤, 痘, 疮) that Tesseract reads as look-alikes.
//
// OpenCV 4.6 cannot load the published graph as it stands, so
// scripts/fix_rec_model.py rewrites it once per input width (320, 640, 960,
// 1280 pixels at the model's height of 48); a line is read by the narrowest that
// holds it, and a longer line in parts cut where the fewest dark pixels are.

#include "extract/extraction.h"
#include "extract/lept.h"

#include <memory>
#include <vector>

namespace quillora::extract::helper {

// One character of a line as read: its text (UTF-8), the model's probability
// for it, its left and right edge in the page picture's pixels, and the
// character the model thought next most likely there, with its probability
// (empty when none).
struct ReadCharacter {
    std::string text;
    float probability = 0;
    int left = 0, right = 0;
    std::string runnerUp;
    float runnerUpProbability = 0;
};

class LineModel {
public:
    // Loads the model from `folder`; throws Error(HelperFailed) with a Chinese
    // message when a file is missing, is not the file installed
    // (checkedModelFile) or does not load.
    explicit LineModel(const std::string& folder);
    ~LineModel();
    LineModel(const LineModel&) = delete;
    LineModel& operator=(const LineModel&) = delete;

    // Reads the line in `box` of `page` (an 8-bit grey or 1-bit picture). The
    // box is grown over ink it left out at either end, but not to the left of
    // column `leftLimit` nor to the right of `rightLimit` (where the next box
    // on the line's band begins).
    std::vector<ReadCharacter> read(Pix* page, const Box& box, int leftLimit, int rightLimit);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quillora::extract::helper
