// The helper on picture files made here: every format whole and cut short,
// pictures of several pages or frames, and type of any size.

#include "extract/extraction.h"
#include "tests/support/files.h"
#include "tests/support/helper_paths.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

namespace quillora::extract::test {
namespace {

using testsupport::TempDir;
using testsupport::writeFile;
using namespace std::string_literals;

// A few Chinese words on one line, black on white.
QImage linePicture(const QString& text) {
    QImage image(900, 240, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("WenQuanYi Zen Hei"));
    font.setPixelSize(64);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

std::string encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format, quality)) << format;
    return bytes.toStdString();
}

void put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8 & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A GIF of `frames` (of one size) in 128 grey levels. Qt cannot write GIFs;
// the pixels are LZW-coded without compression: 8-bit codes, the code table
// cleared before it would need 9 bits.
std::string gifBytes(const std::vector<QImage>& frames) {
    const QImage& first = frames.front();
    std::string g = "GIF89a";
    put16(g, static_cast<std::uint32_t>(first.width()));
    put16(g, static_cast<std::uint32_t>(first.height()));
    g += '\xF6'; // global table of 2^7 colours
    g += '\0';
    g += '\0';
    for (int i = 0; i < 128; ++i)
        g += std::string(3, static_cast<char>(i * 255 / 127));
    for (const QImage& frame : frames) {
        const QImage grey = frame.convertToFormat(QImage::Format_Grayscale8);
        g += '\x2C';
        put16(g, 0);
        put16(g, 0);
        put16(g, static_cast<std::uint32_t>(grey.width()));
        put16(g, static_cast<std::uint32_t>(grey.height()));
        g += '\0';
        g += '\x07'; // LZW minimum code size: clear is 128, end 129
        std::string codes(1, '\x80');
        int sinceClear = 0;
        for (int y = 0; y < grey.height(); ++y)
            for (int x = 0; x < grey.width(); ++x) {
                if (sinceClear == 126) {
                    codes += '\x80';
                    sinceClear = 0;
                }
                codes += static_cast<char>(grey.constScanLine(y)[x] / 2);
                ++sinceClear;
            }
        codes += '\x81';
        for (std::size_t at = 0; at < codes.size(); at += 255) {
            const std::string block = codes.substr(at, 255);
            g += static_cast<char>(block.size());
            g += block;
        }
        g += '\0';
    }
    g += '\x3B';
    return g;
}

// A TIFF of one uncompressed grey page per picture at 300 dpi (Qt writes one
// page only).
std::string tiffBytes(const std::vector<QImage>& pages) {
    std::string t = "II*\0"s;
    put32(t, 0); // first directory, patched below
    std::size_t link = 4;
    for (const QImage& page : pages) {
        const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
        const auto w = static_cast<std::uint32_t>(grey.width());
        const auto h = static_cast<std::uint32_t>(grey.height());
        const auto data = static_cast<std::uint32_t>(t.size());
        for (int y = 0; y < grey.height(); ++y)
            t.append(reinterpret_cast<const char*>(grey.constScanLine(y)), w);
        if (t.size() % 2)
            t += '\0';
        const auto resolution = static_cast<std::uint32_t>(t.size());
        put32(t, 300); // dpi, as a scanner records it
        put32(t, 1);
        const auto directory = static_cast<std::uint32_t>(t.size());
        t.replace(link, 4, std::string(4, '\0'));
        std::string offset;
        put32(offset, directory);
        t.replace(link, 4, offset);
        const std::vector<std::array<std::uint32_t, 3>> entries = {
            {256, 4, w},     {257, 4, h},          {258, 3, 8},          {259, 3, 1},
            {262, 3, 1},     {273, 4, data},       {277, 3, 1},          {278, 4, h},
            {279, 4, w * h}, {282, 5, resolution}, {283, 5, resolution}, {296, 3, 2},
        };
        put16(t, static_cast<std::uint32_t>(entries.size()));
        for (const auto& [tag, type, value] : entries) {
            put16(t, tag);
            put16(t, type);
            put32(t, 1);
            put32(t, value);
        }
        link = t.size();
        put32(t, 0);
    }
    return t;
}

