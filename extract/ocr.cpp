// Optical character recognition in the helper (see ocr.h).

#include "extract/ocr.h"

#include "extract/cleanup.h"
#include "extract/layout.h"
#include "extract/lept.h"
#include "extract/linereader.h"
#include "extract/models.h"
#include "extract/readings.h"
#include "sys/helper_process.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <string_view>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <vector>

namespace quillora::extract::helper {

namespace {

// Characters recognised with less confidence than this are marked for the
// reviewer.
constexpr float uncertainBelow = 70;
// Glyphs whose estimated height is below smallGlyph pixels are enlarged first,
// those above largeGlyph reduced to readableGlyph.
constexpr int smallGlyph = 20;
constexpr int largeGlyph = 80;
constexpr int readableGlyph = 48;
constexpr int readableDpi = 300;
// Lines of type at least `largeType` pixels high, and at least 1.8 times the
// body text's height, are read apart as large type; so are all the lines of a
// page that holds at most `mostLinesOfTypeAlone` lines of type at least
// `largeType` pixels high and nothing else (a headline, a poster). Lines below
// that are left to Tesseract's layout, which keeps the paragraphs and columns
// of body text.
constexpr int largeType = 64;
constexpr std::size_t mostLinesOfTypeAlone = 24;
// Ink left unread is looked at from lines of this height up (5 pt at 150 dpi).
constexpr int smallestUnreadType = 10;

[[noreturn]] void outOfMemory() {
    throw std::bad_alloc();
}

using EnginePtr = std::unique_ptr<tesseract::TessBaseAPI>;

EnginePtr loadEngine(const std::string& folder, tesseract::OcrEngineMode mode) {
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(folder.c_str(), "chi_sim", mode) != 0)
        return nullptr;
    // Automatic page layout: two-column labels keep their columns apart.
    api->SetPageSegMode(tesseract::PSM_AUTO);
    return api;
}

} // namespace

Engines::Engines() = default;
Engines::~Engines() = default;

void Engines::note(const std::string& text) {
    if (std::find(notes_.begin(), notes_.end(), text) == notes_.end())
        notes_.push_back(text);
}

tesseract::TessBaseAPI& Engines::tesseract(const Reading& reading) {
    const auto key = std::make_pair(reading.model, static_cast<int>(reading.mode));
    if (auto it = tesseract_.find(key); it != tesseract_.end())
        return *it->second;
    EnginePtr api;
    if (reading.model == Model::Standard) {
        const std::string folder = standardModelFolder();
        std::string why;
        if (folder.empty()) {
            why = "未找到标准中文文字识别模型（" + std::string(standardModelInstalled) + "/" +
                  standardModelFile + "），已改用识别较差的快速模型；请重新安装 Quillora。";
        } else {
            try {
                checkedModelFile(folder, "tessdata", standardModelFile);
                api = loadEngine(folder, reading.mode);
                if (!api)
                    why = "无法加载标准中文文字识别模型（" + folder + "/" + standardModelFile +
                          "），已改用识别较差的快速模型；请重新安装 Quillora。";
            } catch (const Error& e) {
                why = std::string(e.what()) + "已改用识别较差的快速模型。";
            }
        }
        if (!api) {
            note(why);
            return tesseract(Reading{Model::Fast, tesseract::OEM_LSTM_ONLY});
        }
    } else {
        api = loadEngine(fastModelFolder(), tesseract::OEM_LSTM_ONLY);
        if (!api)
            throw Error(ErrorCode::HelperFailed,
                        "无法加载中文文字识别数据（chi_sim），请安装 tesseract-ocr-chi-sim。");
    }
    return *tesseract_.emplace(key, std::move(api)).first->second;
}

LineModel* Engines::lines() {
    if (linesTried_)
        return lines_.get();
    linesTried_ = true;
    const std::string folder = lineModelFolder();
    if (folder.empty()) {
        note("未找到文字行识别模型（" + std::string(lineModelInstalled) +
             "），已改用识别较差的 Tesseract 模型；请重新安装 Quillora。");
        return nullptr;
    }
    try {
        lines_ = std::make_unique<LineModel>(folder);
    } catch (const Error& e) {
        note(std::string(e.what()) + "已改用识别较差的 Tesseract 模型。");
    }
    return lines_.get();
}

namespace {

// The readings as they can be made here: without the line model, its readings
// are the standard model's, and a page it was to read is read by the fast model
// and then the standard one, as before the line model existed.
Readings available(const Readings& wanted, Engines& engines) {
    const bool linesWanted = std::any_of(wanted.readings.begin(), wanted.readings.end(),
                                         [](const Reading& r) { return r.model == Model::Lines; });
    if (!linesWanted || engines.lines())
        return wanted;
    Readings r = wanted;
    r.readings.clear();
    for (const Reading& reading : wanted.readings) {
        if (reading.model == Model::Lines && r.readings.empty())
            r.readings.push_back({Model::Fast, tesseract::OEM_LSTM_ONLY});
        const Reading replaced = reading.model == Model::Lines
                                     ? Reading{Model::Standard, tesseract::OEM_LSTM_ONLY}
                                     : reading;
        if (std::none_of(r.readings.begin(), r.readings.end(), [&](const Reading& have) {
                return have.model == replaced.model && have.mode == replaced.mode;
            }))
            r.readings.push_back(replaced);
    }
    return r;
}

// The heights of the connected components of text size in the binarised
// picture, after a small dilation (7 × 3) has merged the strokes of a Chinese
// character, and neighbouring characters, into one component.
std::vector<int> glyphHeights(Pix* binary) {
    PixPtr merged(pixDilateBrick(nullptr, binary, 7, 3));
    if (!merged)
        throw std::bad_alloc();
    BoxaPtr boxes(pixConnComp(merged.get(), nullptr, 8));
    if (!boxes)
        return {};
    const int n = boxaGetCount(boxes.get());
    // Components taller than a quarter of the picture's longer side are frames or
    // pictures; the longer side, so that a one-line strip (a screenshot of a
    // sentence) still counts its own characters.
    const int limit = static_cast<int>(std::max(pixGetHeight(binary), pixGetWidth(binary))) / 4;
    std::vector<int> heights;
    heights.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        l_int32 x, y, w, h;
        // The dilation added 2 rows to every component.
        if (boxaGetBoxGeometry(boxes.get(), i, &x, &y, &w, &h) == 0 && h >= 6 && h <= limit &&
            w * 2 >= h)
            heights.push_back(h - 2);
    }
    return heights;
}

