// PP-OCRv4 line recognition through OpenCV's DNN module (see linereader.h).

#include "extract/linereader.h"

#include "extract/models.h"
#include "extract/onednn_layers.h"
#include "sys/helper_process.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <set>

namespace quillora::extract::helper {

namespace {

// The model's input height, and the widths the rewritten graphs take.
constexpr int modelHeight = 48;
constexpr auto modelWidths = lineModelWidths;
// Each output step covers this many input columns.
constexpr int stepColumns = 8;
// A line longer than the widest graph is cut where a column has the fewest dark
// pixels, no earlier than this share of the widest width.
constexpr double earliestCut = 0.6;

Error unusable(const std::string& folder) {
    return Error(ErrorCode::HelperFailed,
                 "无法加载文字行识别模型（" + folder + "），请重新安装 Quillora。");
}

// The grey level of (x, y) of `page`, an 8-bit or 1-bit picture.
std::uint8_t level(Pix* page, int x, int y) {
    const l_uint32* line = pixGetData(page) + y * pixGetWpl(page);
    if (pixGetDepth(page) == 1)
        return GET_DATA_BIT(line, x) ? 0 : 255;
    return static_cast<std::uint8_t>(GET_DATA_BYTE(line, x));
}

// Whether column `x` of `page` has ink of text between rows `top` and
// `bottom`: a dark pixel, but not dark over almost the whole band, as the rule
// of a frame around the text is.
bool inked(Pix* page, int x, int top, int bottom) {
    int dark = 0;
    for (int y = top; y < bottom; ++y)
        dark += level(page, x, y) < 128 ? 1 : 0;
    return dark > 0 && dark * 5 < (bottom - top) * 4;
}

// How far the line's ink goes on from `from` in steps of `step` (+1 or -1):
// Tesseract's line boxes leave out a flat character at either end (一 at the end
// of a line, where 一洗黑 runs on into the next), so the box is grown over ink
// in the line's band that lies less than a line's height from what is
// already in it. Returns the last inked column taken (or `from` - `step`).
int inkRunsTo(Pix* page, int from, int step, int top, int bottom, int limit) {
    const int gap = std::max(2, bottom - top);
    int last = from - step;
    for (int x = from; x != limit && (x - last) * step <= gap; x += step)
        if (inked(page, x, top, bottom))
            last = x;
    return last;
}

// Ink that lies within this many levels of its ground (a light grey line on
// white: a ground of 255, ink of 210) is read by the model as noise.
constexpr int faintContrast = 160;

// Stretches the levels of the line `grey` from its ink's (the darkest 2 % of
// its pixels) to its ground's (the most frequent level) when its ink is
// faint. Lines of ordinary contrast, on coloured grounds too, are left as they
// are: stretching them cost the model characters.
void stretchFaint(cv::Mat& grey) {
    std::array<int, 256> counts{};
    for (int y = 0; y < grey.rows; ++y) {
        const auto* row = grey.ptr<std::uint8_t>(y);
        for (int x = 0; x < grey.cols; ++x)
            ++counts[row[x]];
    }
    const int ground =
        static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    const double darkest = 0.02 * grey.rows * grey.cols;
    int ink = 0;
    for (double below = counts[0]; ink < 255 && below < darkest;)
        below += counts[static_cast<std::size_t>(++ink)];
    if (ground - ink >= faintContrast || ground <= ink)
        return;
    const double scale = 255.0 / (ground - ink);
    grey.convertTo(grey, CV_8U, scale, -ink * scale);
}

// `box` of `page` (grown over ink it left out at either end and by a little
// room, as Tesseract's line boxes are tight, and kept inside the page) as an
// 8-bit picture; `left` is where it starts in the page.
cv::Mat crop(Pix* page, const Box& box, int leftLimit, int rightLimit, int& left) {
    const int pageWidth = static_cast<int>(pixGetWidth(page));
    const int pageHeight = static_cast<int>(pixGetHeight(page));
    const int boxTop = std::clamp(box.y, 0, pageHeight);
    const int boxBottom = std::clamp(box.y + box.height, boxTop, pageHeight);
    int first = std::clamp(box.x, 0, pageWidth);
    int last = std::clamp(box.x + box.width, first, pageWidth) - 1;
    if (boxBottom > boxTop && last >= first) {
        // Never more than two line heights beyond the box, nor into the next box.
        const int reach = 2 * (boxBottom - boxTop);
        const int rightEnd = std::min({pageWidth, rightLimit, last + 1 + reach});
        const int leftEnd = std::max({-1, leftLimit - 1, first - 1 - reach});
        if (last + 1 < rightEnd)
            last = std::max(last, inkRunsTo(page, last + 1, 1, boxTop, boxBottom, rightEnd));
        if (first - 1 > leftEnd)
            first = std::min(first, inkRunsTo(page, first - 1, -1, boxTop, boxBottom, leftEnd));
    }
    const int pad = std::max(2, box.height / 8);
    left = std::clamp(first - pad, 0, pageWidth);
    const int top = std::clamp(box.y - pad, 0, pageHeight);
    const int right = std::clamp(last + 1 + pad, left, pageWidth);
    const int bottom = std::clamp(box.y + box.height + pad, top, pageHeight);
    cv::Mat out(bottom - top, right - left, CV_8UC1);
    for (int y = top; y < bottom; ++y) {
        auto* row = out.ptr<std::uint8_t>(y - top);
        for (int x = left; x < right; ++x)
            row[x - left] = level(page, x, y);
    }
    return out;
}

// Where to cut `line` (already at the model's height) into parts no wider than
// the widest graph: at the column with the fewest dark pixels in the last part
// of each stretch, the later one on a tie.
std::vector<int> cuts(const cv::Mat& line) {
    std::vector<int> ink(static_cast<std::size_t>(line.cols), 0);
    for (int y = 0; y < line.rows; ++y) {
        const auto* row = line.ptr<std::uint8_t>(y);
        for (int x = 0; x < line.cols; ++x)
            ink[static_cast<std::size_t>(x)] += row[x] < 128 ? 1 : 0;
    }
    std::vector<int> at{0};
    const int widest = modelWidths.back();
    while (line.cols - at.back() > widest) {
        const int from = at.back() + static_cast<int>(widest * earliestCut);
        const int to = at.back() + widest;
        int best = to;
        for (int x = to; x >= from; --x)
            if (ink[static_cast<std::size_t>(x)] < ink[static_cast<std::size_t>(best)])
                best = x;
        at.push_back(best);
    }
    at.push_back(line.cols);
    return at;
}

} // namespace

struct LineModel::Impl {
    std::map<int, cv::dnn::Net> nets; // by input width
    std::set<int> chained;            // the widths whose nets have been chained
    std::vector<std::string> classes; // 0: the CTC blank
    std::string folder;