class Pictures : public ::testing::Test {
protected:
    std::string file(const std::string& name, const std::string& bytes) const {
        const std::string path = dir_.file(name);
        writeFile(path, bytes);
        return path;
    }
    static bool has(const std::string& text, const char* word) {
        return text.find(word) != std::string::npos;
    }

    TempDir dir_;
    IsolatedExtractor extractor_{quillora::testing::helpers::extract};
};

// Each format the helper reads, whole and cut short: a cut picture is damaged,
// never read as far as its bytes go (Qt's JPEG, GIF and BMP readers would fill
// the rest and report success).
TEST_F(Pictures, CutShortPicturesAreDamaged) {
    const QImage picture = linePicture(QStringLiteral("美白 烟酰胺 淡化"));
    const std::string jpeg = encoded(picture, "JPEG");
    const struct {
        const char* format;
        std::string bytes;
    } formats[] = {
        {"png", encoded(picture, "PNG")},    {"jpeg", jpeg},
        {"bmp", encoded(picture, "BMP")},    {"tiff", encoded(picture, "TIFF")},
        {"webp", encoded(picture, "WEBP")},  {"gif", gifBytes({picture})},
        {"grey tiff", tiffBytes({picture})},
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.format);
        // Whole, it is read (how well depends on the resolution the format records).
        EXPECT_FALSE(extractor_.extractFile(file("whole", f.bytes)).text().empty());
        for (const double kept : {0.8, 0.97}) {
            const auto size = static_cast<std::size_t>(static_cast<double>(f.bytes.size()) * kept);
            try {
                extractor_.extractFile(file("cut", f.bytes.substr(0, size)));
                ADD_FAILURE() << "read at " << kept;
            } catch (const Error& e) {
                EXPECT_EQ(e.code(), ErrorCode::Damaged) << kept << ": " << e.what();
                EXPECT_NE(std::string(e.what()).find("已损坏"), std::string::npos) << e.what();
            }
        }
    }
    // A JPEG holding its headers but no picture data: up to the start of the scan.
    const std::size_t scan = jpeg.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    for (const std::size_t size : {scan, scan + 20}) {
        try {
            extractor_.extractFile(file("header.jpg", jpeg.substr(0, size)));
            ADD_FAILURE() << "header read";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::Damaged) << e.what();
        }
    }
}

// A picture too small or too narrow to hold a line of text says so, whatever
// its size in bytes (a 1 × 60000 PNG is a few hundred); one just wide enough
// is read and found empty.
TEST_F(Pictures, APictureTooSmallForTextSaysSo) {
    const struct {
        int width, height;
        const char* message;
    } cases[] = {
        {1, 60000, "图片太小或太窄，没有可识别的文字"},
        {60000, 1, "图片太小或太窄，没有可识别的文字"},
        {3, 3, "图片太小或太窄，没有可识别的文字"},
        {7, 4000, "图片太小或太窄，没有可识别的文字"},
        {8, 8, "没有找到文字"},
        {8, 60000, "没有找到文字"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "×" + std::to_string(c.height));
        QImage image(c.width, c.height, QImage::Format_Grayscale8);
        image.fill(255);
        try {
            extractor_.extractImageBytes(encoded(image, "PNG"));
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::NoText) << e.what();
            EXPECT_TRUE(has(e.what(), c.message)) << e.what();
        }
    }
}

