// The helper end to end, on PDFs and pictures made here: the text layer of a
// text PDF, OCR of an outlined PDF and of a picture, and clear errors for
// encrypted, damaged, truncated and foreign files, for cancel, the time limit
// and a helper that crashes, hangs or answers nonsense.

#include "tests/extract/artwork_files.h"
#include "tests/support/files.h"
#include "tests/support/helper_paths.h"

#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quillora::extract::test {
namespace {

using namespace std::chrono_literals;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// The label's text as the helper gives it back (see labelLines).
const std::string labelText = "本品含有烟酰胺，能够美白肌肤，淡化色斑，令肌肤水润。\n净含量：50g";

class HelperTest : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return dir_.file(name); }
    std::string script(const std::string& body) const {
        const std::string path = file("helper.sh");
        writeFile(path, "#!/bin/sh\n" + body + "\n");
        chmod(path.c_str(), 0755);
        return path;
    }
    std::string outlinedPdf() const {
        const std::string path = file("outlined.pdf");
        writePdf(path, {labelPage(true)});
        return path;
    }

    TempDir dir_;
    IsolatedExtractor extractor_{quillora::testing::helpers::extract};
};

TEST_F(HelperTest, TextPdfUsesItsTextLayer) {
    const std::string path = file("label.pdf");
    writePdf(path, {labelPage(false)});
    std::vector<Progress> progress;
    ExtractOptions options;
    options.progress = [&](const Progress& p) { progress.push_back(p); };
    const Extraction e = extractor_.extractFile(path, options);
    EXPECT_EQ(e.kind, FileKind::Pdf);
    ASSERT_EQ(e.pages.size(), 1u);
    EXPECT_EQ(e.pages[0].source, PageSource::TextLayer);
    EXPECT_EQ(e.text(), labelText);
    EXPECT_EQ(e.sourceName(), "pdf-text");
    EXPECT_FALSE(e.anyOcr());
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].page, 1);
    EXPECT_EQ(progress[0].pages, 1);
}

// Page 1 has its text layer; page 2 has one line of text and the label drawn as
// outlines, so its text layer does not cover what is visible: it is recognised.
TEST_F(HelperTest, OutlinedPageIsRecognised) {
    const std::string path = file("mixed.pdf");
    std::vector<PdfLine> outlined = labelPage(true);
    outlined.push_back({"Aqua", false});
    writePdf(path, {{{"产品名称：美白霜"}}, outlined});
    std::vector<Progress> progress;
    ExtractOptions options;
    options.wantImages = true;
    options.progress = [&](const Progress& p) { progress.push_back(p); };
    const Extraction e = extractor_.extractFile(path, options);
    ASSERT_EQ(e.pages.size(), 2u);
    EXPECT_EQ(e.pages[0].source, PageSource::TextLayer);
    EXPECT_EQ(e.pages[0].text, "产品名称：美白霜");
    EXPECT_TRUE(e.pages[0].image.pixels.empty());
    const Page& page = e.pages[1];
    EXPECT_EQ(page.source, PageSource::Mixed); // "Aqua" from the layer, the rest recognised
    EXPECT_NE(page.text.find("Aqua"), std::string::npos) << page.text;
    // Recognition is not exact; these words it reads in every font tried, 美白
    // only when the lines are joined.
    for (const char* word : {"美白肌肤", "淡化色斑", "净含量"})
        EXPECT_NE(page.text.find(word), std::string::npos) << page.text;
    EXPECT_EQ(e.sourceName(), "mixed");
    EXPECT_GT(page.meanConfidence, 50);
    EXPECT_GT(e.meanOcrConfidence(), 50);
    ASSERT_FALSE(page.lines.empty());
    EXPECT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress.back().page, 2);
    EXPECT_EQ(progress.back().pages, 2);
    // The image is the A6 page at 300 dpi.
    EXPECT_NEAR(page.image.width, 1240, 4);
    EXPECT_NEAR(page.image.height, 1748, 4);
    EXPECT_EQ(page.image.pixels.size(), static_cast<std::size_t>(page.image.width) *
                                            static_cast<std::size_t>(page.image.height));
    for (const OcrLine& line : page.lines) {
        EXPECT_FALSE(line.text.empty());
        EXPECT_GT(line.box.width, 0);
        EXPECT_LE(line.box.x + line.box.width, page.image.width);
        EXPECT_LE(line.box.y + line.box.height, page.image.height);
    }
}