int median(std::vector<int> values) {
    const auto at = values.begin() + static_cast<long>(values.size() / 2);
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

// The height of the text's glyphs in pixels: the median of glyphHeights. 0 when
// there are too few to tell.
int glyphHeight(Pix* binary) {
    std::vector<int> heights = glyphHeights(binary);
    if (heights.size() < 3)
        return 0;
    return median(std::move(heights));
}

// Otsu's threshold over the whole picture, as a 1-bit picture (1 = dark).
// Leptonica takes tiles of at least 16 × 16 pixels; one that large covers a
// smaller picture whole.
PixPtr otsu(Pix* grey) {
    Pix* binary = nullptr;
    const l_int32 w = std::max<l_int32>(pixGetWidth(grey), 16);
    const l_int32 h = std::max<l_int32>(pixGetHeight(grey), 16);
    if (pixOtsuAdaptiveThreshold(grey, w, h, 0, 0, 0.1f, nullptr, &binary) != 0 || !binary)
        outOfMemory();
    return PixPtr(binary);
}

// Coloured grounds and inks lie closer together in grey than black on white
// (a yellow ground at about 225, a red ink at about 60), and Tesseract reads
// such low-contrast text worse. The levels are stretched linearly so that the
// ground (the most frequent level) becomes white and the ink (the level below
// which the darkest 0.5 % of the pixels lie) black; anti-aliased edges keep
// their proportions. Only a ground that is not white, or the ground of
// reversed text (light ink, after inversion, seldom turns black) is
// stretched: small type on white never reaches black either, and
// stretching it made things worse. A picture that is stretched is first
// copied into `before` when that is given.
void stretchLevels(Pix* grey, bool inverted, PixPtr* before) {
    NumaPtr histogram(pixGetGrayHistogram(grey, 2));
    if (!histogram)
        outOfMemory();
    const int n = numaGetCount(histogram.get());
    std::vector<double> counts(static_cast<std::size_t>(n));
    double total = 0;
    for (int i = 0; i < n; ++i) {
        l_float32 c = 0;
        numaGetFValue(histogram.get(), i, &c);
        counts[static_cast<std::size_t>(i)] = c;
        total += c;
    }
    if (total <= 0)
        return;
    const int ground =
        static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    int ink = 0;
    for (double below = 0; ink < n; ++ink) {
        below += counts[static_cast<std::size_t>(ink)];
        if (below >= total * 0.005)
            break;
    }
    const bool paleGround = ground < 240;
    const bool lightInk = inverted && ink > 16;
    if (ground - ink < 64 || !(paleGround || lightInk))
        return;
    if (before) {
        before->reset(pixCopy(nullptr, grey));
        if (!*before)
            outOfMemory();
    }
    pixGammaTRC(grey, grey, 1.0f, ink, ground);
}

GreyImage toGreyImage(Pix* pix) {
    PixPtr grey(pixGetDepth(pix) == 8 ? pixClone(pix) : pixConvertTo8(pix, 0));
    if (!grey)
        outOfMemory();
    GreyImage out;
    out.width = static_cast<int>(pixGetWidth(grey.get()));
    out.height = static_cast<int>(pixGetHeight(grey.get()));
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    const l_uint32* data = pixGetData(grey.get());
    const l_int32 wpl = pixGetWpl(grey.get());
    for (int y = 0; y < out.height; ++y) {
        const l_uint32* line = data + y * wpl;
        for (int x = 0; x < out.width; ++x)
            out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) +
                       static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(GET_DATA_BYTE(line, x));
    }
    return out;
}

std::string utf8(TessText text) {
    return text ? std::string(text.get()) : std::string();
}

Box boxOf(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level) {
    int left = 0, top = 0, right = 0, bottom = 0;
    it.BoundingBox(level, &left, &top, &right, &bottom);
    return Box{std::max(left, 0), std::max(top, 0), std::max(right - left, 0),
               std::max(bottom - top, 0)};
}

} // namespace

PixPtr greyPix(const QImage& source) {
    QImage image = source;
    if (image.hasAlphaChannel()) {
        // Transparent parts are shown on white.
        QImage flat(image.size(), QImage::Format_RGB32);
        if (flat.isNull())
            outOfMemory();
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = std::move(flat);
    }
    image = image.convertToFormat(QImage::Format_Grayscale8);
    if (image.isNull())
        outOfMemory();
    PixPtr pix(pixCreate(image.width(), image.height(), 8));
    if (!pix)
        outOfMemory();
    l_uint32* data = pixGetData(pix.get());
    const l_int32 wpl = pixGetWpl(pix.get());
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        l_uint32* line = data + y * wpl;
        for (int x = 0; x < image.width(); ++x)
            SET_DATA_BYTE(line, x, row[x]);
    }
    return pix;
}

Preprocess preprocessFromEnvironment() {
    const char* value = std::getenv("QUILLORA_EXTRACT_PREPROCESS");
    if (!value)
        return {};
    const std::string_view v(value);
    Preprocess p;
    p.invert = v.find("invert") != std::string_view::npos;
    p.stretch = v.find("stretch") != std::string_view::npos;
    p.binarise = v.find("binarise") != std::string_view::npos;
    p.deskew = v.find("deskew") != std::string_view::npos;
    p.rescale = v.find("rescale") != std::string_view::npos;
    return p;
}