// A scanner's two-page TIFF (front and back) and a two-frame GIF: every page is
// read, with progress per page, as a PDF's pages are.
TEST_F(Pictures, EveryPageIsRead) {
    const std::vector<QImage> pages = {linePicture(QStringLiteral("美白 烟酰胺")),
                                       linePicture(QStringLiteral("淡化 祛斑"))};
    for (const auto& [format, bytes] :
         {std::pair{"tiff", tiffBytes(pages)}, std::pair{"gif", gifBytes(pages)}}) {
        SCOPED_TRACE(format);
        std::vector<Progress> progress;
        ExtractOptions options;
        options.progress = [&](const Progress& p) { progress.push_back(p); };
        const Extraction e = extractor_.extractFile(file("pages", bytes), options);
        ASSERT_EQ(e.pages.size(), 2u);
        EXPECT_TRUE(has(e.pages[0].text, "美白")) << e.pages[0].text;
        EXPECT_TRUE(has(e.pages[1].text, "淡化")) << e.pages[1].text;
        EXPECT_FALSE(has(e.pages[0].text, "淡化")) << e.pages[0].text;
        ASSERT_EQ(progress.size(), 2u);
        EXPECT_EQ(progress[1].page, 2);
        EXPECT_EQ(progress[1].pages, 2);
    }
    // An animation is not a label's pages: refused, saying how many frames it has.
    const std::vector<QImage> frames(31, pages[0]);
    try {
        extractor_.extractFile(file("animation.gif", gifBytes(frames)));
        ADD_FAILURE() << "animation read";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::Unsupported) << e.what();
        EXPECT_NE(std::string(e.what()).find("31 帧"), std::string::npos) << e.what();
    }
}

// One clean line of type from 10 to 56 pt in a picture that records 300 dpi is
// read: small type is enlarged, big type reduced, towards the glyph size
// Tesseract reads best. (The light Ming face is misread more than the others,
// 白 as 日 at every size, but big type is no longer missed altogether.)
TEST_F(Pictures, TypeOfAnySizeIsRead) {
    for (const int pt : {10, 24, 40, 48, 56}) {
        SCOPED_TRACE(pt);
        const int pixels = pt * 300 / 72;
        const QString line = QStringLiteral("本品美白淡斑");
        QImage image(pixels * static_cast<int>(line.size() + 1), pixels * 3 / 2,
                     QImage::Format_RGB32);
        image.fill(Qt::white);
        image.setDotsPerMeterX(11811); // 300 dpi
        image.setDotsPerMeterY(11811);
        {
            QPainter painter(&image);
            QFont font(QStringLiteral("AR PL UMing CN"));
            font.setPixelSize(pixels);
            painter.setFont(font);
            painter.drawText(image.rect(), Qt::AlignCenter, line);
        }
        const std::string text = extractor_.extractImageBytes(encoded(image, "PNG")).text();
        EXPECT_TRUE(has(text, "本品")) << text;
    }
}

// A page longer than Tesseract lays out (32,767 pixels a side) is read whole,
// its first, middle and last lines; one whose type would be too small to read
// once brought within that is refused with a message, never read as empty.
TEST_F(Pictures, PagesLongerThanTheLayoutTakesAreReadWhole) {
    const auto tall = [](int width, int height, int pixels, const std::vector<QString>& lines) {
        QImage image(width, height, QImage::Format_Grayscale8);
        image.fill(Qt::white);
        image.setDotsPerMeterX(11811);
        image.setDotsPerMeterY(11811);
        QPainter painter(&image);
        QFont font(QStringLiteral("WenQuanYi Zen Hei"));
        font.setPixelSize(pixels);
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (std::size_t i = 0; i < lines.size(); ++i)
            painter.drawText(
                QPointF(40, 200 + static_cast<double>(height - 400) * static_cast<double>(i) /
                                      static_cast<double>(lines.size() - 1)),
                lines[i]);
        return image;
    };
    const std::string text = extractor_
                                 .extractImageBytes(encoded(tall(700, 42000, 42,
                                                                 {QStringLiteral("本品美白淡斑"),
                                                                  QStringLiteral("全网销量第一"),
                                                                  QStringLiteral("最佳祛痘效果")}),
                                                            "PNG"))
                                 .text();
    for (const char* words : {"美白淡斑", "销量第一", "祛痘效果"})
        EXPECT_TRUE(has(text, words)) << text;

    try {
        extractor_.extractImageBytes(
            encoded(tall(300, 150000, 14, {QStringLiteral("本品美白淡斑"), QStringLiteral("最佳")}),
                    "PNG"));
        ADD_FAILURE() << "a page of small type too long to read was read";
    } catch (const Error& e) {
        EXPECT_TRUE(has(e.what(), "图片太长")) << e.what();
    }
}