// A one-page PDF of 400 × 300 points written by hand: `picture` (grey) over the
// page, then `text` in Helvetica with text render mode `mode` (3: invisible, as
// OCR software lays its text over a scan).
std::string pdfOverPicture(const QImage& picture, const std::string& text, int mode) {
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    std::string pixels;
    for (int y = 0; y < grey.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(grey.constScanLine(y)),
                      static_cast<std::size_t>(grey.width()));
    const std::string content = "q 400 0 0 300 0 0 cm /Im1 Do Q BT " + std::to_string(mode) +
                                " Tr /F1 14 Tf 30 150 Td (" + text + ") Tj ET";
    const std::vector<std::string> objects = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 400 300]/Resources<</XObject<</Im1 4 0 R>>"
        "/Font<</F1 5 0 R>>>>/Contents 6 0 R>>",
        "<</Type/XObject/Subtype/Image/Width " + std::to_string(grey.width()) + "/Height " +
            std::to_string(grey.height()) + "/ColorSpace/DeviceGray/BitsPerComponent 8/Length " +
            std::to_string(pixels.size()) + ">>\nstream\n" + pixels + "\nendstream",
        "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
        "<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t o : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    pdf += "trailer\n<</Size " + std::to_string(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Pictured text is recognised wherever the visible text layer does not cover
// it: a scan under an invisible text layer that says something else, and a
// pictured claim above a long live ingredient list.
TEST_F(HelperTest, PicturedTextBesideATextLayerIsRecognised) {
    QImage scan(1200, 900, QImage::Format_RGB32);
    scan.fill(Qt::white);
    {
        QPainter painter(&scan);
        QFont font(fontFamily);
        font.setPixelSize(64);
        painter.setFont(font);
        painter.drawText(QRect(0, 300, 1200, 300), Qt::AlignCenter, "美白 淡化 祛斑");
    }
    for (const int mode : {3, 0}) {
        SCOPED_TRACE(mode);
        const std::string path = file("scan.pdf");
        writeFile(path, pdfOverPicture(scan, "Aqua Glycerin Parfum", mode));
        const Extraction e = extractor_.extractFile(path);
        ASSERT_EQ(e.pages.size(), 1u);
        EXPECT_NE(e.text().find("淡化"), std::string::npos) << e.text();
        // Invisible text is not taken for the page's text; visible text is.
        EXPECT_EQ(e.text().find("Aqua") != std::string::npos, mode == 0) << e.text();
        EXPECT_EQ(e.pages[0].source, mode == 0 ? PageSource::Mixed : PageSource::Ocr);
    }

    // A claim drawn as a picture above forty live lines.
    const std::string path = file("claim.pdf");
    {
        QPdfWriter writer(QString::fromStdString(path));
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(300);
        QPainter painter(&writer);
        painter.drawImage(QRect(60, 60, 1200, 320),
                          QImage::fromData(QByteArray::fromStdString(pngBytes("美白 淡化"))));
        QFont font(fontFamily);
        font.setPixelSize(42);
        painter.setFont(font);
        for (int i = 0; i < 40; ++i)
            painter.drawText(QPointF(60, 480 + 70 * i),
                             "成分：水、甘油、丁二醇、烟酰胺、透明质酸钠、尿囊素");
    }
    const Extraction e = extractor_.extractFile(path);
    ASSERT_EQ(e.pages.size(), 1u);
    EXPECT_EQ(e.pages[0].source, PageSource::Mixed);
    EXPECT_EQ(e.sourceName(), "mixed");
    EXPECT_NE(e.text().find("美白"), std::string::npos) << e.text();
    EXPECT_NE(e.text().find("透明质酸钠"), std::string::npos) << e.text();
}

TEST_F(HelperTest, PictureIsRecognised) {
    const Extraction e = extractor_.extractImageBytes(pngBytes("美白 烟酰胺 淡化"));
    EXPECT_EQ(e.kind, FileKind::Image);
    ASSERT_EQ(e.pages.size(), 1u);
    EXPECT_EQ(e.pages[0].source, PageSource::Ocr);
    for (const char* word : {"美白", "烟酰胺", "淡化"})
        EXPECT_NE(e.text().find(word), std::string::npos) << e.text();
    EXPECT_TRUE(e.pages[0].image.pixels.empty()); // not asked for
}

