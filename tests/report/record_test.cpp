// The review record: what pdftotext reads out of the PDF and what the HTML
// shows hold exactly the facts, hit rows and totals of the check; the red of
// the HTML is exactly the hits; fonts are embedded; saving is atomic.

#include "check/checkrun.h"
#include "check/disputed.h"
#include "report/record.h"
#include "report/render.h"
#include "tests/support/files.h"
#include "tests/support/red_marks.h"

#include <QRegularExpression>
#include <QTextDocument>
#include <QXmlStreamReader>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

// Failures show the texts compared, not their bytes.
void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}

using namespace quillora;
using quillora::testsupport::TempDir;

namespace {

list::Word word(std::u16string text, std::string key, std::string category = {},
                std::string reason = {}, std::string suggestion = {}) {
    return {std::move(text), std::move(key), std::move(category), std::move(reason),
            std::move(suggestion)};
}

report::DatabaseFacts facts(std::size_t count) {
    report::DatabaseFacts f;
    f.fileName = QStringLiteral("词库 <1>.mdb");
    f.modified = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
    f.wordCount = count;
    f.shortSha256 = QStringLiteral("0123456789abcdef");
    f.known = true;
    return f;
}

// The record of checking `text` (lines separated by "\n") against `words`,
// with the variants of every kind and the disputed readings of the recognised
// lines `readings`, as the window and quillora-check make it.
report::Record recordOf(const std::vector<list::Word>& words, const QString& text,
                        const QString& source = report::pastedTextSource, bool fromImage = false,
                        const std::vector<check::DisputedLine>& readings = {}) {
    QString editorText = text;
    editorText.replace(u'\n', QChar(QChar::ParagraphSeparator));
    const std::u16string t = editorText.toStdU16String();
    check::CheckEngine engine;
    std::vector<check::AllowedUse> allowed;
    const check::MatchResult result = engine.check(words, t, &allowed);
    std::vector<check::Variant> variants = engine.variants(words, t, check::VariantKinds::all());
    check::addVariants(variants, check::disputedReadings(engine.matcherFor(words), t, readings));
    report::Record r =
        report::makeRecord(QDateTime(QDate(2026, 12, 1), QTime(9, 8, 7)), facts(words.size()));
    r.sections.push_back(
        report::makeSection(source, fromImage, t, words, result, variants, std::move(allowed)));
    return r;
}

// Text without white space and format characters (which a PDF does not carry
// back), the page feet and the table heading repeated on
// later pages taken out: what both formats must read as, whatever their line
// breaking.
QString squeezed(QString text) {
    text.remove(QRegularExpression(QStringLiteral("[\\s\\p{Cf}]")));
    text.remove(QRegularExpression(QStringLiteral("标签用语审查记录第\\d+页，共\\d+页")));
    const QString heading = QStringLiteral("位置（行:列）违禁词编号类别说明建议用语");
    if (const qsizetype first = text.indexOf(heading); first >= 0) {
        const qsizetype rest = first + heading.size();
        text = text.left(rest) + text.mid(rest).remove(heading);
    }
    return text;
}

QString pdfText(const QByteArray& pdf, const TempDir& dir) {
    const std::string path = dir.file("record.pdf");
    testsupport::writeFile(path, pdf.toStdString());
    const auto r = testsupport::run({PDFTOTEXT, "-raw", "-enc", "UTF-8", path, "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return QString::fromStdString(r.out);
}

// The words of the PDF at `path` whose boxes overlap another's on their page,
// "word/word" per pair: nothing of the record is drawn over anything else.
QStringList overlappingWords(const std::string& path) {
    const auto r = testsupport::run({PDFTOTEXT, "-bbox", "-enc", "UTF-8", path, "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    QXmlStreamReader xml(QString::fromStdString(r.out));
    struct Box {
        QRectF rect;
        QString text;
    };
    std::vector<Box> page;
    QStringList out;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto a = xml.attributes();
        if (xml.name() == QStringLiteral("page")) {
            page.clear();
        } else if (xml.name() == QStringLiteral("word")) {
            const QRectF rect(QPointF(a.value("xMin").toDouble(), a.value("yMin").toDouble()),
                              QPointF(a.value("xMax").toDouble(), a.value("yMax").toDouble()));
            const QString text = xml.readElementText();
            // Boxes touch at their edges; a shared area of a point is an overlap.
            for (const Box& b : page) {
                const QRectF both = b.rect.intersected(rect);
                if (both.width() > 1 && both.height() > 1)
                    out << b.text + u'/' + text;
            }
            page.push_back({rect, text});
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return out;
}

QString htmlText(const QByteArray& html) {
    QTextDocument doc;
    doc.setHtml(QString::fromUtf8(html));
    return doc.toPlainText();
}

// What every record of one pasted label reads: header, facts, text, rows,
// variants (with the count of disputed readings among them when there are
// any), totals.
QString expectedText(std::size_t wordCount, const QString& source, const QString& notice,
                     const QString& text, const QStringList& rows, std::int64_t count,
                     const QStringList& categories, const QStringList& variants = {}) {
    QString s = QStringLiteral("标签用语审查记录"
                               "审查时间：2026-12-01 09:08:07"
                               "词库文件：词库 <1>.mdb"
                               "词库修改时间：2026-03-04 05:06:07"
                               "词库词数：%1 个"
                               "词库摘要：SHA-256 0123456789abcdef…"
                               "程序版本：Quillora " QUILLORA_EXPECTED_VERSION
                               "位置按行:列写出，行、列都从 1 开始，列按字符（Unicode 码位）计。"
                               "红字是这次检查查出的违禁词。")
                    .arg(wordCount);
    s += QStringLiteral("标签：") + source + notice + QStringLiteral("标签文字") + text +
         QStringLiteral("查出的违禁词");
    if (rows.isEmpty())
        s += QStringLiteral("未查出违禁词。");
    else
        s += QStringLiteral("位置（行:列）违禁词编号类别说明建议用语") + rows.join(QString());
    const qsizetype disputed = variants.filter(QStringLiteral("图像识别有歧义")).size();
    const QString disputedCount = QStringLiteral("其中图像识别有歧义 %1 处").arg(disputed);
    if (!variants.isEmpty()) {
        s += QStringLiteral("疑似变体下面是词库中的词换了一种写法（中间夹有空白或不可见字符、全角、"
                            "大小写、繁体、部首或标点等）出现的地方。它们不算在违禁词数里，"
                            "也不标红，请逐一核对。");
        if (disputed > 0)
            s += disputedCount + QStringLiteral("：识别图片时，同一行的另一种读法在这些地方读出了"
                                                "词库中的词，请对照原图核对这些字。");
        s += QStringLiteral("位置（行:列）原文写法违禁词编号变体类型说明") +
             variants.join(QString());
    }
    s += QStringLiteral("合计系统共查出违禁词汇 %1 个").arg(count);
    if (!variants.isEmpty())
        s += QStringLiteral("另有疑似变体 %1 处").arg(variants.size()) +
             (disputed > 0 ? QStringLiteral("，") + disputedCount : QString());
    for (const QString& c : categories)
        s += QStringLiteral("类别 ") + c;
    return squeezed(s);
}

// The red runs of a rich text document, "|" between them.
QString redRuns(const QTextDocument& doc) {
    const QString marks = quillora::testing::redMarks(doc);
    const QString text = doc.toPlainText();
    QString runs;
    for (qsizetype i = 0; i < marks.size(); ++i)
        if (marks[i] == u'^')
            runs += text[i] + QString(i + 1 < marks.size() && marks[i + 1] == u'^' ? "" : "|");
    return runs;
}

struct Case;
void PrintTo(const Case& c, std::ostream* os);

struct Case {
    const char* name;
    std::vector<list::Word> words;
    QString text;
    QString source;
    bool fromImage;
    QStringList rows; // position, word, bh, category, reason, suggestion
    std::int64_t count;
    QStringList categories;                         // "name：N 个"
    QString red;                                    // the red runs of the HTML
    QStringList variants;                           // position, form, word, bh, kinds, explanation
    std::vector<check::DisputedLine> readings = {}; // recognised lines read otherwise too
};

const list::Word most = word(u"最", "1", "绝对化用语", "", "更");
const list::Word best =
    word(u"最佳", "3", "绝对化用语", "广告法禁止“最佳”等绝对化用语", "理想 & <好>");
const list::Word goodEffect = word(u"佳效", "5");
const list::Word cure = word(u"治疗", "9", "医疗用语", "化妆品不得宣称医疗作用");
const list::Word noSideEffects = word(u"无副作用", "8");
const list::Word whitening = word(u"美白", "11");
const list::Word spf = word(u"SPF50", "12", "防晒用语");

std::vector<list::Word> withoutCategories(std::vector<list::Word> words) {
    for (auto& w : words)
        w.category = w.reason = w.suggestion = {};
    return words;
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::vector<Case> cases() {
    std::vector<Case> out;
    out.push_back({"no hits",
                   {best, cure},
                   "温和配方\n适合所有肤质",
                   report::pastedTextSource,
                   false,
                   {},
                   0,
                   {},
                   "",
                   {}});
    // 最 inside 最佳 and 佳效 across its end: each word a row, longer first at one
    // start; the red is the union.
    out.push_back({"overlapping words",
                   {most, best, goodEffect},
                   "本品最佳效果\n你最 <b>",
                   "label.txt",
                   false,
                   {"1:3最佳3绝对化用语广告法禁止“最佳”等绝对化用语理想 & <好>",
                    "1:3最1绝对化用语更", "1:4佳效5", "2:2最1绝对化用语更"},
                   4,
                   {"绝对化用语：3 个", "未分类：1 个"},
                   "最佳效|最|",
                   {}});
    out.push_back({"a list without categories",
                   withoutCategories({best, cure}),
                   "可治疗痘痘，效果最佳",
                   report::pastedTextSource,
                   true,
                   {"1:2治疗9", "1:9最佳3"},
                   2,
                   {"未分类：2 个"},
                   "治疗|最佳|",
                   {}});
    // Variants have a section of their own and a line under the count; they
    // are not red and not counted. The form shows what cannot be seen.
    out.push_back(
        {"variants beside a hit",
         {best, cure, noSideEffects, whitening},
         "最佳之选，最\n佳配方\n無副作用，治-疗美\u200b白",
         "label.txt",
         false,
         {"1:1最佳3绝对化用语广告法禁止“最佳”等绝对化用语理想 & <好>"},
         1,
         {"绝对化用语：1 个"},
         "最佳|",
         {"1:6最[换行]佳最佳3空白类别：绝对化用语；广告法禁止“最佳”等绝对化用语；"
          "建议用语：理想 & <好>",
          "3:1無副作用无副作用8繁体", "3:6治-疗治疗9标点间隔类别：医疗用语；化妆品不得宣称医疗作用",
          "3:9美[零宽空格]白美白11不可见字符"}});
    out.push_back(
        {"only variants",
         {spf},
         "ＳＰＦ５０防晒\nspf50",
         report::pastedTextSource,
         false,
         {},
         0,
         {},
         "",
         {"1:1ＳＰＦ５０SPF5012全角/半角类别：防晒用语", "2:1spf50SPF5012大小写类别：防晒用语"}});
    // Words that other readings of recognised lines hold are variants too; the
    // record counts them among the variants, in the section and its totals.
    out.push_back(
        {"disputed readings beside a written form",
         {best, cure, whitening},
         "本品最隹\n治-疗，美曰",
         "shot.png",
         true,
         {},
         0,
         {},
         "",
         {"1:3最隹最佳3图像识别有歧义类别：绝对化用语；广告法禁止“最佳”等绝对化用语；"
          "建议用语：理想 & <好>",
          "2:1治-疗治疗9标点间隔类别：医疗用语；化妆品不得宣称医疗作用",
          "2:5美曰美白11图像识别有歧义"},
         {{u"本品最隹", {u"本品最佳"}}, {u"治-疗，美曰", {u"治-疗，美白", u"治-疗，美日"}}}});
    // A recognised line whose other reading holds no word adds nothing.
    out.push_back({"disputed readings without words",
                   {best},
                   "本品最佳\n温和配方",
                   "shot.png",
                   true,
                   {"1:3最佳3绝对化用语广告法禁止“最佳”等绝对化用语理想 & <好>"},
                   1,
                   {"绝对化用语：1 个"},
                   "最佳|",
                   {},
                   {{u"本品最佳", {u"本晶最佳"}}, {u"温和配方", {u"温和配万"}}}});
    return out;
}

class RecordContent : public ::testing::TestWithParam<Case> {};

TEST_P(RecordContent, PdfAndHtmlHoldTheCheck) {
    const Case& c = GetParam();
    const report::Record record = recordOf(c.words, c.text, c.source, c.fromImage, c.readings);
    const QString notice = c.fromImage ? QStringLiteral("注意：这份标签的文字是从图片中识别出来的，"
                                                        "可能有识别错误，请与原稿核对。")
                                       : QString();
    const QString expected = expectedText(c.words.size(), c.source, notice, c.text, c.rows, c.count,
                                          c.categories, c.variants);
    TempDir dir;
    EXPECT_EQ(squeezed(pdfText(report::toPdf(record), dir)), expected);
    EXPECT_EQ(overlappingWords(dir.file("record.pdf")), QStringList());
    const QByteArray html = report::toHtml(record);
    EXPECT_EQ(squeezed(htmlText(html)), expected);

    // The red of the page is exactly the hits, and the source holds no other red.
    QTextDocument doc;
    doc.setHtml(QString::fromUtf8(html));
    EXPECT_EQ(redRuns(doc), c.red);
    EXPECT_EQ(QString::fromUtf8(html).count(QStringLiteral("#ff0000")),
              c.red.count(QStringLiteral("|")));
    EXPECT_FALSE(QString::fromUtf8(html).contains(QStringLiteral("red"), Qt::CaseInsensitive));
    // Markup in words and text is shown, never obeyed.
    if (c.text.contains("<b>")) {
        EXPECT_TRUE(html.contains("&lt;b&gt;"));
    }
}

INSTANTIATE_TEST_SUITE_P(Checks, RecordContent, ::testing::ValuesIn(cases()), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (ch == ' ')
            ch = '_';
    return n;
});

// The rows of variants given in any order are in text order (longer first at
// one start), with lines and columns as for hits and the form made visible; a
// hit or variant that does not fit the text or the list is refused.
TEST(Record, VariantRowsOfTheCheck) {
    const std::vector<list::Word> words{best, most};
    const std::u16string text = u"😀最\u2029佳 最\u200B佳";
    const check::VariantKinds space(check::VariantKind::Space);
    const check::VariantKinds invisible(check::VariantKind::Invisible);
    const report::Section s = report::makeSection(
        report::pastedTextSource, false, text, words, std::vector<check::Hit>{},
        {{0, 6, 3, invisible}, {1, 2, 1, check::VariantKind::Width}, {0, 2, 3, space}});
    ASSERT_EQ(s.variants.size(), 3u);
    auto rowOf = [](const report::VariantRow& v) {
        return QStringLiteral("%1:%2 %3 %4 %5 %6 %7")
            .arg(v.line)
            .arg(v.column)
            .arg(v.form, v.word, v.key, v.kinds, v.category);
    };
    EXPECT_EQ(rowOf(s.variants[0]), QStringLiteral("1:2 最[换行]佳 最佳 3 空白 绝对化用语"));
    EXPECT_EQ(rowOf(s.variants[1]), QStringLiteral("1:2 最 最 1 全角/半角 绝对化用语"));
    EXPECT_EQ(rowOf(s.variants[2]),
              QStringLiteral("2:3 最[零宽空格]佳 最佳 3 不可见字符 绝对化用语"));
    EXPECT_EQ(s.variants[0].reason, QString::fromStdString(best.reason));
    EXPECT_EQ(s.variants[0].suggestion, QString::fromStdString(best.suggestion));
    EXPECT_EQ(s.count, 0);

    struct Mismatch {
        const char* name;
        std::vector<check::Hit> hits;
        std::vector<check::Variant> variants;
    };
    const Mismatch mismatches[] = {
        {"hit of no word", {{2, 0, 1}}, {}},
        {"hit past the end", {{0, 8, 3}}, {}},
        {"variant of no word", {}, {{2, 0, 1, space}}},
        {"variant past the end", {}, {{0, 8, 3, space}}},
    };
    for (const Mismatch& m : mismatches)
        EXPECT_THROW(
            report::makeSection(report::pastedTextSource, false, text, words, m.hits, m.variants),
            report::ReportError)
            << m.name;
}

// Columns count characters (code points): a character outside the BMP, two
// UTF-16 code units, is one column. (Qt's PDF writer maps only BMP characters
// back to text, so this is read from the HTML.)
TEST(Record, ColumnsCountCharacters) {
    const report::Record record = recordOf({best}, "😀最佳\n𠀀𠀀最佳");
    const auto& rows = record.sections.at(0).rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(std::make_pair(rows[0].line, rows[0].column), std::make_pair(1u, 2u));
    EXPECT_EQ(std::make_pair(rows[1].line, rows[1].column), std::make_pair(2u, 3u));
    const QString text = squeezed(htmlText(report::toHtml(record)));
    EXPECT_TRUE(text.contains(QStringLiteral("标签文字😀最佳𠀀𠀀最佳查出的违禁词")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1:2最佳3"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("2:3最佳3"))) << text.toStdString();
}

// A long label runs over many pages: every line of text and every row is there,
// in order, and each page carries its number. Its 300 rows are more than one
// part of the table (see paint).
TEST(Record, LongTextRunsOverPages) {
    QStringList lines;
    QStringList rows;
    for (int i = 1; i <= 300; ++i) {
        lines << QStringLiteral("第%1行：本品效果最佳，温和不刺激。").arg(i);
        const int column = QStringLiteral("第%1行：本品效果").arg(i).size() + 1;
        rows << QStringLiteral("%1:%2最佳3绝对化用语广告法禁止“最佳”等绝对化用语理想 & <好>")
                    .arg(i)
                    .arg(column);
    }
    const report::Record record = recordOf({best}, lines.join(u'\n'));
    TempDir dir;
    const QByteArray pdf = report::toPdf(record);
    const QString text = pdfText(pdf, dir);
    const QString expected = expectedText(1, report::pastedTextSource, {}, lines.join(QString()),
                                          rows, 300, {"绝对化用语：300 个"});
    EXPECT_EQ(squeezed(text), expected);
    const auto info = testsupport::run({PDFINFO, dir.file("record.pdf")});
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                                              .match(QString::fromStdString(info.out));
    ASSERT_TRUE(pages.hasMatch()) << info.out;
    const int count = pages.captured(1).toInt();
    EXPECT_GE(count, 5);
    EXPECT_TRUE(text.contains(QStringLiteral("第 %1 页，共 %1 页").arg(count)));
}

// The text of each page of the PDF at `path`, squeezed.
QStringList pageTexts(const std::string& path) {
    const auto r = testsupport::run({PDFTOTEXT, "-raw", "-enc", "UTF-8", path, "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    QStringList pages = QString::fromStdString(r.out).split(u'\f');
    pages.removeLast(); // after the last page's form feed
    for (QString& p : pages)
        p.remove(QRegularExpression(QStringLiteral("[\\s\\p{Cf}]")));
    return pages;
}

// A row of the hit table goes whole to the next page when it does not fit;
// only a row higher than a page is broken, between its lines, under the
// heading repeated on each page.
TEST(Record, RowsStayWholeOnTheirPage) {
    const list::Word longReason = word(
        u"最佳", "3", "绝对化用语",
        "广告法禁止“最佳”“最好”“顶级”等绝对化用语，化妆品标签不得使用，请改为客观描述", "理想");
    QString pageHigh;
    for (int i = 0; i < 125; ++i)
        pageHigh += QStringLiteral("化妆品不得宣称医疗作用%1。").arg(i % 10);
    const list::Word pageHighReason = word(u"治疗", "9", "医疗用语", pageHigh.toStdString());
    QStringList lines;
    QStringList rows;
    for (int i = 1; i <= 120; ++i) {
        lines << QStringLiteral("第%1行：效果最佳").arg(i);
        rows << QStringLiteral("%1:%2最佳3绝对化用语").arg(i).arg(lines.back().size() - 1) +
                    QString::fromStdString(longReason.reason) + QStringLiteral("理想");
    }
    lines << QStringLiteral("可治疗");
    rows << QStringLiteral("121:2治疗9医疗用语") + pageHigh;
    const report::Record record = recordOf({longReason, pageHighReason}, lines.join(u'\n'));
    TempDir dir;
    const QString text = squeezed(pdfText(report::toPdf(record), dir));
    EXPECT_EQ(text, expectedText(2, report::pastedTextSource, {}, lines.join(QString()), rows, 121,
                                 {"绝对化用语：120 个", "医疗用语：1 个"}));
    EXPECT_EQ(overlappingWords(dir.file("record.pdf")), QStringList());

    const QStringList pages = pageTexts(dir.file("record.pdf"));
    const QString heading = QStringLiteral("位置（行:列）违禁词编号类别说明建议用语");
    qsizetype firstTablePage = -1;
    for (qsizetype p = 0; p < pages.size(); ++p)
        if (pages[p].contains(heading) && firstTablePage < 0)
            firstTablePage = p;
    ASSERT_GE(firstTablePage, 0);
    // Every page of the table begins with its heading (the totals may begin a
    // page of their own).
    for (qsizetype p = firstTablePage; p < pages.size(); ++p)
        EXPECT_TRUE(pages[p].contains(heading) || pages[p].startsWith(QStringLiteral("合计")))
            << "page " << p + 1 << ": " << pages[p].left(40).toStdString();
    for (const QString& row : rows.mid(0, 120)) {
        QString squeezedRow = row;
        squeezedRow.remove(QRegularExpression(QStringLiteral("\\s")));
        EXPECT_TRUE(std::any_of(pages.begin(), pages.end(), [&](const QString& p) {
            return p.contains(squeezedRow);
        })) << row.toStdString();
    }
    // The row higher than a page runs over more than one.
    const qsizetype pageHighPages =
        std::count_if(pages.begin(), pages.end(), [&](const QString& p) {
            return p.contains(QStringLiteral("化妆品不得宣称医疗作用"));
        });
    EXPECT_GE(pageHighPages, 2);
}

// The text of the PDF drawn in red, in page order (pdftohtml names each text
// run's colour).
QString pdfRed(const std::string& path) {
    const auto r = testsupport::run({PDFTOHTML, "-xml", "-i", "-stdout", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    QXmlStreamReader xml(QString::fromStdString(r.out));
    QStringList redFonts;
    QString red;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto attributes = xml.attributes();
        if (xml.name() == QStringLiteral("fontspec") &&
            attributes.value("color").compare(QStringLiteral("#ff0000"), Qt::CaseInsensitive) == 0)
            redFonts << attributes.value("id").toString();
        else if (xml.name() == QStringLiteral("text") &&
                 redFonts.contains(attributes.value("font").toString()))
            red += xml.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return red.remove(QRegularExpression(QStringLiteral("\\s")));
}

// A paragraph that runs over several pages is split where each page begins,
// here inside the red of a hit: every character is in the PDF once, and exactly
// the characters of the hits are red, on both sides of each page break. The
// label (22,220 characters) is laid out in more than one part, so this holds
// where one part ends and the next begins as well.
TEST(Record, HitsAcrossPageBreaksStayRed) {
    // A word of 100 characters, one black character between its hits: a page
    // break can hardly miss the red.
    QString long100;
    for (int i = 0; i < 10; ++i)
        long100 += QStringLiteral("天然植物精华温和%1配").arg(i);
    QString text;
    for (int i = 0; i < 220; ++i)
        text += long100 + QString::number(i % 10);
    const report::Record record = recordOf({word(long100.toStdU16String(), "7", "", "", "")}, text);
    const report::Section& s = record.sections.at(0);
    QString red;
    for (const check::Range& r : s.red)
        red += QString::fromStdU16String(s.text.substr(r.start, r.length));

    TempDir dir;
    const QByteArray pdf = report::toPdf(record);
    const QString pdfText = squeezed(::pdfText(pdf, dir));
    const qsizetype label = pdfText.indexOf(QStringLiteral("标签文字"));
    ASSERT_GE(label, 0) << pdfText.toStdString();
    EXPECT_EQ(pdfText.mid(label, text.size() + 4), QStringLiteral("标签文字") + text);
    EXPECT_EQ(pdfRed(dir.file("record.pdf")), red);
}

// Every font of the PDF is embedded (as a subset) with a Unicode map, so the
// record shows and copies out the same on any machine.
TEST(Record, PdfFontsAreEmbedded) {
    TempDir dir;
    testsupport::writeFile(dir.file("record.pdf"),
                           report::toPdf(recordOf({best}, "最佳效果 abc")).toStdString());
    const auto r = testsupport::run({PDFFONTS, dir.file("record.pdf")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QStringList lines = QString::fromStdString(r.out).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GT(lines.size(), 2) << r.out; // a heading, a rule, the fonts
    for (const QString& line : lines.mid(2)) {
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        // ... type encoding emb sub uni object ID
        ASSERT_GE(fields.size(), 7) << line.toStdString();
        EXPECT_EQ(fields[fields.size() - 5], "yes") << line.toStdString(); // emb
        EXPECT_EQ(fields[fields.size() - 3], "yes") << line.toStdString(); // uni
        EXPECT_FALSE(line.contains("Type 3")) << line.toStdString();
    }
}

// The database's facts: its name, time and the start of the SHA-256 of the
// bytes the check read, as sha256sum computes it, even when the file has been
// replaced since.
TEST(Record, DatabaseFactsOfTheFile) {
    TempDir dir;
    const std::string path = dir.file("check.mdb");
    const std::string read = std::string(100000, 'x') + "词库";
    testsupport::writeFile(path, read);
    const auto sum = testsupport::run({"sha256sum", path});
    ASSERT_EQ(sum.exitCode, 0);
    testsupport::writeFile(path, "replaced after the check");
    const report::DatabaseFacts f = report::databaseFacts(path, 42, jet::sha256(read));
    EXPECT_EQ(f.shortSha256.toStdString(), sum.out.substr(0, 16));
    EXPECT_EQ(f.fileName, QStringLiteral("check.mdb"));
    EXPECT_EQ(f.wordCount, 42u);
    EXPECT_TRUE(f.known);
    EXPECT_LE(std::abs(f.modified.secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_THROW(report::databaseFacts(dir.file("missing.mdb"), 1, jet::sha256("")),
                 report::ReportError);
}

// Allowed uses are no hits: the totals name how many there were, apart; a
// section without them has no such line.
TEST(Record, TotalsNameTheAllowedUses) {
    report::Record record = recordOf({best}, "最佳");
    EXPECT_FALSE(squeezed(htmlText(report::toHtml(record))).contains(QStringLiteral("例外用法")));
    record.sections.at(0).allowed = 2;
    const QString text = squeezed(htmlText(report::toHtml(record)));
    EXPECT_TRUE(text.contains(QStringLiteral("另有例外用法2处（不计入）"))) << text.toStdString();
}

// The texts of the cells of the HTML's tables of findings (headings too), in
// order, as the page shows them.
QStringList htmlCells(const QByteArray& html) {
    QStringList cells;
    const QRegularExpression cell(QStringLiteral("<t[dh](?:\\s[^>]*)?>(.*?)</t[dh]>"),
                                  QRegularExpression::DotMatchesEverythingOption);
    const QString page = QString::fromUtf8(html);
    for (const auto& m :
         cell.globalMatch(page, page.indexOf(QStringLiteral("<table class=\"hits\"")))) {
        QTextDocument doc;
        doc.setHtml(m.captured(1));
        cells << doc.toPlainText();
    }
    return cells;
}

// Whether `text` holds `cells` one after the other (white space ignored);
// the first that is not there, else empty.
QString missingInOrder(const QString& text, const QStringList& cells) {
    const QString squeezedText = squeezed(text);
    qsizetype at = 0;
    for (const QString& c : cells) {
        const QString s = squeezed(c);
        const qsizetype found = squeezedText.indexOf(s, at);
        if (found < 0)
            return c;
        at = found + s.size();
    }
    return {};
}

// The reviewer, the conclusion, the decisions on hits and variants (a column
// 核对 in the tables that have any) and the allowed uses (a table of their
// own, and a line under the count) are in both formats: the PDF holds every
// cell of the HTML's tables in the same order.
TEST(Record, ReviewAndAllowedUsesInBothFormats) {
    list::Word first = word(u"第一", "2", "绝对化用语", "不得使用“第一”", "领先");
    first.allowedUses = {u"第一次", u"第一时间"};
    report::Record record =
        recordOf({first, best, cure}, "第一次使用，销量第一\n最佳，第一时间治-疗");
    record.reviewer = QStringLiteral("张三 <审>");
    record.conclusion = QStringLiteral("修改后通过");
    report::Section& s = record.sections.at(0);
    ASSERT_EQ(s.rows.size(), 2u);
    ASSERT_EQ(s.variants.size(), 1u);
    ASSERT_EQ(s.allowedRows.size(), 2u);
    s.rows[0].review = QStringLiteral("已修改：改为“领先”");
    s.variants[0].review = QStringLiteral("保留并说明：是品名");

    const QByteArray html = report::toHtml(record);
    const QStringList cells = htmlCells(html);
    const QStringList expected{
        // the hits, the first decided, the second not
        "位置（行:列）", "违禁词", "编号", "类别", "说明", "建议用语", "核对", "1:9", "第一", "2",
        "绝对化用语", "不得使用“第一”", "领先", "已修改：改为“领先”", "2:1", "最佳", "3",
        "绝对化用语", "广告法禁止“最佳”等绝对化用语", "理想 & <好>", "",
        // the variant
        "位置（行:列）", "原文写法", "违禁词", "编号", "变体类型", "说明", "核对", "2:8", "治-疗",
        "治疗", "9", "标点间隔", "类别：医疗用语；化妆品不得宣称医疗作用", "保留并说明：是品名",
        // the allowed uses
        "位置（行:列）", "违禁词", "编号", "例外用法", "1:1", "第一", "2", "第一次", "2:4", "第一",
        "2", "第一时间"};
    EXPECT_EQ(cells, expected);
    TempDir dir;
    const QString pdf = pdfText(report::toPdf(record), dir);
    EXPECT_EQ(missingInOrder(pdf, cells), QString());
    EXPECT_EQ(overlappingWords(dir.file("record.pdf")), QStringList());
    for (const QString& text : {squeezed(pdf), squeezed(htmlText(html))}) {
        for (const QString part :
             {"审查时间：2026-12-0109:08:07审查人：张三<审>结论：修改后通过词库文件",
              "合计系统共查出违禁词汇2个另有疑似变体1处另有例外用法2处（不计入）"})
            EXPECT_TRUE(text.contains(part))
                << part.toStdString() << " not in " << text.toStdString();
        EXPECT_TRUE(
            text.contains(QStringLiteral("例外用法下面的词出现在词库为它写明的例外用法之中")));
    }

    // Without decisions the tables have no column 核对; without a reviewer or
    // a conclusion the head has no such line.
    for (auto& r : s.rows)
        r.review.clear();
    for (auto& v : s.variants)
        v.review.clear();
    record.reviewer.clear();
    record.conclusion.clear();
    const QByteArray plain = report::toHtml(record);
    EXPECT_FALSE(htmlCells(plain).contains(QStringLiteral("核对")));
    EXPECT_FALSE(plain.contains("审查人"));
    EXPECT_FALSE(plain.contains("结论"));
    EXPECT_EQ(missingInOrder(pdfText(report::toPdf(record), dir), htmlCells(plain)), QString());
}

// Many rows of allowed uses and decisions run over pages, each page of a
// table under its heading, every cell in the PDF in the HTML's order.
TEST(Record, LongTablesOfDecisionsAndAllowedUses) {
    list::Word first = word(u"第一", "2", "绝对化用语");
    first.allowedUses = {u"第一次"};
    QStringList lines;
    for (int i = 1; i <= 120; ++i)
        lines << QStringLiteral("第%1行：第一次用，第一").arg(i);
    report::Record record = recordOf({first}, lines.join(u'\n'));
    report::Section& s = record.sections.at(0);
    ASSERT_EQ(s.rows.size(), 120u);
    ASSERT_EQ(s.allowedRows.size(), 120u);
    for (std::size_t i = 0; i < s.rows.size(); i += 2)
        s.rows[i].review = QStringLiteral("属于例外：第 %1 处").arg(i + 1);
    TempDir dir;
    const QString pdf = pdfText(report::toPdf(record), dir);
    EXPECT_EQ(missingInOrder(pdf, htmlCells(report::toHtml(record))), QString());
    EXPECT_EQ(overlappingWords(dir.file("record.pdf")), QStringList());
}

// An allowed use that names no word or phrase of the list is refused as a
// hit of no word is.
TEST(Record, AllowedUsesThatDoNotFitAreRefused) {
    list::Word first = word(u"第一", "2");
    first.allowedUses = {u"第一次"};
    const std::u16string text = u"第一次";
    const std::vector<check::AllowedUse> bad[] = {
        {{1, 0, 2, 0, {0, 3}}}, // no word
        {{0, 0, 2, 1, {0, 3}}}, // no phrase
        {{0, 2, 2, 0, {0, 3}}}, // past the end
    };
    for (const auto& allowed : bad)
        EXPECT_THROW(report::makeSection(report::pastedTextSource, false, text, {first},
                                         std::vector<check::Hit>{}, {}, allowed),
                     report::ReportError);
}

TEST(Record, SaveWritesTheFormatTheExtensionNames) {
    TempDir dir;
    const report::Record record = recordOf({best}, "最佳");
    report::save(record, QString::fromStdString(dir.file("a.HTML")));
    EXPECT_EQ(testsupport::readFile(dir.file("a.HTML")), report::toHtml(record).toStdString());
    report::save(record, QString::fromStdString(dir.file("b.pdf")));
    EXPECT_TRUE(testsupport::readFile(dir.file("b.pdf")).starts_with("%PDF-"));
    EXPECT_THROW(report::save(record, QString::fromStdString(dir.file("c.txt"))),
                 report::ReportError);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.HTML", "b.pdf"}));
}

// A save that fails leaves an existing file as it was and no temporary file
// behind, with the reason in Chinese. (Root may write anywhere: a file size
// limit and a path through a file fail for root too.)
TEST(Record, FailedSaveKeepsTheExistingFile) {
    TempDir dir;
    const report::Record record = recordOf({best}, "最佳");
    const std::string existing = dir.file("record.pdf");
    testsupport::writeFile(existing, "the earlier record");

    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    small.rlim_cur = 2000; // far below any PDF with its fonts
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        report::save(record, QString::fromStdString(existing));
    } catch (const report::ReportError& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(message, "无法保存审查记录“" + existing + "”：写入失败（文件太大）。");
    EXPECT_EQ(testsupport::readFile(existing), "the earlier record");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"record.pdf"});

    const std::string underFile = existing + "/inner.html";
    try {
        report::save(record, QString::fromStdString(underFile));
        ADD_FAILURE() << "saved under a file";
    } catch (const report::ReportError& e) {
        EXPECT_EQ(std::string(e.what()), "无法保存审查记录“" + underFile + "”：无法在文件夹“" +
                                             existing +
                                             "/”中创建临时文件（路径中有一部分不是文件夹）。");
    }
    EXPECT_EQ(testsupport::readFile(existing), "the earlier record");
}

} // namespace