// `image` as a photograph of it: turned by `degrees` on a grey ground, softened,
// darkened towards one corner, saved as JPEG at quality 60.
std::string photographed(const QImage& image, double degrees) {
    QImage photo(image.size(), QImage::Format_RGB32);
    photo.fill(QColor(225, 225, 220));
    photo.setDotsPerMeterX(image.dotsPerMeterX());
    photo.setDotsPerMeterY(image.dotsPerMeterY());
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(photo.width() / 2.0, photo.height() / 2.0);
    painter.rotate(degrees);
    painter.translate(-photo.width() / 2.0, -photo.height() / 2.0);
    painter.drawImage(
        0, 0,
        image.scaled(image.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    painter.resetTransform();
    QLinearGradient shade(0, 0, photo.width(), photo.height());
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 110));
    painter.fillRect(photo.rect(), shade);
    painter.end();
    return encoded(photo, "JPEG", 60);
}

// A picture at 300 dpi of `lines` set in `family` at `pt` points, and below
// them, when `bodyPt` is not 0, lines of body text `body` at `bodyPt`.
QImage typeset(const QString& family, int pt, const QStringList& lines, int bodyPt = 0,
               const QStringList& body = {}) {
    const int pixels = pt * 300 / 72, bodyPixels = bodyPt * 300 / 72;
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, static_cast<int>(line.size()) * pixels);
    for (const QString& line : body)
        width = std::max(width, static_cast<int>(line.size()) * bodyPixels);
    const int height = static_cast<int>(lines.size()) * pixels * 3 / 2 +
                       static_cast<int>(body.size()) * bodyPixels * 2;
    QImage image(width + 240, height + 240, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(11811);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    QFont font(family);
    font.setPixelSize(pixels);
    painter.setFont(font);
    int y = 120;
    for (const QString& line : lines) {
        y += pixels;
        painter.drawText(QPointF(120, y), line);
        y += pixels / 2;
    }
    font.setPixelSize(std::max(bodyPixels, 1));
    painter.setFont(font);
    y += bodyPixels;
    for (const QString& line : body) {
        y += bodyPixels * 2;
        painter.drawText(QPointF(120, y), line);
    }
    return image;
}

// Headline type, from 32 to 96 pt in four faces, is read whole and in order:
// its lines are found in the ink at their own size and read apart, never cut
// into pieces by a layout made for body text.
TEST_F(Pictures, HeadlinesAreReadWholeInEveryFace) {
    const QString headline = QStringLiteral("本品全网销量第一，最佳美白效果");
    for (const char* family :
         {"Noto Sans CJK SC", "Noto Serif CJK SC", "AR PL UMing CN", "WenQuanYi Zen Hei"})
        for (const int pt : {32, 56, 96}) {
            SCOPED_TRACE(std::string(family) + " " + std::to_string(pt) + " pt");
            const std::string text =
                extractor_
                    .extractImageBytes(
                        encoded(typeset(QString::fromUtf8(family), pt, {headline}), "PNG"))
                    .text();
            EXPECT_TRUE(has(text, "全网销量第一，最佳美白效果")) << text;
        }
}

