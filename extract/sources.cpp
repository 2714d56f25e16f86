// The helper's readers of PDF files and pictures (see sources.h).

#include "extract/sources.h"

#include "extract/cleanup.h"
#include "extract/lept.h"
#include "extract/page_cache.h"
#include "extract/reply.h"
#include "extract/truncation.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/handles.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <poppler-qt6.h>
#include <vector>

namespace quillora::extract::helper {

namespace {

// GIFs of more frames than this are animations (see readImage).
constexpr int maxGifFrames = 30;
// More marks of glyph size than this outside the text layer's visible words
// are text the layer lacks (see coverOf).
constexpr int maxStrayGlyphs = 6;
// Pages are rendered for OCR at this resolution.
constexpr double ocrDpi = 300;
// And at this one to see whether their text layer covers the visible text.
constexpr double coverDpi = 100;
// Rendered pages have at most this many pixels: an A3 sheet at 300 dpi has 17
// million; posters are rendered at a lower resolution to fit, instead of
// failing on the memory limit.
constexpr double maxPixels = 60e6;
// A picture narrower than this in either direction holds no line of text: the
// smallest type read (5 pt at 150 dpi) is about 10 pixels high.
constexpr int smallestTextSide = 8;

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
std::vector<Line> textLines(const std::vector<const Poppler::TextBox*>& words) {
    std::vector<Line> lines;
    const Poppler::TextBox* previous = nullptr;
    for (const Poppler::TextBox* word : words) {
        const QRectF r = word->boundingBox();
        if (!previous || previous->nextWord() != word) {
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
        previous = word;
    }
    return lines;
}

using Words = std::vector<std::unique_ptr<Poppler::TextBox>>;

// What a page's text layer covers of what the page shows.
struct Cover {
    std::vector<const Poppler::TextBox*> visible; // words drawn where the layer says
    bool picturedText = false;                    // glyph-like marks outside the visible words
};

QRectF pixelBox(const QRectF& points, double scale, double pad) {
    return QRectF(points.left() * scale - pad, points.top() * scale - pad,
                  points.width() * scale + 2 * pad, points.height() * scale + 2 * pad);
}

// Whether any pixel differs between the two renders within `box`.
bool differs(const QImage& a, const QImage& b, const QRect& box) {
    const QRect r = box.intersected(a.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            if (pa[x] != pb[x])
                return true;
    }
    return false;
}

// The page is rendered at 100 dpi twice, with and without anti-aliased text:
// only glyphs that are drawn as text differ between the two. Words of the text
// layer without a difference in their box are not drawn (invisible text, as
// OCR software lays over scans, or text covered by a picture) and are not
// trusted: the picture under them is what the reader sees. The visible words'
// boxes are then painted over, and the dark marks that remain are counted:
// connected components between a quarter and three times the median word
// height (glyphs, or the strokes of one), no wider than four such heights. More
// than a few are text the layer does not hold (pictured or outlined), wherever
// it stands on the page and however long the layer is. Rules, frames and
// pictures make few components of that size.
Cover coverOf(Poppler::Document& document, const Poppler::Page& page, const Words& words) {
    Cover cover;
    const double dpi = fittedDpi(page, coverDpi);
    QImage image = page.renderToImage(dpi, dpi);
    document.setRenderHint(Poppler::Document::TextAntialiasing, false);
    const QImage sharp = page.renderToImage(dpi, dpi);
    document.setRenderHint(Poppler::Document::TextAntialiasing, true);
    if (image.isNull() || sharp.isNull() || image.size() != sharp.size()) {
        for (const auto& word : words) // nothing to compare with: trust the layer
            cover.visible.push_back(word.get());
        return cover;
    }
    image = image.convertToFormat(QImage::Format_RGB32);
    const QImage plain = sharp.convertToFormat(QImage::Format_RGB32);
    const double scale = dpi / 72.0;
    std::vector<double> heights;
    for (const auto& word : words)
        if (differs(image, plain, pixelBox(word->boundingBox(), scale, 1).toAlignedRect())) {
            cover.visible.push_back(word.get());
            heights.push_back(word->boundingBox().height() * scale);
        }
    if (cover.visible.empty())
        return cover;
    {
        QPainter painter(&image);
        for (const Poppler::TextBox* word : cover.visible) {
            const QRectF r = word->boundingBox();
            painter.fillRect(pixelBox(r, scale, 1 + r.height() * scale * 0.15), Qt::white);
        }
    }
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
    int glyphs = 0;
    const int n = boxaGetCount(components.get());
    for (int i = 0; i < n; ++i) {
        l_int32 x, y, w, h;
        if (boxaGetBoxGeometry(components.get(), i, &x, &y, &w, &h) != 0)
            continue;
        if (h >= wordHeight * 0.25 && h <= wordHeight * 3 && w <= wordHeight * 4)
            ++glyphs;
    }
    cover.picturedText = glyphs > maxStrayGlyphs;
    return cover;
}

// For tests: every picture recognised (not taken from the cache) adds a line
// to the file that QUILLORA_EXTRACT_RECOGNITION_LOG names, when it is set.
void noteRecognition() {
    const char* const log = std::getenv("QUILLORA_EXTRACT_RECOGNITION_LOG");
    if (!log || !*log)
        return;
    const sys::UniqueFd fd(::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (fd)
        sys::writeAll(fd.get(), "recognised\n");
}

// A picture recognised, or the page of an identical picture recognised before
// in this helper (PageCache). The recognition settings are the helper's own,
// the same for its whole life.
Page recogniseOnce(const QImage& image, int dpi, bool wantImages, const Recognition& how) {
    if (std::min(image.width(), image.height()) < smallestTextSide) {
        Page empty;
        empty.source = PageSource::Ocr;
        return empty;
    }
    static PageCache cache;
    if (const Page* known = cache.find(image, dpi, wantImages))
        return *known;
    Page page = recognise(image, dpi, wantImages, how);
    noteRecognition();
    cache.add(image, dpi, wantImages, page);
    return page;
}

// A decoded picture (a page or frame of an image file, `name` in messages)
// recognised: brought within maxPixels first, at the resolution its file
// records when plausible. A picture too small or too narrow to hold a line of
// the smallest type is said to be so.
Page recognisePicture(QImage image, const std::string& name, bool wantImages,
                      const Recognition& how) {
    const double pixels = static_cast<double>(image.width()) * image.height();
    if (pixels > maxPixels) {
        const double f = std::sqrt(maxPixels / pixels);
        image =
            image.scaled(static_cast<int>(image.width() * f), static_cast<int>(image.height() * f),
                         Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (image.isNull())
            throw std::bad_alloc();
    }
    if (std::min(image.width(), image.height()) < smallestTextSide)
        throw Error(ErrorCode::NoText, "图片太小或太窄，没有可识别的文字：" + name + "（" +
                                           std::to_string(image.width()) + "×" +
                                           std::to_string(image.height()) + " 像素）。");
    int dpi = static_cast<int>(image.dotsPerMeterX() * 0.0254 + 0.5);
    if (dpi < 70 || dpi > 1200)
        dpi = 0;
    return recogniseOnce(image, dpi, wantImages, how);
}

std::string pageTextFromLayer(const std::vector<const Poppler::TextBox*>& words) {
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

// One PDF page: its visible text layer, the pictured text beside it recognised
// (the visible words painted out first), or the whole page recognised when no
// text is visibly drawn as text.
Page readPage(Poppler::Document& document, const Poppler::Page& page, int number,
              const std::string& name, bool wantImages, const Recognition& how) {
    const Words words = page.textList();
    const Cover cover = words.empty() ? Cover{} : coverOf(document, page, words);
    Page layer;
    layer.source = PageSource::TextLayer;
    layer.text = pageTextFromLayer(cover.visible);
    if (!layer.text.empty() && !cover.picturedText)
        return layer;
    const double dpi = fittedDpi(page, ocrDpi);
    QImage image = page.renderToImage(dpi, dpi);
    if (image.isNull())
        throw Error(ErrorCode::Damaged, "PDF 文件" + name + "的第 " + std::to_string(number) +
                                            " 页无法显示（页面已损坏或过大）。");
    if (layer.text.empty())
        return recogniseOnce(image, static_cast<int>(dpi + 0.5), wantImages, how);
    const double scale = dpi / 72.0;
    {
        QPainter painter(&image);
        for (const Poppler::TextBox* word : cover.visible) {
            const QRectF r = word->boundingBox();
            painter.fillRect(pixelBox(r, scale, 1 + r.height() * scale * 0.15), Qt::white);
        }
    }
    Page mixed = recogniseOnce(image, static_cast<int>(dpi + 0.5), wantImages, how);
    mixed.source = PageSource::Mixed;
    if (mixed.text.empty())
        mixed.text = layer.text;
    else {
        // The pictured text first when it starts above the text layer.
        const double layerTop = cover.visible.front()->boundingBox().top() * scale;
        const bool picturedFirst = !mixed.lines.empty() && mixed.lines.front().box.y < layerTop;
        mixed.text =
            picturedFirst ? mixed.text + "\n" + layer.text : layer.text + "\n" + mixed.text;
    }
    return mixed;
}

} // namespace

Extraction readPdf(const std::string& path, const std::string& name, bool wantImages,
                   const Recognition& how, const ProgressSink& progress) {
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
        extraction.pages.push_back(readPage(*document, *page, i + 1, name, wantImages, how));
    }
    return extraction;
}

Extraction readImage(const QByteArray& bytes, const std::string& name, bool wantImages,
                     const Recognition& how, const ProgressSink& progress) {
    const auto damaged = [&] {
        return Error(ErrorCode::Damaged,
                     "图片" + name + "无法读取：文件已损坏、不完整，或图片过大。");
    };
    if (cutShort(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
        throw damaged();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true); // photos taken on their side
    // Qt refuses pictures that would take more memory than this (in MiB).
    QImageReader::setAllocationLimit(512);
    if (!reader.canRead())
        throw damaged();
    // Every page of a TIFF (a scanner's front and back) and every frame of a GIF
    // is read, as the pages of a PDF are. A GIF of many frames is an animation,
    // not a label's pages: its frames mostly repeat one another and each repeat
    // would count its words again, so it is refused rather than read in part.
    const int pages = std::max(reader.imageCount(), 1);
    if (reader.format() == "gif" && pages > maxGifFrames)
        throw Error(ErrorCode::Unsupported, "图片" + name + "是有 " + std::to_string(pages) +
                                                " 帧的动画，无法逐帧提取文字（最多 " +
                                                std::to_string(maxGifFrames) +
                                                " 帧）。请把要检查的画面另存为单独的图片。");
    if (pages > detail::maxPages)
        throw Error(ErrorCode::Unsupported, "图片" + name + "的页数过多（" + std::to_string(pages) +
                                                " 页），无法提取文字。");
    Extraction extraction;
    extraction.kind = FileKind::Image;
    for (int i = 0; i < pages; ++i) {
        progress(i + 1, pages);
        // TIFF moves to its next page when asked; GIF reads its frames in turn.
        if (i > 0)
            reader.jumpToNextImage();
        QImage image;
        if (!reader.read(&image) || image.isNull())
            throw damaged();
        extraction.pages.push_back(recognisePicture(std::move(image), name, wantImages, how));
    }
    return extraction;
}

} // namespace quillora::extract::helper
