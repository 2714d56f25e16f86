// quillora-check on label artwork: PDFs and images, told by their content, are
// checked on the text the extraction helper takes from them; --extract prints
// that text; JSON says where the text came from; an OCR'd file always says so;
// a damaged file is an error of its own; the files of a run share one helper.

#include "support.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <algorithm>

namespace quillora::tools::testing {
namespace {

// The label's lines; no word of the list is cut by a line end.
const std::vector<QString> labelLines{
    QStringLiteral("产品功效：本品最佳配方，温和清洁。"),
    QStringLiteral("美白淡斑，令肌肤柔软。"),
    QStringLiteral("使用方法：取适量涂抹于面部。"),
};

std::string labelText() {
    std::string s;
    for (const QString& line : labelLines)
        s += line.toStdString() + "\n";
    return s;
}

const std::vector<WordRow> labelWords{{1, "最佳"}, {2, "美白"}, {3, "淡斑"}, {4, "祛痘"}};

// A one-page PDF with the label's lines as text, written by Qt's PDF writer.
std::string labelPdf() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setPageSize(QPageSize(QSizeF(90, 60), QPageSize::Millimeter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        QFont font(QStringLiteral("WenQuanYi Zen Hei"));
        font.setPixelSize(42); // 10 pt at 300 dpi
        painter.setFont(font);
        for (std::size_t i = 0; i < labelLines.size(); ++i)
            painter.drawText(QPointF(60, 120 + 80 * static_cast<double>(i)), labelLines[i]);
    }
    return bytes.toStdString();
}

// `image` as PNG bytes.
std::string pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A small screenshot-like PNG of two lines.
std::string labelPng() {
    QImage image(1280, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QFont font(QStringLiteral("WenQuanYi Zen Hei"));
        font.setPixelSize(80);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(60, 160), QStringLiteral("本品美白淡斑"));
        painter.drawText(QPointF(60, 300), QStringLiteral("温和清洁"));
    }
    return pngOf(image);
}

// The words of the hits in the TSV output, in the order reported.
std::vector<std::string> hitWords(const std::string& tsv) {
    std::vector<std::string> words;
    std::size_t line = tsv.find('\n'); // after the header
    while (line != std::string::npos && line + 1 < tsv.size()) {
        const std::size_t end = tsv.find('\n', line + 1);
        const std::string row = tsv.substr(line + 1, end - line - 1);
        std::size_t field = 0;
        for (int i = 0; i < 6; ++i)
            field = row.find('\t', field) + 1;
        words.push_back(row.substr(field, row.find('\t', field) - field));
        line = end;
    }
    return words;
}

std::string withoutWhiteSpace(const std::string& utf8) {
    std::string s;
    for (const QChar c : QString::fromStdString(utf8))
        if (!c.isSpace())
            s += QString(c).toStdString();
    return s;
}

class Artwork : public CliTest {};

TEST_F(Artwork, PdfWithTextGivesTheHitsOfItsText) {
    words(labelWords);
    file("label.txt", labelText());
    file("proof.pdf", labelPdf());
    file("proof.dat", labelPdf()); // told by its content, not its name
    const RunResult text = run({"--format", "tsv", "label.txt"});
    ASSERT_EQ(text.code, 1) << text.err;
    const std::vector<std::string> expected{"最佳", "美白", "淡斑"};
    EXPECT_EQ(hitWords(text.out), expected);
    for (const char* name : {"proof.pdf", "proof.dat"}) {
        SCOPED_TRACE(name);
        const RunResult pdf = run({"--format", "tsv", name});
        EXPECT_EQ(pdf.code, 1) << pdf.err;
        EXPECT_EQ(hitWords(pdf.out), expected);
        EXPECT_EQ(pdf.err, ""); // a text layer needs no note
    }
    // The same bytes on standard input.
    const RunResult piped = run({"--format", "tsv", "-"}, labelPdf());
    EXPECT_EQ(piped.code, 1) << piped.err;
    EXPECT_EQ(hitWords(piped.out), expected);
}

TEST_F(Artwork, ExtractPrintsTheTextInsteadOfChecking) {
    // No word database at all: --extract does not read the list.
    file("label.txt", labelText());
    file("proof.pdf", labelPdf());
    const RunResult one = run({"--extract", "proof.pdf"});
    ASSERT_EQ(one.code, 0) << one.err;
    EXPECT_EQ(withoutWhiteSpace(one.out), withoutWhiteSpace(labelText()));
    EXPECT_EQ(one.out.back(), '\n');

    const RunResult two = run({"--extract", "label.txt", "proof.pdf"});
    ASSERT_EQ(two.code, 0) << two.err;
    EXPECT_EQ(two.out.rfind("==> label.txt <==\n" + labelText() + "==> proof.pdf <==\n", 0), 0u)
        << two.out;

    // Options that need a check are usage errors beside --extract.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--extract", "--format", "json", "proof.pdf"},
          std::vector<std::string>{"--extract", "--report", "record.html", "proof.pdf"}}) {
        const RunResult refused = run(args);
        EXPECT_EQ(refused.code, 2) << args[1];
        EXPECT_NE(refused.err.find("--extract"), std::string::npos) << refused.err;
    }
}