    // Loads the graph for input `width`, the file checked first.
    void load(int width) {
        const std::string bytes = checkedModelFile(folder, "ppocr", lineGraphFile(width));
        cv::dnn::Net loaded;
        try {
            loaded = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
        } catch (const cv::Exception&) {
            throw unusable(folder);
        }
        if (loaded.empty())
            throw unusable(folder);
        loaded.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        loaded.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        nets.emplace(width, std::move(loaded));
    }

    // Reads one part of a line, `part` at the model's height and at most the
    // widest width; `scale` maps its columns back to the page's pixels from
    // `origin`.
    void readPart(const cv::Mat& part, double scale, double origin,
                  std::vector<ReadCharacter>& out) {
        int width = modelWidths.back();
        for (const int w : modelWidths)
            if (w >= part.cols) {
                width = w;
                break;
            }
        // Grey levels to [-1, 1] in all three channels; the rest of the input
        // stays 0, the padding the model was trained with.
        cv::Mat blob(std::vector<int>{1, 3, modelHeight, width}, CV_32F, cv::Scalar(0));
        for (int c = 0; c < 3; ++c) {
            cv::Mat plane(modelHeight, width, CV_32F, blob.ptr<float>(0, c));
            part.convertTo(plane(cv::Rect(0, 0, part.cols, modelHeight)), CV_32F, 2.0 / 255.0,
                           -1.0);
        }
        cv::dnn::Net& n = nets.at(width);
        cv::Mat prob;
        try {
            n.setInput(blob);
            prob = n.forward();
            // Once the network has run, its convolutions can pass their
            // results on to each other in oneDNN's layout.
            if (chained.insert(width).second)
                chainConvolutions(n);
        } catch (const cv::Exception&) {
            throw unusable(folder);
        }
        if (prob.dims != 3 || prob.size[2] != static_cast<int>(classes.size()))
            throw unusable(folder);
        const int steps = prob.size[1];
        const int classCount = prob.size[2];
        const int usedSteps = std::min(steps, (part.cols + stepColumns - 1) / stepColumns + 1);
        int previous = 0;
        for (int t = 0; t < usedSteps; ++t) {
            const float* p = prob.ptr<float>(0, t);
            const int best = static_cast<int>(std::max_element(p, p + classCount) - p);
            const double left = origin + t * stepColumns * scale;
            const double right = origin + (t + 1) * stepColumns * scale;
            if (best != 0 && best == previous && !out.empty()) {
                // The same character over several steps: one character.
                ReadCharacter& c = out.back();
                c.right = static_cast<int>(right);
                if (p[best] > c.probability)
                    c.probability = p[best];
            } else if (best != 0) {
                ReadCharacter& c = out.emplace_back();
                c.text = classes[static_cast<std::size_t>(best)];
                c.probability = p[best];
                c.left = static_cast<int>(left);
                c.right = static_cast<int>(right);
            }
            if (best != 0) {
                // The runner-up at the character's most certain step.
                ReadCharacter& c = out.back();
                if (p[best] >= c.probability) {
                    int second = 0;
                    for (int k = 1; k < classCount; ++k)
                        if (k != best && (second == 0 || p[k] > p[second]))
                            second = k;
                    c.runnerUp = second ? classes[static_cast<std::size_t>(second)] : std::string();
                    c.runnerUpProbability = second ? p[second] : 0.0f;
                }
            }
            previous = best;
        }
    }
};

LineModel::LineModel(const std::string& folder) : impl_(std::make_unique<Impl>()) {
    impl_->folder = folder;
    const std::string keys = checkedModelFile(folder, "ppocr", lineDictionaryFile);
    impl_->classes.emplace_back();
    for (std::size_t at = 0; at < keys.size();) {
        const std::size_t end = std::min(keys.find('\n', at), keys.size());
        impl_->classes.push_back(keys.substr(at, end - at));
        at = end + 1;
    }
    impl_->classes.emplace_back(" ");
    if (impl_->classes.size() < 3)
        throw unusable(folder);
    // One thread: the page is the unit of work, as for Tesseract.
    cv::setNumThreads(1);
    useOneDnnLayers();
    // Every graph is loaded now, and the narrowest run once on a blank line, so
    // that a damaged installation shows before the first page is read.
    for (const int w : modelWidths)
        impl_->load(w);
    std::vector<ReadCharacter> blank;
    impl_->readPart(cv::Mat(modelHeight, modelWidths.front(), CV_8UC1, cv::Scalar(255)), 1, 0,
                    blank);
}

LineModel::~LineModel() = default;

std::vector<ReadCharacter> LineModel::read(Pix* page, const Box& box, int leftLimit,
                                           int rightLimit) {
    std::vector<ReadCharacter> out;
    int left = 0;
    cv::Mat grey = crop(page, box, leftLimit, rightLimit, left);
    if (grey.rows < 2 || grey.cols < 2)
        return out;
    stretchFaint(grey);
    const double toModel = static_cast<double>(modelHeight) / grey.rows;
    const int width = std::max(1, static_cast<int>(std::ceil(grey.cols * toModel)));
    cv::Mat line;
    cv::resize(grey, line, cv::Size(width, modelHeight), 0, 0, cv::INTER_LINEAR);
    const std::vector<int> at = cuts(line);
    for (std::size_t i = 0; i + 1 < at.size(); ++i) {
        const cv::Mat part = line(cv::Rect(at[i], 0, at[i + 1] - at[i], modelHeight));
        impl_->readPart(part, 1.0 / toModel, left + at[i] / toModel, out);
    }
    return out;
}

} // namespace quillora::extract::helper
