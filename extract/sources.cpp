// The helper's readers of PDF files and pictures (see sources.h).

#include "extract/sources.h"

#include "extract/cleanup.h"
#include "extract/lept.h"
#include "extract/reply.h"
#include "sys/error.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>
#include <poppler-qt6.h>
#include <vector>

namespace quillora::extract::helper {

namespace {

// Pages are rendered for OCR at this resolution.
constexpr double ocrDpi = 300;
// And at this one to see whether their text layer covers the visible text.
constexpr double coverDpi = 100;
// Rendered pages have at most this many pixels: an A3 sheet at 300 dpi has 17
// million; posters are rendered at a lower resolution to fit, instead of
// failing on the memory limit.
constexpr double maxPixels = 60e6;

// `dpi`, or less for a page that would have more than maxPixels at it.
double fittedDpi(const Poppler::Page& page, double dpi) {
    const QSizeF size = page.pageSizeF(); // points
    const double pixels = size.width() / 72 * dpi * size.height() / 72 * dpi;
    return pixels > maxPixels ? dpi * std::sqrt(maxPixels / pixels) : dpi;
}

struct Line {
    std::string text;
    cleanup::LineBox box;
};

// The words of a page's text layer put together into lines (poppler links the
// words of one line through nextWord()).
std::vector<Line> textLines(const std::vector<std::unique_ptr<Poppler::TextBox>>& words) {
    std::vector<Line> lines;
    const Poppler::TextBox* previous = nullptr;
    for (const auto& word : words) {
        const QRectF r = word->boundingBox();
        if (!previous || previous->nextWord() != word.get()) {
            lines.push_back(Line{{}, {r.left(), r.top(), r.right(), r.bottom()}});
        } else {
            auto& b = lines.back().box;
            b.left = std::min(b.left, r.left());
            b.top = std::min(b.top, r.top());
            b.right = std::max(b.right, r.right());
            b.bottom = std::max(b.bottom, r.bottom());
        }
        Line& line = lines.back();
        line.text += word->text().toStdString();
        if (word->hasSpaceAfter())
            line.text += ' ';
        previous = word.get();
    }
    return lines;
}

// Whether the page's text layer covers its visible text. The page is rendered
// at 100 dpi, the boxes of the text layer's words are painted over, and what
// dark marks remain are counted: connected components between a quarter and
// three times the text layer's median word height (glyphs, or the strokes of
// one), no wider than four such heights. More than 12 of them, and more than one
// for every four text-layer characters, mean visible text the layer does not
// hold (outlined or pictured text beside real text): the page is recognised by
// OCR instead. Rules, frames and pictures make few components of that size.
bool textLayerCovers(const Poppler::Page& page,
                     const std::vector<std::unique_ptr<Poppler::TextBox>>& words) {
    const double dpi = fittedDpi(page, coverDpi);
    QImage image = page.renderToImage(dpi, dpi);
    if (image.isNull())
        return true; // nothing to compare with: trust the text layer
    const double scale = dpi / 72.0;
    std::vector<double> heights;
    std::size_t characters = 0;
    {
        QPainter painter(&image);
        for (const auto& word : words) {
            const QRectF r = word->boundingBox();
            heights.push_back(r.height() * scale);
            characters += static_cast<std::size_t>(word->text().size());
            const double pad = 1 + r.height() * scale * 0.15;
            painter.fillRect(QRectF(r.left() * scale - pad, r.top() * scale - pad,
                                    r.width() * scale + 2 * pad, r.height() * scale + 2 * pad),
                             Qt::white);
        }
    }
    if (heights.empty())
        return false;
    std::nth_element(heights.begin(), heights.begin() + static_cast<long>(heights.size() / 2),
                     heights.end());
    const double wordHeight = std::max(heights[heights.size() / 2], 4.0);

    PixPtr grey = greyPix(image);
    PixPtr binary(pixThresholdToBinary(grey.get(), 160));
    if (!binary)
        throw std::bad_alloc();
    BoxaPtr components(pixConnComp(binary.get(), nullptr, 8));
    if (!components)
        throw std::bad_alloc();
    std::size_t glyphs = 0;
    const int n = boxaGetCount(components.get());
    for (int i = 0; i < n; ++i) {
        l_int32 x, y, w, h;
        if (boxaGetBoxGeometry(components.get(), i, &x, &y, &w, &h) != 0)
            continue;
        if (h >= wordHeight * 0.25 && h <= wordHeight * 3 && w <= wordHeight * 4)
            ++glyphs;
    }
    return glyphs <= 12 || glyphs * 4 <= characters;
}

std::string pageTextFromLayer(const std::vector<std::unique_ptr<Poppler::TextBox>>& words) {
    const std::vector<Line> lines = textLines(words);
    std::vector<cleanup::LineBox> boxes;
    boxes.reserve(lines.size());
    for (const Line& line : lines)
        boxes.push_back(line.box);
    const std::vector<bool> starts = cleanup::paragraphStarts(boxes);
    std::vector<std::vector<std::string>> paragraphs;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (starts[i] || paragraphs.empty())
            paragraphs.emplace_back();
        paragraphs.back().push_back(lines[i].text);
    }
    return cleanup::pageText(paragraphs);
}

} // namespace