namespace {

// The picture as Tesseract is given it, and its resolution after rescaling;
// and the picture the line model reads, the same but for the stretching of
// grey levels, which helps Tesseract and costs the line model characters (the
// flat 一 on a coloured ground, for one).
//
// Large type is found first, on the page as it came (`whole`, turned dark on
// light): its lines (`large`, in whole's pixels) are read there by the line
// model, each at its own scale, and are painted out of `pix` so that the
// rescaling and Tesseract's layout see the body text alone. `ink` is the
// page's ink (inkComponents, in whole's pixels), for the check that every
// part of it was read. `factor` maps whole's pixels to pix's.
struct Prepared {
    PixPtr pix;
    int dpi = 0;
    PixPtr unstretched;
    PixPtr whole;
    std::vector<Box> large;
    std::vector<Box> ink;
    PixPtr binary; // whole's ink, 1 = dark
    double factor = 1;
    bool inverted = false; // reversed type, turned dark on light

    Pix* forLines() const { return unstretched ? unstretched.get() : pix.get(); }
};

// Light text on a dark ground: more than half the picture on the dark side of
// Otsu's threshold. Inverts `pix` and `binary` then; says whether it did.
bool invertIfReversed(Pix* pix, Pix* binary) {
    l_int32 dark = 0;
    pixCountPixels(binary, &dark, nullptr);
    const double area = static_cast<double>(pixGetWidth(binary)) * pixGetHeight(binary);
    if (dark <= area / 2)
        return false;
    pixInvert(pix, pix);
    pixInvert(binary, binary);
    return true;
}

// Glyphs far from the size Tesseract's Chinese model reads best are scaled
// towards it: small ones enlarged (linear interpolation), big ones reduced (area
// mapping). Big type is misread or not found at all: the model was trained on
// text lines of a few dozen pixels, and Tesseract takes glyphs far bigger than
// text at the given resolution would be for pictures. Reduced glyphs are given
// the resolution at which they are body text (48 pixels at 300 dpi: 11.5 pt),
// whatever the file recorded.
void rescaleGlyphs(Prepared& p, Pix* binary) {
    const int h = glyphHeight(binary);
    if (h <= 0 || (h >= smallGlyph && h <= largeGlyph))
        return;
    const float factor = h < smallGlyph ? std::clamp(32.0f / static_cast<float>(h), 1.5f, 4.0f)
                                        : static_cast<float>(readableGlyph) / static_cast<float>(h);
    PixPtr scaled(factor > 1 ? pixScaleGrayLI(p.pix.get(), factor, factor)
                             : pixScaleAreaMap(p.pix.get(), factor, factor));
    if (!scaled)
        outOfMemory();
    p.factor = static_cast<double>(pixGetWidth(scaled.get())) / pixGetWidth(p.pix.get());
    p.pix = std::move(scaled);
    if (factor < 1)
        p.dpi = readableDpi;
    else if (p.dpi > 0)
        p.dpi = static_cast<int>(static_cast<float>(p.dpi) * factor);
}

// The lines of large type on the page whose ink is `binary`: every line the
// ink shows when the page is a few lines of type and nothing else (a headline,
// a slogan), otherwise the lines far taller than the page's body text.
std::vector<Box> largeLines(Pix* binary, const std::vector<Box>& ink) {
    const std::vector<Box> lines = inkLines(binary, largeType);
    if (lines.empty())
        return lines;
    double inkArea = 0, inLines = 0;
    for (const Box& part : ink) {
        const double area = static_cast<double>(part.width) * part.height;
        inkArea += area;
        if (std::any_of(lines.begin(), lines.end(),
                        [&](const Box& line) { return overlaps(part, line); }))
            inLines += area;
    }
    if (lines.size() <= mostLinesOfTypeAlone && inLines >= inkArea * 0.9)
        return lines;
    const int body = glyphHeight(binary);
    std::vector<Box> large;
    for (const Box& line : lines)
        if (line.height >= std::max(largeType, body * 9 / 5))
            large.push_back(line);
    return large;
}

// The ink of the grey page `grey`, faint ink and ink under uneven light
// included: its background levelled to `levelledGround` (a photograph's
// lighting gradient, a shadow, a coloured ground) and every pixel clearly
// darker than that ground taken. Otsu's threshold over the page as it came
// takes the dark side of a gradient for ink, one shape as large as the page,
// and leaves out a line printed in a light grey beside black text.
constexpr int levelledGround = 200;
constexpr int inkBelow = 190;

PixPtr evenInk(Pix* grey) {
    // Leptonica's usual tiles and smoothing, the ground set to levelledGround.
    const PixPtr level(
        pixBackgroundNorm(grey, nullptr, nullptr, 10, 15, 100, 50, levelledGround, 2, 1));
    if (!level)
        return otsu(grey);
    PixPtr binary(pixThresholdToBinary(level.get(), inkBelow));
    if (!binary)
        outOfMemory();
    return binary;
}

// Paints the lines of large type out of the page and its ink, keeping the page
// as it was for reading them.
void setLargeTypeApart(Prepared& p, Pix* binary) {
    p.whole.reset(pixCopy(nullptr, p.pix.get()));
    if (!p.whole)
        outOfMemory();
    p.binary = evenInk(p.pix.get());
    p.ink = inkComponents(p.binary.get());
    p.large = largeLines(p.binary.get(), p.ink);
    for (const Box& line : p.large) {
        const LeptBoxPtr box(boxCreate(line.x, line.y, line.width, line.height));
        if (!box)
            outOfMemory();
        pixSetInRectArbitrary(p.pix.get(), box.get(), 255);
        pixClearInRect(binary, box.get());
    }
}

// Tesseract lays out pages of at most this many pixels a side (its boxes are
// 16-bit); a longer page gives no layout and so no text at all.
constexpr int longestLaidOut = 32767;
// Type that fitting a page within that would bring below this height is not
// read at all, so such a page is refused with a message instead.
constexpr int smallestFittedGlyph = 12;

// Brings a page longer than Tesseract lays out within its reach, the page the
// line model reads with it; type that would become too small to read makes
// the page refused, never read as empty.
void fitForLayout(Prepared& p) {
    const int width = static_cast<int>(pixGetWidth(p.pix.get()));
    const int height = static_cast<int>(pixGetHeight(p.pix.get()));
    const int longest = std::max(width, height);
    if (longest <= longestLaidOut)
        return;
    const float factor = static_cast<float>(longestLaidOut - 1) / static_cast<float>(longest);
    // The type's height as it is now, from however few lines the page holds.
    PixPtr binary =
        pixGetDepth(p.pix.get()) == 1 ? PixPtr(pixClone(p.pix.get())) : otsu(p.pix.get());
    const std::vector<int> heights = glyphHeights(binary.get());
    binary.reset();
    if (!heights.empty() && static_cast<float>(median(heights)) * factor < smallestFittedGlyph)
        throw Error(
            ErrorCode::Unsupported,
            "图片太长（" + std::to_string(width) + " × " + std::to_string(height) +
                " 像素）：缩小到文字识别能处理的大小后字太小，无法识别。请把图片分成几段再检查。");
    const auto scaled = [&](Pix* pix) {
        PixPtr out(pixScale(pix, factor, factor));
        if (!out)
            outOfMemory();
        return out;
    };
    p.pix = scaled(p.pix.get());
    if (p.unstretched)
        p.unstretched = scaled(p.unstretched.get());
    p.factor *= static_cast<double>(pixGetWidth(p.pix.get())) / width;
    if (p.dpi > 0)
        p.dpi = std::max(1, static_cast<int>(static_cast<float>(p.dpi) * factor));
}

Prepared preprocess(const QImage& image, int dpi, const Preprocess& steps, bool largeTypeApart) {
    Prepared p;
    p.pix = greyPix(image);
    p.dpi = dpi;
    if (steps.invert || steps.rescale) {
        PixPtr binary = otsu(p.pix.get());
        if (steps.invert)
            p.inverted = invertIfReversed(p.pix.get(), binary.get());
        if (largeTypeApart)
            setLargeTypeApart(p, binary.get());
        if (steps.rescale)
            rescaleGlyphs(p, binary.get());
    }
    // The line model reads the unstretched picture unless a later step changes
    // the page's geometry or levels for both.
    if (steps.stretch)
        stretchLevels(p.pix.get(), p.inverted,
                      steps.binarise || steps.deskew ? nullptr : &p.unstretched);
    if (steps.binarise)
        p.pix = otsu(p.pix.get());
    if (steps.deskew) {
        PixPtr straight(pixFindSkewAndDeskew(p.pix.get(), 0, nullptr, nullptr));
        if (straight)
            p.pix = std::move(straight);
    }
    fitForLayout(p);
    return p;
}

// Tesseract's lines with their boxes, confidences and uncertain characters,
// into `page.lines`; lines without text (parts of pictures or rules) are left
// out. Returns the lines of each of Tesseract's blocks (indices into lines).
std::vector<std::vector<std::size_t>> readLines(tesseract::TessBaseAPI& api, Page& page) {
    std::vector<std::vector<std::size_t>> blocks;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it || it->Empty(tesseract::RIL_SYMBOL))
        return blocks;
    OcrLine* line = nullptr;
    do {
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            std::string text = cleanup::normaliseLine(
                cleanup::fold(utf8(TessText(it->GetUTF8Text(tesseract::RIL_TEXTLINE)))));
            if (text.empty()) {
                line = nullptr;
            } else {
                if (blocks.empty() || it->IsAtBeginningOf(tesseract::RIL_BLOCK) ||
                    page.lines.empty())
                    blocks.emplace_back();
                blocks.back().push_back(page.lines.size());
                line = &page.lines.emplace_back();
                line->box = boxOf(*it, tesseract::RIL_TEXTLINE);
                line->text = std::move(text);
                line->confidence =
                    std::clamp(it->Confidence(tesseract::RIL_TEXTLINE), 0.0f, 100.0f);
            }
        }
        if (line && it->Confidence(tesseract::RIL_SYMBOL) < uncertainBelow)
            line->uncertainSymbols.push_back(boxOf(*it, tesseract::RIL_SYMBOL));
    } while (it->Next(tesseract::RIL_SYMBOL));
    return blocks;
}