// Two columns side by side, five lines each (Tesseract's layout analysis
// needs a few lines to see a column; with three it reads across), 美白 split
// at a line end on the left: each column is read as a whole, left before
// right, and its lines joined. Read row by row, the columns' lines would
// interleave and 美白 would not come out.
TEST_F(HelperTest, TwoColumnsAreReadColumnByColumn) {
    const std::vector<std::string> left = {"本品含有烟酰胺，能够美", "白肌肤，淡化色斑，令肌",
                                           "肤水润，质地轻薄易于推", "开，温和配方少刺激，补",
                                           "充肌肤所需水分。"};
    const std::vector<std::string> right = {"使用方法：洁面后取适", "量涂抹于面部，轻轻按",
                                            "摩至吸收，早晚各使用一", "次，避开眼周，如不慎入",
                                            "眼请立即用清水冲洗。"};
    QImage image(1500, 560, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QFont font(fontFamily);
        font.setPixelSize(58); // 14 pt at 300 dpi
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (std::size_t i = 0; i < left.size(); ++i) {
            const double y = 120 + 81.0 * static_cast<double>(i);
            painter.drawText(QPointF(60, y), QString::fromStdString(left[i]));
            painter.drawText(QPointF(800, y), QString::fromStdString(right[i]));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const std::string text = extractor_.extractImageBytes(bytes.toStdString()).text();
    const std::size_t first = text.find("美白肌肤"), second = text.find("量涂抹于面部");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, second) << text;
    EXPECT_LT(text.find("所需水分"), text.find("使用方法")) << text;
}

// Coloured and reversed pictures are read, and the picture Tesseract saw (the one
// the reviewer is shown) has a white ground and black ink: the grey levels of a
// pale ground and a light ink are stretched apart, reversed text inverted first;
// the big type of a one-line strip is not enlarged.
TEST_F(HelperTest, ColouredAndReversedPicturesAreStretchedToBlackOnWhite) {
    const struct {
        const char* name;
        QColor ground, ink;
    } cases[] = {
        {"yellow ground, red ink", QColor(0xF6, 0xE3, 0xA1), QColor(0x7A, 0x1F, 0x1F)},
        {"green ground, purple ink", QColor(0xD8, 0xF0, 0xD0), QColor(0xA0, 0x30, 0x60)},
        {"white ink on navy", QColor(0x1B, 0x2A, 0x49), QColor(0xFF, 0xFF, 0xFF)},
        {"black on white", Qt::white, Qt::black},
    };
    ExtractOptions options;
    options.wantImages = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Extraction e = extractor_.extractImageBytes(
            pngBytes("美白 烟酰胺 淡化", 900, 240, c.ground, c.ink), options);
        ASSERT_EQ(e.pages.size(), 1u);
        for (const char* word : {"美白", "烟酰胺", "淡化"})
            EXPECT_NE(e.text().find(word), std::string::npos) << e.text();
        const GreyImage& image = e.pages[0].image;
        ASSERT_EQ(image.pixels.size(), 900u * 240u); // not enlarged
        EXPECT_GE(image.pixels.front(), 250);        // a corner of the ground
        EXPECT_LE(*std::min_element(image.pixels.begin(), image.pixels.end()), 10);
    }
}

TEST_F(HelperTest, BadFilesGiveClearErrors) {
    const std::string png = pngBytes("美白");
    writeFile(file("truncated.png"), png.substr(0, png.size() / 2));
    writeFile(file("damaged.pdf"),
              "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 9 0 R >>\ngarbage\n");
    writeFile(file("notes.txt"), "产品名称：美白霜\n");
    writeFile(file("empty.png"), pngBytes("", 200, 100));
    struct Case {
        const char* name;
        std::string path;
        ErrorCode code;
        const char* says;
    } cases[] = {
        {"encrypted", std::string(QUILLORA_EXTRACT_DATA) + "/encrypted.pdf", ErrorCode::Encrypted,
         "已加密"},
        {"damaged", file("damaged.pdf"), ErrorCode::Damaged, "已损坏"},
        {"truncated", file("truncated.png"), ErrorCode::Damaged, "已损坏"},
        {"huge", std::string(QUILLORA_EXTRACT_DATA) + "/huge.png", ErrorCode::Damaged, "过大"},
        {"not artwork", file("notes.txt"), ErrorCode::Unsupported, "既不是 PDF 文件"},
        {"missing", file("missing.pdf"), ErrorCode::FileUnreadable, "无法打开文件"},
        {"a folder", dir_.path(), ErrorCode::FileUnreadable, "是一个文件夹"},
        {"no text", file("empty.png"), ErrorCode::NoText, "没有找到文字"},
    };
    for (const auto& c : cases) {
        const Error e = errorOf([&] { extractor_.extractFile(c.path); });
        EXPECT_EQ(e.code(), c.code) << c.name << ": " << e.what();
        EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
            << c.name << ": " << e.what();
    }
    EXPECT_EQ(errorOf([&] { extractor_.extractImageBytes("not a picture"); }).code(),
              ErrorCode::Unsupported);
}