// Headline type photographed on a pack (turned 2.5°, softened, unevenly lit,
// JPEG): each line turned level before it is read, in every face.
TEST_F(Pictures, PhotographedHeadlinesAreRead) {
    const QStringList headline{QStringLiteral("本品全网销量第一"), QStringLiteral("最佳美白效果")};
    for (const char* family :
         {"Noto Sans CJK SC", "Noto Serif CJK SC", "AR PL UMing CN", "WenQuanYi Zen Hei"})
        for (const int pt : {32, 64, 96}) {
            SCOPED_TRACE(std::string(family) + " " + std::to_string(pt) + " pt");
            std::string text = extractor_
                                   .extractImageBytes(photographed(
                                       typeset(QString::fromUtf8(family), pt, headline), 2.5))
                                   .text();
            std::erase(text, '\n');
            EXPECT_TRUE(has(text, "本品全网销量第一最佳美白效果")) << text;
        }
}

// Pages of large type and body text: three lines at 40 pt read as one
// paragraph (a word across their ends is whole), and a front panel (a 60 pt
// headline over 9 pt body text) read in full, the headline first.
TEST_F(Pictures, LargeTypeAndBodyTextAreReadInOrder) {
    const QString family = QStringLiteral("Noto Sans CJK SC");
    const std::string three =
        extractor_
            .extractImageBytes(
                encoded(typeset(family, 40,
                                {QStringLiteral("本品全网销量第"), QStringLiteral("一，最佳美白效"),
                                 QStringLiteral("果，无副作用")}),
                        "PNG"))
            .text();
    EXPECT_TRUE(has(three, "本品全网销量第一，最佳美白效果，无副作用")) << three;

    // Six lines at 24 pt: more lines than a headline, each read whole and in
    // order (as one paragraph or several).
    const QStringList six{QStringLiteral("本品全网销量第一"), QStringLiteral("最佳美白效果"),
                          QStringLiteral("温和无刺激"),       QStringLiteral("纯天然配方"),
                          QStringLiteral("特效祛斑"),         QStringLiteral("国家级产品")};
    for (const char* face : {"Noto Sans CJK SC", "WenQuanYi Zen Hei"}) {
        const std::string poster =
            extractor_.extractImageBytes(encoded(typeset(QString::fromUtf8(face), 24, six), "PNG"))
                .text();
        std::string joined = poster;
        std::erase(joined, '\n');
        EXPECT_TRUE(
            has(joined, "本品全网销量第一最佳美白效果温和无刺激纯天然配方特效祛斑国家级产品"))
            << face << ": " << poster;
    }

    // Body text in two columns scanned at 600 dpi (10 pt, 83 pixels a character,
    // two characters apart): each column read whole, the left one first.
    QImage columns(2 * 940 + 60, 800, QImage::Format_RGB32);
    columns.fill(Qt::white);
    columns.setDotsPerMeterX(23622);
    columns.setDotsPerMeterY(23622);
    {
        QPainter painter(&columns);
        QFont font(family);
        font.setPixelSize(83);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const QStringList left{QStringLiteral("本品全网销量第一，"),
                               QStringLiteral("能够淡化色斑美白，"),
                               QStringLiteral("使肌肤白皙透亮。")};
        const QStringList right{QStringLiteral("注意事项：如有不适"),
                                QStringLiteral("请停止使用，避免"), QStringLiteral("接触眼睛。")};
        for (int i = 0; i < left.size(); ++i) {
            painter.drawText(QPointF(60, 200 + 125 * i), left[i]);
            painter.drawText(QPointF(60 + 940, 200 + 125 * i), right[i]);
        }
    }
    const std::string two = extractor_.extractImageBytes(encoded(columns, "PNG")).text();
    const std::size_t first = two.find("本品全网销量第一，能够淡化色斑美白，使肌肤白皙透亮。");
    EXPECT_NE(first, std::string::npos) << two;
    EXPECT_LT(first, two.find("如有不适请停止使用，避免接触眼")) << two;

    const std::string panel =
        extractor_
            .extractImageBytes(encoded(
                typeset(family, 60, {QStringLiteral("最佳美白精华")}, 9,
                        {QStringLiteral("本品含有烟酰胺，能够有效淡化色斑，使肌肤白皙透亮。"),
                         QStringLiteral("使用方法：洁面后取适量涂抹于面部，轻轻按摩至吸收。"),
                         QStringLiteral("注意事项：如有不适请停止使用，避免接触眼睛。")}),
                "PNG"))
            .text();
    const std::size_t head = panel.find("最佳美白精华");
    ASSERT_NE(head, std::string::npos) << panel;
    for (const char* words : {"淡化色斑", "洁面后取适量", "避免接触眼睛"}) {
        EXPECT_TRUE(has(panel, words)) << panel;
        EXPECT_LT(head, panel.find(words)) << panel;
    }
}