// Paragraphs: Tesseract's own paragraph finder splits Chinese text poorly, so a
// block's lines are split by the same geometric rule as a PDF's text layer
// (cleanup::paragraphStarts).
std::string textOfBlocks(const std::vector<OcrLine>& lines,
                         const std::vector<std::vector<std::size_t>>& blocks) {
    std::vector<std::vector<std::string>> paragraphs;
    for (const auto& block : blocks) {
        std::vector<cleanup::LineBox> boxes;
        for (const std::size_t i : block) {
            const Box& b = lines[i].box;
            boxes.push_back(
                {double(b.x), double(b.y), double(b.x + b.width), double(b.y + b.height)});
        }
        const std::vector<bool> starts = cleanup::paragraphStarts(boxes);
        for (std::size_t k = 0; k < block.size(); ++k) {
            if (starts[k])
                paragraphs.emplace_back();
            paragraphs.back().push_back(lines[block[k]].text);
        }
    }
    return cleanup::pageText(paragraphs);
}

} // namespace

namespace {

// One reading of a line: its text (cleaned up), its confidence, its uncertain
// characters, whether the line model read it, and other plausible readings it
// suggests itself (the line model's runners-up).
struct LineReading {
    std::string text;
    float confidence = 0;
    std::vector<Box> uncertain;
    bool fromLineModel = false;
    std::vector<std::string> others;
};

// Reads the line in `box` of `picture`, which `api` holds, again, as one line.
LineReading readLineAgain(tesseract::TessBaseAPI& api, const Box& box, Pix* picture) {
    // A little room around the line, as Tesseract's own line boxes are tight,
    // within the picture: Tesseract reads the rectangle it is given unclipped.
    const int pad = std::max(2, box.height / 8);
    const int left = std::max(box.x - pad, 0), top = std::max(box.y - pad, 0);
    const int right = std::min(box.x + box.width + pad, static_cast<int>(pixGetWidth(picture)));
    const int bottom = std::min(box.y + box.height + pad, static_cast<int>(pixGetHeight(picture)));
    LineReading r;
    if (right <= left || bottom <= top)
        return r;
    api.SetRectangle(left, top, right - left, bottom - top);
    if (api.Recognize(nullptr) != 0)
        return r;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it || it->Empty(tesseract::RIL_SYMBOL))
        return r;
    std::string raw;
    float confidence = 0;
    int lines = 0;
    do {
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
            raw += utf8(TessText(it->GetUTF8Text(tesseract::RIL_TEXTLINE)));
            confidence += std::clamp(it->Confidence(tesseract::RIL_TEXTLINE), 0.0f, 100.0f);
            ++lines;
        }
        if (it->Confidence(tesseract::RIL_SYMBOL) < uncertainBelow)
            r.uncertain.push_back(boxOf(*it, tesseract::RIL_SYMBOL));
    } while (it->Next(tesseract::RIL_SYMBOL));
    r.text = cleanup::normaliseLine(cleanup::fold(raw));
    r.confidence = lines > 0 ? confidence / static_cast<float>(lines) : 0;
    return r;
}