TEST_F(Artwork, JsonSaysWhereTheTextCameFrom) {
    words(labelWords);
    file("label.txt", labelText());
    file("proof.pdf", labelPdf());
    const RunResult r = run({"--format", "json", "label.txt", "proof.pdf"});
    ASSERT_EQ(r.code, 1) << r.err;
    const std::size_t second = r.out.find('\n') + 1;
    const std::string textLine = r.out.substr(0, second);
    const std::string pdfLine = r.out.substr(second);
    EXPECT_EQ(textLine.rfind(R"({"file":"label.txt","source":"text","encoding":"UTF-8",)", 0), 0u);
    EXPECT_EQ(
        pdfLine.rfind(
            R"({"file":"proof.pdf","source":"pdf-text","pages":[{"source":"pdf-text"}],)"
            R"("encoding":null,"encodingUncertain":false,"encodingAlternatives":[],"count":3,)",
            0),
        0u)
        << pdfLine;
    EXPECT_EQ(pdfLine.find("ocrConfidence"), std::string::npos);
}

TEST_F(Artwork, DamagedFilesAreErrorsOfTheirOwn) {
    words(labelWords);
    file("label.txt", labelText());
    const std::string pdf = labelPdf();
    file("damaged.pdf", "%PDF-1.7\n" + std::string(2000, 'x') + "\n%%EOF\n");
    file("truncated.pdf", pdf.substr(0, pdf.size() / 3));
    file("broken.png", labelPng().substr(0, 60));
    // An interrupted copy of a JPEG label, and one holding its headers only:
    // damaged, not checked as far as the bytes go.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImage::fromData(QByteArray::fromStdString(labelPng())).save(&buffer, "JPEG");
    file("cut.jpg", jpeg.left(jpeg.size() * 8 / 10).toStdString());
    file("header.jpg", jpeg.left(jpeg.indexOf("\xFF\xDA")).toStdString());
    for (const char* name :
         {"damaged.pdf", "truncated.pdf", "broken.png", "cut.jpg", "header.jpg"}) {
        SCOPED_TRACE(name);
        const RunResult r = run({"--format", "json", name, "label.txt"});
        EXPECT_EQ(r.code, 2);
        const std::string message = "无法从文件“" + std::string(name) + "”取出文字：";
        EXPECT_EQ(r.err.rfind(message, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The file's error, then the other file checked as usual.
        EXPECT_EQ(r.out.rfind(R"({"file":")" + std::string(name) + R"(","error":")" + message, 0),
                  0u)
            << r.out;
        EXPECT_NE(r.out.find(R"({"file":"label.txt","source":"text",)"), std::string::npos);
        EXPECT_NE(r.out.find(R"("count":3,)"), std::string::npos);
    }
}

// With one job, one extraction helper reads all the files of a run, and the
// one after a damaged file is a fresh one.
TEST_F(Artwork, FilesOfARunShareOneHelper) {
    const testsupport::TempDir helperDir;
    const testsupport::CountedHelper helper(helperDir, quillora::testing::helpers::extract);
    extractHelper = helper.path();
    file("proof.pdf", labelPdf());
    file("screenshot.png", labelPng());
    file("damaged.pdf", "%PDF-1.7\n" + std::string(2000, 'x') + "\n%%EOF\n");
    const RunResult r = run({"-j1", "--extract", "proof.pdf", "screenshot.png", "proof.pdf"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("美白"), std::string::npos) << r.out;
    EXPECT_EQ(helper.starts().size(), 1u);

    const RunResult damaged =
        run({"-j1", "--extract", "damaged.pdf", "proof.pdf", "screenshot.png"});
    EXPECT_EQ(damaged.code, 2) << damaged.err;
    EXPECT_NE(damaged.out.find("==> screenshot.png <=="), std::string::npos) << damaged.out;
    EXPECT_EQ(helper.starts().size(), 3u); // one more run, and a fresh helper after the error
}

// Several jobs take turns at a pool of helpers, no more helpers than jobs, and
// write what one job writes.
TEST_F(Artwork, JobsShareAPoolOfHelpers) {
    const testsupport::TempDir helperDir;
    const testsupport::CountedHelper helper(helperDir, quillora::testing::helpers::extract);
    extractHelper = helper.path();
    file("proof.pdf", labelPdf());
    file("screenshot.png", labelPng());
    file("note.txt", "美白");
    const std::vector<std::string> files{"proof.pdf", "screenshot.png", "note.txt", "proof.pdf",
                                         "screenshot.png"};
    std::vector<std::string> args{"--extract", "-j1"};
    args.insert(args.end(), files.begin(), files.end());
    const RunResult one = run(args);
    ASSERT_EQ(one.code, 0) << one.err;
    args[1] = "-j3";
    const RunResult three = run(args);
    EXPECT_EQ(three.out, one.out);
    EXPECT_EQ(three.err, one.err);
    EXPECT_EQ(three.code, one.code);
    EXPECT_GE(helper.starts().size(), 2u);
    EXPECT_LE(helper.starts().size(), 4u); // one for -j1, at most three for -j3
}

TEST_F(Artwork, ImageIsRecognisedAndSaysSo) {
    words(labelWords);
    file("screenshot.dat", labelPng());
    const RunResult text = run({"screenshot.dat"});
    EXPECT_EQ(text.code, 1) << text.err;
    EXPECT_NE(text.out.find("screenshot.dat:1:3: 美白"), std::string::npos) << text.out;
    EXPECT_EQ(
        text.err.rfind("注意：文件“screenshot.dat”的文字是从图像识别（OCR）得到的（平均置信度 ", 0),
        0u)
        << text.err;
    EXPECT_NE(text.err.find("请对照原稿核对"), std::string::npos);

    // A clean result is not silent either, and JSON carries the source and confidence.
    words({{1, "祛痘"}});
    const RunResult json = run({"--format", "json", "-"}, labelPng());
    EXPECT_EQ(json.code, 0) << json.err;
    EXPECT_EQ(json.out.rfind(R"({"file":"-","source":"ocr","ocrConfidence":)", 0), 0u) << json.out;
    EXPECT_NE(json.out.find(R"("pages":[{"source":"ocr","ocrConfidence":)"), std::string::npos);
    EXPECT_EQ(json.err.rfind("注意：标准输入的文字是从图像识别（OCR）得到的", 0), 0u) << json.err;
}

// Ink that looks like type but gives no text (a line in a script the models do
// not read) is never passed over: the file is not clean (exit status 1, even
// without a hit), JSON gives the part's page and box, standard error warns,
// and the record says so.
TEST_F(Artwork, UnreadPartsOfArtworkAreNeverClean) {
    words({{1, "祛痘"}});
    QImage image(1400, 600, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(42);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(100, 150), QStringLiteral("本品能够有效淡化色斑，温和清洁。"));
        font.setFamily(QStringLiteral("Noto Sans CJK KR"));
        painter.setFont(font);
        painter.drawText(QPointF(100, 350), QStringLiteral("안녕하세요 감사합니다 사랑해요"));
    }
    file("label.png", pngOf(image));

    const RunResult json = run({"--format", "json", "--report", "record.html", "label.png"});
    EXPECT_EQ(json.code, 1) << json.err;
    EXPECT_NE(json.out.find(R"("count":0)"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(R"("unread":[{"page":1,"box":{"x":)"), std::string::npos) << json.out;
    EXPECT_NE(json.err.find("警告：文件“label.png”第 1 页有 1 处看似文字却未能识别"),
              std::string::npos)
        << json.err;
    EXPECT_NE(testsupport::readFile((dir_ / "record.html").string()).find("1 处看似文字却未能识别"),
              std::string::npos);

    const RunResult text = run({"label.png"});
    EXPECT_EQ(text.code, 1) << text.err;
    EXPECT_NE(text.err.find("看似文字却未能识别"), std::string::npos) << text.err;
}

} // namespace
} // namespace quillora::tools::testing