Extraction readPdf(const std::string& path, const std::string& name, bool wantImages,
                   const Preprocess& steps, const ProgressSink& progress) {
    std::unique_ptr<Poppler::Document> document =
        Poppler::Document::load(QString::fromStdString(path));
    if (!document)
        throw Error(ErrorCode::Damaged,
                    "PDF 文件" + name + "已损坏或不是有效的 PDF 文件，无法读取。");
    if (document->isLocked())
        throw Error(ErrorCode::Encrypted,
                    "PDF 文件" + name + "已加密，需要密码才能打开，无法提取文字。");
    const int pages = document->numPages();
    if (pages <= 0)
        throw Error(ErrorCode::Damaged, "PDF 文件" + name + "已损坏（没有可读的页面），无法读取。");
    if (pages > detail::maxPages)
        throw Error(ErrorCode::Unsupported, "PDF 文件" + name + "的页数过多（" +
                                                std::to_string(pages) + " 页），无法提取文字。");
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);

    Extraction extraction;
    extraction.kind = FileKind::Pdf;
    for (int i = 0; i < pages; ++i) {
        progress(i + 1, pages);
        const std::unique_ptr<Poppler::Page> page = document->page(i);
        if (!page)
            throw Error(ErrorCode::Damaged, "PDF 文件" + name + "的第 " + std::to_string(i + 1) +
                                                " 页已损坏，无法读取。");
        const auto words = page->textList();
        if (!words.empty() && textLayerCovers(*page, words)) {
            Page result;
            result.source = PageSource::TextLayer;
            result.text = pageTextFromLayer(words);
            if (!result.text.empty()) {
                extraction.pages.push_back(std::move(result));
                continue;
            }
        }
        const double dpi = fittedDpi(*page, ocrDpi);
        const QImage image = page->renderToImage(dpi, dpi);
        if (image.isNull())
            throw Error(ErrorCode::Damaged, "PDF 文件" + name + "的第 " + std::to_string(i + 1) +
                                                " 页无法显示（页面已损坏或过大）。");
        extraction.pages.push_back(
            recognise(image, static_cast<int>(dpi + 0.5), wantImages, steps));
    }
    return extraction;
}

Extraction readImage(QIODevice& device, const std::string& name, bool wantImages,
                     const Preprocess& steps, const ProgressSink& progress) {
    progress(1, 1);
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true); // photos taken on their side
    // Qt refuses pictures that would take more memory than this (in MiB).
    QImageReader::setAllocationLimit(512);
    QImage image;
    if (!reader.canRead() || !reader.read(&image) || image.isNull())
        throw Error(ErrorCode::Damaged,
                    "图片" + name + "无法读取：文件已损坏、不完整，或图片过大。");
    const double pixels = static_cast<double>(image.width()) * image.height();
    if (pixels > maxPixels) {
        const double f = std::sqrt(maxPixels / pixels);
        image =
            image.scaled(static_cast<int>(image.width() * f), static_cast<int>(image.height() * f),
                         Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (image.isNull())
            throw std::bad_alloc();
    }
    // Resolution recorded in the file, when it is plausible.
    int dpi = static_cast<int>(image.dotsPerMeterX() * 0.0254 + 0.5);
    if (dpi < 70 || dpi > 1200)
        dpi = 0;
    Extraction extraction;
    extraction.kind = FileKind::Image;
    extraction.pages.push_back(recognise(image, dpi, wantImages, steps));
    return extraction;
}

} // namespace quillora::extract::helper