// A character the line model gave less than this probability is doubtful: the
// line with the runner-up in its place is another plausible reading, when the
// runner-up had at least `runnerUpFrom`. At most `mostRunnerUps` such readings
// per line.
constexpr float doubtfulBelow = 0.9f;
constexpr float runnerUpFrom = 0.02f;
constexpr std::size_t mostRunnerUps = 8;

// How far each line's box may grow sideways when the line model reads it: to
// the nearest box beside it on its band (overlapping it by half the lower one's
// height), so that a line Tesseract split in two, or the next column, is not
// read twice. (left limit, right limit) per line.
std::vector<std::pair<int, int>> sideLimits(const std::vector<OcrLine>& lines) {
    std::vector<std::pair<int, int>> limits;
    limits.reserve(lines.size());
    for (const OcrLine& line : lines) {
        const Box& a = line.box;
        int left = 0, right = std::numeric_limits<int>::max();
        for (const OcrLine& other : lines) {
            const Box& b = other.box;
            const int overlap = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
            if (&other == &line || overlap * 2 < std::min(a.height, b.height))
                continue;
            if (b.x + b.width <= a.x)
                left = std::max(left, b.x + b.width);
            else if (b.x >= a.x + a.width)
                right = std::min(right, b.x);
        }
        limits.emplace_back(left, right);
    }
    return limits;
}

// The line model's reading of the line in `box` of `pix`, grown sideways no
// further than `limits`.
LineReading readWithLineModel(LineModel& model, Pix* pix, const Box& box,
                              std::pair<int, int> limits) {
    const std::vector<ReadCharacter> characters = model.read(pix, box, limits.first, limits.second);
    LineReading r;
    r.fromLineModel = true;
    std::string raw;
    float sum = 0;
    for (const ReadCharacter& c : characters) {
        raw += c.text;
        sum += c.probability;
        if (c.probability * 100 < uncertainBelow)
            r.uncertain.push_back(Box{c.left, box.y, std::max(c.right - c.left, 1), box.height});
    }
    r.text = cleanup::normaliseLine(cleanup::fold(raw));
    r.confidence =
        characters.empty()
            ? 0.0f
            : std::clamp(100 * sum / static_cast<float>(characters.size()), 0.0f, 100.0f);
    for (std::size_t i = 0; i < characters.size() && r.others.size() < mostRunnerUps; ++i) {
        const ReadCharacter& c = characters[i];
        if (c.probability >= doubtfulBelow || c.runnerUp.empty() ||
            c.runnerUpProbability < runnerUpFrom)
            continue;
        std::string other;
        for (std::size_t j = 0; j < characters.size(); ++j)
            other += j == i ? c.runnerUp : characters[j].text;
        other = cleanup::normaliseLine(cleanup::fold(other));
        if (!other.empty() && other != r.text &&
            std::find(r.others.begin(), r.others.end(), other) == r.others.end())
            r.others.push_back(other);
    }
    return r;
}

// The reading of a line to keep: the line model's, which misreads far fewer
// characters than Tesseract's models, when it read the line and found text;
// otherwise the text most readings agree on, and among texts as many agree on,
// the earliest reading's (the first reading's, which found the layout).
// Confidences are not compared across models: on the artwork benchmark, taking
// the more confident of the fast and the standard reading lowered character
// accuracy (docs/benchmarks.md). A reading with no text is kept only
// when all are empty.
std::size_t chosenReading(const std::vector<LineReading>& readings) {
    for (std::size_t i = 0; i < readings.size(); ++i)
        if (readings[i].fromLineModel && !readings[i].text.empty())
            return i;
    std::size_t best = 0;
    int bestVotes = -1;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        if (readings[i].text.empty())
            continue;
        int votes = 0;
        for (const LineReading& other : readings)
            votes += other.text == readings[i].text ? 1 : 0;
        if (votes > bestVotes) {
            best = i;
            bestVotes = votes;
        }
    }
    return best;
}

// The lines Tesseract's layout analysis finds on the picture `api` holds, with
// their boxes but no text yet, into `page.lines`; the lines of each text block
// (indices into lines), as readLines returns them.
std::vector<std::vector<std::size_t>> layoutLines(tesseract::TessBaseAPI& api, Page& page) {
    std::vector<std::vector<std::size_t>> blocks;
    std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout());
    if (!it || it->Empty(tesseract::RIL_TEXTLINE))
        return blocks;
    bool newBlock = true;
    do {
        if (it->IsAtBeginningOf(tesseract::RIL_BLOCK))
            newBlock = true;
        if (!PTIsTextType(it->BlockType()))
            continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
            continue;
        if (newBlock || blocks.empty())
            blocks.emplace_back();
        newBlock = false;
        blocks.back().push_back(page.lines.size());
        page.lines.emplace_back().box = Box{std::max(left, 0), std::max(top, 0),
                                            std::max(right - left, 0), std::max(bottom - top, 0)};
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return blocks;
}