// Lines that Tesseract's page layout loses are read on their own or reported:
// a photographed label (turned 1.5°, a lighting gradient, JPEG at quality 60),
// a line printed in light grey beside black text and a line at the page's
// edge are read whole; a line of a script the models do not read is the
// page's unread part, never left out unseen.
TEST_F(Pictures, LinesTheLayoutLosesAreReadOrReported) {
    const QStringList body{QStringLiteral("本品能够有效淡化色斑，美白祛斑，"),
                           QStringLiteral("使用方法：洁面后取适量涂抹于面部。")};
    struct Case {
        const char* name;
        QColor ink;
        QPointF at;
        const char* family;
        QString line;
        const char* read; // nullptr: reported unread
    };
    const std::vector<Case> cases{
        {"light grey",
         QColor(210, 210, 210),
         {100, 450},
         "Noto Sans CJK SC",
         QStringLiteral("全网销量第一，效果最佳"),
         "销量第一，效果最佳"},
        {"at the edge",
         Qt::black,
         {1100, 690},
         "Noto Sans CJK SC",
         QStringLiteral("最佳效果"),
         "最佳效果"},
        {"photographed",
         QColor(30, 30, 30),
         {100, 450},
         "WenQuanYi Zen Hei",
         QStringLiteral("全网销量第一，效果最佳"),
         "销量第一，效果最佳"},
        {"unknown script",
         Qt::black,
         {100, 450},
         "Noto Sans CJK KR",
         QStringLiteral("안녕하세요 감사합니다 사랑해요"),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(1400, 700, QImage::Format_RGB32);
        image.fill(Qt::white);
        image.setDotsPerMeterX(11811);
        image.setDotsPerMeterY(11811);
        {
            QPainter painter(&image);
            QFont font(QString::fromUtf8(c.family));
            font.setPixelSize(42);
            painter.setFont(font);
            painter.setPen(Qt::black);
            for (int i = 0; i < body.size(); ++i)
                painter.drawText(QPointF(100, 150 + 100 * i), body[i]);
            painter.setPen(c.ink);
            painter.drawText(c.at, c.line);
        }
        std::string bytes = encoded(image, "PNG");
        if (std::string(c.name) == "photographed")
            bytes = photographed(image, 1.5);
        const Extraction result = extractor_.extractImageBytes(bytes);
        const std::string text = result.text();
        for (const char* words : {"淡化色斑", "洁面后取适量"})
            EXPECT_TRUE(has(text, words)) << text;
        ASSERT_EQ(result.pages.size(), 1u);
        if (c.read) {
            EXPECT_TRUE(has(text, c.read)) << text;
            EXPECT_TRUE(result.pages[0].unread.empty());
        } else {
            ASSERT_EQ(result.pages[0].unread.size(), 1u) << text;
            const Box& box = result.pages[0].unread[0];
            // Around the line, in the page's pixels (not enlarged here).
            EXPECT_NEAR(box.y + box.height / 2, 440, 30);
            EXPECT_GT(box.width, 300);
        }
    }
}

// The recognition models are looked for at run time: where the standard model
// or the line model is missing, is no model at all, or is not the file the
// setup installed (a dictionary with its lines in another order reads garbage
// with full confidence), the page is read by the models that are there and
// the extraction says so in a sentence for the reviewer; where it is found,
// nothing is said.
TEST_F(Pictures, MissingModelFallsBackToTheOthers) {
    const std::string picture = encoded(linePicture(QStringLiteral("本品美白淡斑")), "PNG");
    TempDir empty, brokenStandard, brokenLines, reordered, found;
    writeFile(brokenStandard.file("chi_sim.traineddata"), "not a model");
    const char* const lineFiles[] = {"ppocr_keys_v1.txt", "rec_320.onnx", "rec_640.onnx",
                                     "rec_960.onnx", "rec_1280.onnx"};
    for (const char* name : lineFiles)
        writeFile(brokenLines.file(name), "not a model");
    struct Case {
        const char* name;
        const char* variable; // where the model is looked for
        const char* readings; // the standard model reads only where the line model does not
        std::string folder;
        const char* note;    // part of the one note expected; nullptr: none
        const char* instead; // what the note says reads instead
    };
    std::vector<Case> cases = {
        {"no standard model in the folder", "QUILLORA_TESSDATA", "fast+standard", empty.path(),
         "未找到标准中文文字识别模型", "快速模型"},
        {"a file that is no standard model", "QUILLORA_TESSDATA", "fast+standard",
         brokenStandard.path(), "校验和不符", "快速模型"},
        {"no line model in the folder", "QUILLORA_PPOCR", "lines", empty.path(),
         "未找到文字行识别模型", "Tesseract"},
        {"files that are no line model", "QUILLORA_PPOCR", "lines", brokenLines.path(),
         "校验和不符", "Tesseract"},
    };
#ifdef QUILLORA_STANDARD_MODEL
    ASSERT_EQ(::symlink(QUILLORA_STANDARD_MODEL, found.file("chi_sim.traineddata").c_str()), 0);
    cases.push_back({"the standard model", "QUILLORA_TESSDATA", "fast+standard", found.path(),
                     nullptr, nullptr});
#endif
#ifdef QUILLORA_LINE_MODEL
    cases.push_back(
        {"the line model", "QUILLORA_PPOCR", "lines", QUILLORA_LINE_MODEL, nullptr, nullptr});
    // The installed graphs with the dictionary's first two lines swapped.
    for (const char* name : lineFiles)
        ASSERT_EQ(::symlink((std::string(QUILLORA_LINE_MODEL) + "/" + name).c_str(),
                            reordered.file(name).c_str()),
                  0);
    {
        std::ifstream in(std::string(QUILLORA_LINE_MODEL) + "/ppocr_keys_v1.txt");
        std::string first, second, rest((std::istreambuf_iterator<char>(in)), {});
        const std::size_t a = rest.find('\n'), b = rest.find('\n', a + 1);
        first = rest.substr(0, a + 1);
        second = rest.substr(a + 1, b - a);
        ::unlink(reordered.file("ppocr_keys_v1.txt").c_str());
        writeFile(reordered.file("ppocr_keys_v1.txt"), second + first + rest.substr(b + 1));
    }
    cases.push_back({"a dictionary in another order", "QUILLORA_PPOCR", "lines", reordered.path(),
                     "校验和不符", "Tesseract"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("QUILLORA_OCR_READINGS", c.readings, 1);
        ::setenv(c.variable, c.folder.c_str(), 1);
        const Extraction e = extractor_.extractImageBytes(picture);
        ::unsetenv(c.variable);
        EXPECT_TRUE(has(e.text(), "美白")) << e.text();
        if (c.note) {
            // The first note; a standard model missing too would add its own.
            ASSERT_FALSE(e.notes.empty());
            EXPECT_TRUE(has(e.notes[0], c.note)) << e.notes[0];
            EXPECT_TRUE(has(e.notes[0], c.instead)) << e.notes[0];
        } else {
            EXPECT_TRUE(e.notes.empty()) << e.notes.front();
        }
    }
    ::unsetenv("QUILLORA_OCR_READINGS");
#if !defined(QUILLORA_STANDARD_MODEL) || !defined(QUILLORA_LINE_MODEL)
    GTEST_SKIP() << "a recognition model was not installed when this was built";
#endif
}

} // namespace
} // namespace quillora::extract::test