TEST_F(HelperTest, CancelEndsTheHelper) {
    std::atomic<bool> cancel{false};
    ExtractOptions options;
    options.cancel = &cancel;
    options.progress = [&](const Progress&) { cancel = true; };
    EXPECT_EQ(errorOf([&] { extractor_.extractFile(outlinedPdf(), options); }).code(),
              ErrorCode::Cancelled);
}

TEST_F(HelperTest, TimeLimit) {
    const IsolatedExtractor strict(quillora::testing::helpers::extract,
                                   ExtractLimits{50ms, 50ms, 1s});
    const Error e = errorOf([&] { strict.extractFile(outlinedPdf()); });
    EXPECT_EQ(e.code(), ErrorCode::TimeLimit) << e.what();
    EXPECT_NE(std::string(e.what()).find("超时"), std::string::npos) << e.what();
}

TEST_F(HelperTest, HelperThatFails) {
    const std::string pdf = file("label.pdf");
    writePdf(pdf, {{{"美白"}}});
    struct Case {
        const char* name;
        std::string body;
        ErrorCode code;
        const char* says;
    } cases[] = {
        {"crash", "kill -SEGV $$", ErrorCode::HelperFailed, "SIGSEGV"},
        {"nonsense", "printf 'nonsense'", ErrorCode::HelperFailed, "无法识别"},
        {"silent exit", "exit 0", ErrorCode::HelperFailed, "意外终止"},
        {"exit code", "exit 7", ErrorCode::HelperFailed, "退出码 7"},
        {"hang", "exec sleep 30", ErrorCode::TimeLimit, "超时"},
    };
    for (const auto& c : cases) {
        const IsolatedExtractor fake(script(c.body), ExtractLimits{300ms, 300ms, 2s});
        const Error e = errorOf([&] { fake.extractFile(pdf); });
        EXPECT_EQ(e.code(), c.code) << c.name << ": " << e.what();
        EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
            << c.name << ": " << e.what();
    }
    const IsolatedExtractor missing(file("no-such-helper"));
    const Error e = errorOf([&] { missing.extractFile(pdf); });
    EXPECT_EQ(e.code(), ErrorCode::HelperFailed);
    EXPECT_NE(std::string(e.what()).find("找不到文字提取程序"), std::string::npos) << e.what();
}

// The helper that parses outside files gets what recognition needs of our
// environment and nothing else: never the database password.
TEST_F(HelperTest, HelperGetsOnlyTheEnvironmentItNeeds) {
    const std::string pdf = outlinedPdf();
    ::setenv("QUILLORA_DATABASE_PASSWORD", "s3cret", 1);
    ::setenv("QUILLORA_TEST_MARK", "dropped", 1);
    ::setenv("TESSDATA_PREFIX", "/kept/tessdata", 1);
    const IsolatedExtractor fake(script("env > '" + file("env.txt") + "'"),
                                 ExtractLimits{2s, 2s, 5s});
    errorOf([&] { fake.extractFile(pdf); });
    for (const char* name : {"QUILLORA_DATABASE_PASSWORD", "QUILLORA_TEST_MARK", "TESSDATA_PREFIX"})
        ::unsetenv(name);
    const std::string env = "\n" + readFile(file("env.txt"));
    EXPECT_EQ(env.find("s3cret"), std::string::npos) << env;
    EXPECT_EQ(env.find("QUILLORA_TEST_MARK"), std::string::npos) << env;
    EXPECT_NE(env.find("\nTESSDATA_PREFIX=/kept/tessdata\n"), std::string::npos) << env;
    EXPECT_NE(env.find("\nOMP_THREAD_LIMIT=1\n"), std::string::npos) << env;
}

} // namespace
} // namespace quillora::extract::test