// The lines of `page` read by every reading (the first's readings of them are
// in `firstReadings`, or in the lines themselves when empty), each line then
// given its chosen reading and the differing ones as alternatives.
void readAgain(const Prepared& prepared, const Readings& readings, Engines& engines,
               tesseract::TessBaseAPI& first, std::vector<LineReading> firstReadings, Page& page) {
    std::vector<std::vector<LineReading>> perLine(page.lines.size());
    for (std::size_t l = 0; l < page.lines.size(); ++l) {
        if (firstReadings.empty())
            perLine[l].push_back({page.lines[l].text,
                                  page.lines[l].confidence,
                                  page.lines[l].uncertainSymbols,
                                  false,
                                  {}});
        else
            perLine[l].push_back(std::move(firstReadings[l]));
    }
    bool readAny = !firstReadings.empty();
    // The engines that have read the page: each reads it once.
    std::vector<const tesseract::TessBaseAPI*> used{&first};
    bool linesUsed = readings.readings.front().model == Model::Lines;
    for (std::size_t r = 1; r < readings.readings.size(); ++r) {
        const Reading& reading = readings.readings[r];
        if (reading.model == Model::Lines) {
            if (linesUsed)
                continue;
            linesUsed = true;
            LineModel* model = engines.lines();
            const auto limits = sideLimits(page.lines);
            for (std::size_t l = 0; l < page.lines.size(); ++l) {
                if (perLine[l].front().confidence >= readings.againBelow)
                    continue;
                perLine[l].push_back(
                    readWithLineModel(*model, prepared.forLines(), page.lines[l].box, limits[l]));
                readAny = true;
            }
            continue;
        }
        tesseract::TessBaseAPI& api = engines.tesseract(reading);
        // A standard model replaced by the fast one reads as the fast one did.
        if (std::find(used.begin(), used.end(), &api) != used.end())
            continue;
        used.push_back(&api);
        api.SetImage(prepared.pix.get());
        api.SetSourceResolution(prepared.dpi > 0 ? prepared.dpi : 300);
        api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
        for (std::size_t l = 0; l < page.lines.size(); ++l) {
            if (perLine[l].front().confidence >= readings.againBelow)
                continue;
            perLine[l].push_back(readLineAgain(api, page.lines[l].box, prepared.pix.get()));
            readAny = true;
        }
        api.SetPageSegMode(tesseract::PSM_AUTO);
        api.Clear();
    }
    if (!readAny)
        return;
    for (std::size_t l = 0; l < page.lines.size(); ++l) {
        const std::vector<LineReading>& all = perLine[l];
        const std::size_t chosen = chosenReading(all);
        OcrLine& line = page.lines[l];
        line.text = all[chosen].text;
        line.confidence = all[chosen].confidence;
        line.uncertainSymbols = all[chosen].uncertain;
        line.alternatives.clear();
        const auto add = [&](const std::string& text) {
            if (!text.empty() && text != line.text &&
                std::find(line.alternatives.begin(), line.alternatives.end(), text) ==
                    line.alternatives.end())
                line.alternatives.push_back(text);
        };
        for (const LineReading& other : all) {
            add(other.text);
            for (const std::string& more : other.others)
                add(more);
        }
    }
}

using Blocks = std::vector<std::vector<std::size_t>>;

// `box` (in whole's pixels) in the prepared page's pixels.
Box toPrepared(const Prepared& p, const Box& box) {
    const auto at = [&](int v) { return static_cast<int>(v * p.factor + 0.5); };
    return Box{at(box.x), at(box.y), std::max(at(box.width), 1), std::max(at(box.height), 1)};
}

// A line turned by less than this (in radians, about half a degree) is read as
// it stands; the line model reads a line turned further, as on a photograph of
// a pack, badly: it reads each column of the line's picture in turn.
constexpr double leastTurn = 0.009;

// Nor is a line that its slant moves by less than this share of its
// characters' height: the line model reads it well as it stands, and the slope
// of a short line is not known well enough to turn it by.
constexpr double leastDrift = 0.2;

// The slope of the line of type in `box` of the ink `binary` (in radians,
// positive when it runs down to the right): the angle, within 7 degrees either
// way, at which the rows of its ink line up best (Leptonica's sweep of the
// angles, on a copy reduced to a line about 48 pixels high). 0 when no
// angle stands out (Leptonica's confidence under 1; a single line of type
// gives less than the pages Leptonica's own threshold of 3 is made for).
double slopeOf(Pix* binary, const Box& box) {
    const LeptBoxPtr region(boxCreate(box.x, box.y, box.width, box.height));
    if (!region)
        outOfMemory();
    PixPtr clipped(pixClipRectangle(binary, region.get(), nullptr));
    if (!clipped)
        return 0;
    const int reduction = std::clamp(box.height / 48, 1, 8);
    const int sweepReduction = reduction >= 8 ? 8 : reduction >= 4 ? 4 : reduction >= 2 ? 2 : 1;
    l_float32 degrees = 0, confidence = 0;
    if (pixFindSkewSweepAndSearch(clipped.get(), &degrees, &confidence, sweepReduction,
                                  std::max(sweepReduction / 2, 1), 7.0f, 1.0f, 0.01f) != 0 ||
        confidence < 1)
        return 0;
    // Leptonica's angle is the one that turns the ink level, clockwise positive.
    return -static_cast<double>(degrees) * std::numbers::pi / 180;
}

// The line model's reading of `box` of the page as it came, exactly that box;
// a line that runs at a slant is first turned level.
LineReading readApart(const Prepared& p, LineModel& model, const Box& box) {
    const double slope = slopeOf(p.binary.get(), box);
    // How far the slant moves the line from one end to the other, against the
    // height of its characters (the box's height less that).
    const double drift = std::abs(slope) * box.width;
    if (std::abs(slope) < leastTurn || drift < leastDrift * (box.height - drift)) {
        LineReading r = readWithLineModel(model, p.whole.get(), box, {box.x, box.x + box.width});
        for (Box& character : r.uncertain)
            character = toPrepared(p, character);
        return r;
    }
    // The line with a little room around it (its box holds the slant already),
    // turned about its middle, and the box of its ink there.
    const int width = static_cast<int>(pixGetWidth(p.whole.get()));
    const int height = static_cast<int>(pixGetHeight(p.whole.get()));
    const int margin = std::max(box.height / 8, 2);
    const int left = std::max(box.x - margin, 0), top = std::max(box.y - margin, 0);
    const LeptBoxPtr region(boxCreate(left, top, std::min(box.x + box.width + margin, width) - left,
                                      std::min(box.y + box.height + margin, height) - top));
    if (!region)
        outOfMemory();
    PixPtr clipped(pixClipRectangle(p.whole.get(), region.get(), nullptr));
    if (!clipped)
        outOfMemory();
    // Leptonica turns clockwise for a positive angle; the line runs down to the
    // right for a positive slope, so it is turned back the other way.
    PixPtr level(pixRotate(clipped.get(), static_cast<float>(-slope), L_ROTATE_AREA_MAP,
                           L_BRING_IN_WHITE, 0, 0));
    if (!level)
        outOfMemory();
    PixPtr ink = evenInk(level.get());
    BOX* found = nullptr;
    if (pixClipToForeground(ink.get(), nullptr, &found) != 0 || !found)
        return {};
    const LeptBoxPtr bounds(found);
    l_int32 x = 0, y = 0, w = 0, h = 0;
    boxGetGeometry(bounds.get(), &x, &y, &w, &h);
    LineReading r = readWithLineModel(model, level.get(), Box{x, y, w, h}, {x, x + w});
    // Where the characters stand on the level line, as near as the page's box
    // allows.
    for (Box& character : r.uncertain)
        character = toPrepared(p, Box{std::clamp(character.x + left, box.x, box.x + box.width - 1),
                                      box.y, character.width, box.height});
    return r;
}

// Adds `reading` of the line in `box` (whole's pixels) to the page, in the block
// `block` (an index into `blocks`) when it is given, else in a block of its
// own placed in reading order: before the first block that begins below it.
// Returns the index of its block.
std::size_t addLine(const Prepared& p, const Box& box, LineReading reading, Page& page,
                    Blocks& blocks, std::optional<std::size_t> block) {
    OcrLine& line = page.lines.emplace_back();
    line.box = toPrepared(p, box);
    line.text = std::move(reading.text);
    line.confidence = reading.confidence;
    line.uncertainSymbols = std::move(reading.uncertain);
    for (std::string& other : reading.others)
        if (other != line.text)
            line.alternatives.push_back(std::move(other));
    const std::size_t index = page.lines.size() - 1;
    if (block) {
        blocks[*block].push_back(index);
        return *block;
    }
    const auto at = std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) {
        return !b.empty() && page.lines[b.front()].box.y > line.box.y;
    });
    const auto inserted = blocks.insert(at, std::vector<std::size_t>{index});
    return static_cast<std::size_t>(inserted - blocks.begin());
}

// Whether `next` goes on the paragraph of large type that `previous` ends: just
// below it, of about its size, and beside it.
bool continues(const Box& previous, const Box& next) {
    const int gap = next.y - (previous.y + previous.height);
    const int shorter = std::min(previous.height, next.height);
    const int taller = std::max(previous.height, next.height);
    return gap >= -shorter / 4 && gap < shorter && taller * 2 < shorter * 3 &&
           next.x < previous.x + previous.width && previous.x < next.x + next.width;
}

// Reads the lines of large type, set apart before the layout, where they are:
// a line that continues a paragraph (a column) goes on in its block.
void readLargeType(const Prepared& p, LineModel& model, Page& page, Blocks& blocks) {
    // The paragraphs so far: their last line's box and their first line.
    struct Paragraph {
        Box last;
        std::size_t first;
    };
    std::vector<Paragraph> paragraphs;
    for (const Box& box : p.large) {
        LineReading reading = readApart(p, model, box);
        if (reading.text.empty())
            continue; // still ink no line covers: readUncovered looks at it again
        auto on = std::find_if(paragraphs.begin(), paragraphs.end(),
                               [&](const Paragraph& q) { return continues(q.last, box); });
        std::optional<std::size_t> block;
        if (on != paragraphs.end())
            block = static_cast<std::size_t>(
                std::find_if(blocks.begin(), blocks.end(),
                             [&](const auto& b) { return !b.empty() && b.front() == on->first; }) -
                blocks.begin());
        const std::size_t at = addLine(p, box, std::move(reading), page, blocks, block);
        if (on != paragraphs.end())
            on->last = box;
        else
            paragraphs.push_back({box, blocks[at].front()});
    }
}

// The ink no line read covers is read again, each line of it that the ink
// shows at its own scale, as a block of its own; what still gives no text is
// the page's unread part (Page::unread). Lines Tesseract's layout dropped
// (faint, at the page's edge, under a headline) come back this way.
void readUncovered(const Prepared& p, LineModel& model, Page& page, Blocks& blocks) {
    std::vector<Box> read;
    const double f = 1 / p.factor; // the prepared page's pixels to whole's
    for (const OcrLine& line : page.lines) {
        if (line.text.empty())
            continue;
        const int pad = std::max(2, line.box.height / 4);
        read.push_back(Box{static_cast<int>(line.box.x * f) - pad,
                           static_cast<int>(line.box.y * f) - pad,
                           static_cast<int>(line.box.width * f) + 2 * pad,
                           static_cast<int>(line.box.height * f) + 2 * pad});
    }
    const int width = static_cast<int>(pixGetWidth(p.binary.get()));
    const int height = static_cast<int>(pixGetHeight(p.binary.get()));
    PixPtr uncovered(pixCreate(width, height, 1));
    if (!uncovered)
        outOfMemory();
    bool any = false;
    for (const Box& part : p.ink) {
        if (std::any_of(read.begin(), read.end(), [&](const Box& r) { return overlaps(part, r); }))
            continue;
        pixRasterop(uncovered.get(), part.x, part.y, part.width, part.height, PIX_SRC,
                    p.binary.get(), part.x, part.y);
        any = true;
    }
    if (!any)
        return;
    // A part's box may hold ink of the lines read (a long stroke beside them).
    for (const Box& r : read) {
        const LeptBoxPtr box(boxCreate(r.x, r.y, r.width, r.height));
        if (!box)
            outOfMemory();
        pixClearInRect(uncovered.get(), box.get());
    }
    for (const Box& box : inkLines(uncovered.get(), smallestUnreadType)) {
        // Narrower than half its height: a sliver at the sheet's edge, a bar;
        // not even one square character.
        if (box.width * 2 < box.height)
            continue;
        LineReading reading = readApart(p, model, box);
        if (reading.text.empty())
            page.unread.push_back(toPrepared(p, box));
        else
            addLine(p, box, std::move(reading), page, blocks, std::nullopt);
    }
}

} // namespace

Page recognise(const QImage& image, int dpi, bool wantImage, const Recognition& how) {
    const Readings readings = available(how.readings, how.engines);
    // Large type and the ink left unread are read by the line model alone.
    LineModel* apart =
        readings.readings.front().model == Model::Lines ? how.engines.lines() : nullptr;
    const Prepared prepared = preprocess(image, dpi, how.steps, apart != nullptr);
    const Reading firstReading = readings.readings.empty() ? Reading{} : readings.readings.front();
    const bool linesFirst = firstReading.model == Model::Lines;
    // The line model reads lines only: the fast model finds them.
    tesseract::TessBaseAPI& api = how.engines.tesseract(
        linesFirst ? Reading{Model::Fast, tesseract::OEM_LSTM_ONLY} : firstReading);
    api.SetImage(prepared.pix.get());
    api.SetSourceResolution(prepared.dpi > 0 ? prepared.dpi : 300);
    Page page;
    page.source = PageSource::Ocr;
    std::vector<std::vector<std::size_t>> blocks;
    std::vector<LineReading> firstReadings;
    if (linesFirst) {
        blocks = layoutLines(api, page);
        api.Clear();
        LineModel& model = *how.engines.lines();
        const auto limits = sideLimits(page.lines);
        for (std::size_t l = 0; l < page.lines.size(); ++l)
            firstReadings.push_back(
                readWithLineModel(model, prepared.forLines(), page.lines[l].box, limits[l]));
    } else {
        if (api.Recognize(nullptr) != 0)
            throw Error(ErrorCode::Damaged, "文字识别失败，图片可能已损坏。");
        blocks = readLines(api, page);
        page.meanConfidence =
            page.lines.empty() ? 0.0f
                               : std::clamp(static_cast<float>(api.MeanTextConf()), 0.0f, 100.0f);
        api.Clear();
    }
    if (readings.readings.size() > 1 || linesFirst)
        readAgain(prepared, readings, how.engines, api, std::move(firstReadings), page);
    if (apart && prepared.whole) {
        readLargeType(prepared, *apart, page, blocks);
        readUncovered(prepared, *apart, page, blocks);
    }
    disputeOverlaps(page);
    if (linesFirst && !page.lines.empty()) {
        float sum = 0;
        for (const OcrLine& line : page.lines)
            sum += line.confidence;
        page.meanConfidence = sum / static_cast<float>(page.lines.size());
    }
    // A line whose chosen reading is empty is left out of the text and the view.
    page.text = textOfBlocks(page.lines, blocks);
    std::erase_if(page.lines, [](const OcrLine& line) { return line.text.empty(); });
    if (page.text.empty())
        page.meanConfidence = 0;
    if (wantImage) {
        // The page as it was recognised; with its large type, when that was set
        // apart, as it came at the prepared page's size, its levels stretched
        // as the rest of the page's were.
        PixPtr shown;
        if (prepared.large.empty()) {
            shown.reset(pixClone(prepared.pix.get()));
        } else {
            shown.reset(pixScaleToSize(prepared.whole.get(), pixGetWidth(prepared.pix.get()),
                                       pixGetHeight(prepared.pix.get())));
            if (shown && how.steps.stretch)
                stretchLevels(shown.get(), prepared.inverted, nullptr);
        }
        if (!shown)
            outOfMemory();
        page.image = toGreyImage(shown.get());
    }
    return page;
}

Readings readingsFromEnvironment() {
    const char* value = std::getenv("QUILLORA_OCR_READINGS");
    if (!value || !*value)
        return {};
    std::string_view v(value);
    Readings r;
    r.readings.clear();
    if (const auto at = v.find('@'); at != std::string_view::npos) {
        r.againBelow = std::strtof(std::string(v.substr(at + 1)).c_str(), nullptr);
        v = v.substr(0, at);
    }
    while (!v.empty()) {
        const auto plus = v.find('+');
        const std::string_view name = v.substr(0, plus);
        if (name == "fast")
            r.readings.push_back({Model::Fast, tesseract::OEM_LSTM_ONLY});
        else if (name == "lines")
            r.readings.push_back({Model::Lines, tesseract::OEM_LSTM_ONLY});
        else if (name == "standard-legacy")
            r.readings.push_back({Model::Standard, tesseract::OEM_TESSERACT_LSTM_COMBINED});
        else if (name == "legacy")
            r.readings.push_back({Model::Standard, tesseract::OEM_TESSERACT_ONLY});
        else
            r.readings.push_back({Model::Standard, tesseract::OEM_LSTM_ONLY});
        v = plus == std::string_view::npos ? std::string_view() : v.substr(plus + 1);
    }
    if (r.readings.empty())
        r.readings.push_back({});
    return r;
}

} // namespace quillora::extract::helper
