#include "report/render.h"

#include "check/texts.h"
#include "check/variants.h"
#include "sys/file.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFileInfo>
#include <QFont>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextTable>
#include <algorithm>
#include <memory>
#include <vector>

namespace quillora::report {

namespace {

const QString title = QStringLiteral("标签用语审查记录");
// The red of the hits, as the window colours them.
const QString red = QStringLiteral("#ff0000");
// Fonts with the Chinese characters, TrueType first: the PDF writer embeds
// TrueType outlines as font subsets with their Unicode map.
const QStringList fontFamilies{QStringLiteral("WenQuanYi Zen Hei"),
                               QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Sans CJK SC"),
                               QStringLiteral("Noto Sans")};

// A text as HTML: escaped, line breaks as <br>, control characters (which HTML
// cannot hold) shown as U+FFFD.
QString escaped(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'"':
            out += QStringLiteral("&quot;");
            break;
        case u'\'':
            out += QStringLiteral("&#39;");
            break;
        case u'\n':
        case u'\r':
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
            out += QStringLiteral("<br>");
            break;
        case u'\t':
            out += c;
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                out += QChar(QChar::ReplacementCharacter);
            else
                out += c;
        }
    }
    return out;
}

QString escaped(std::u16string_view text) {
    return escaped(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

QString factRow(const QString& name, const QString& value) {
    return QStringLiteral("<tr><td class=\"name\">") + escaped(name) +
           QStringLiteral("：</td><td>") + escaped(value) + QStringLiteral("</td></tr>\n");
}

// The label text from character `from` to `to` (UTF-16), the characters of the
// hits in red spans.
QString labelText(const Section& s, std::size_t from, std::size_t to) {
    const std::u16string_view text(s.text);
    QString out;
    std::size_t at = from;
    auto r = std::lower_bound(s.red.begin(), s.red.end(), from,
                              [](const check::Range& x, std::size_t v) { return x.end() <= v; });
    for (; r != s.red.end() && r->start < to; ++r) {
        const std::size_t start = std::max<std::size_t>(r->start, from);
        const std::size_t end = std::min<std::size_t>(r->end(), to);
        out += escaped(text.substr(at, start - at));
        out += QStringLiteral("<span style=\"color:") + red + QStringLiteral("\">") +
               escaped(text.substr(start, end - start)) + QStringLiteral("</span>");
        at = end;
    }
    out += escaped(text.substr(at, to - at));
    return out;
}

// The heading of a section, up to the label text.
QString sectionHead(const Section& s, std::size_t number, std::size_t of) {
    QString h;
    h += QStringLiteral("<h2>");
    if (of > 1)
        h += QStringLiteral("第 %1 份标签：").arg(number);
    else
        h += QStringLiteral("标签：");
    h += escaped(s.source) + QStringLiteral("</h2>\n");
    if (s.fromImage)
        h += QStringLiteral("<p class=\"notice\"><b>注意：这份标签的文字是从图片中识别出来的，"
                            "可能有识别错误，请与原稿核对。</b></p>\n");
    if (s.unread > 0)
        h += QStringLiteral("<p class=\"notice\"><b>注意：图片中有 %1 处看似文字却未能识别，"
                            "其中的文字没有检查，请与原稿核对。</b></p>\n")
                 .arg(s.unread);
    h += QStringLiteral("<h3>标签文字</h3>\n");
    return h;
}

// The label text from `from` to `to` as its paragraph; one that goes on from a
// page before has no margin above, as a paragraph split at a page break.
QString labelParagraph(const Section& s, std::size_t from, std::size_t to) {
    return (from > 0 ? QStringLiteral("<p class=\"label\" style=\"margin-top:0\">")
                     : QStringLiteral("<p class=\"label\">")) +
           labelText(s, from, to) + QStringLiteral("</p>\n");
}

// The heading of the hit table, or the line that there is none.
QString hitsHead(const Section& s) {
    QString h = QStringLiteral("<h3>查出的违禁词</h3>\n");
    if (s.rows.empty())
        h += QStringLiteral("<p>未查出违禁词。</p>\n");
    return h;
}

// The two tables of a section: its hits and its variants.
enum class Table { Hits, Variants };

struct Column {
    QString heading;
    int percent; // share of the width
};

// The columns of a table. They have fixed shares of the width, so the rows of
// one page do not move those of another.
const std::vector<Column>& columnsOf(Table table) {
    static const std::vector<Column> hits{
        {QStringLiteral("位置（行:列）"), 16}, {QStringLiteral("违禁词"), 12},
        {QStringLiteral("编号"), 6},           {QStringLiteral("类别"), 12},
        {QStringLiteral("说明"), 34},          {QStringLiteral("建议用语"), 20}};
    static const std::vector<Column> variants{
        {QStringLiteral("位置（行:列）"), 14}, {QStringLiteral("原文写法"), 16},
        {QStringLiteral("违禁词"), 12},        {QStringLiteral("编号"), 6},
        {QStringLiteral("变体类型"), 12},      {QStringLiteral("说明"), 40}};
    return table == Table::Hits ? hits : variants;
}

std::size_t rowCount(const Section& s, Table table) {
    return table == Table::Hits ? s.rows.size() : s.variants.size();
}

QString position(std::uint32_t line, std::uint32_t column) {
    return QStringLiteral("%1:%2").arg(line).arg(column);
}

// What a variant's word stands for: its category, reason and suggestion.
QString explanation(const VariantRow& v) {
    QStringList parts;
    if (!v.category.isEmpty())
        parts << QStringLiteral("类别：") + v.category;
    if (!v.reason.isEmpty())
        parts << v.reason;
    if (!v.suggestion.isEmpty())
        parts << QStringLiteral("建议用语：") + v.suggestion;
    return parts.join(QStringLiteral("；"));
}

// The texts of the cells of row `i` of a table, unescaped.
QStringList cellsOf(const Section& s, Table table, std::size_t i) {
    if (table == Table::Hits) {
        const HitRow& r = s.rows[i];
        return {position(r.line, r.column), r.word, r.key, r.category, r.reason, r.suggestion};
    }
    const VariantRow& v = s.variants[i];
    return {position(v.line, v.column), v.form, v.word, v.key, v.kinds, explanation(v)};
}

// A table with its heading and all its rows.
QString tableHtml(const Section& s, Table table) {
    QString h = QStringLiteral("<table class=\"hits\" border=\"1\" cellspacing=\"0\" "
                               "cellpadding=\"4\" width=\"100%\">\n<thead><tr>");
    for (const Column& c : columnsOf(table))
        h += QStringLiteral("<th width=\"%1%\">").arg(c.percent) + c.heading +
             QStringLiteral("</th>");
    h += QStringLiteral("</tr></thead>\n<tbody>\n");
    for (std::size_t i = 0; i < rowCount(s, table); ++i) {
        h += QStringLiteral("<tr>");
        for (const QString& cell : cellsOf(s, table, i))
            h += QStringLiteral("<td>") + escaped(cell) + QStringLiteral("</td>");
        h += QStringLiteral("</tr>\n");
    }
    h += QStringLiteral("</tbody></table>\n");
    return h;
}

// How many of a section's variants are disputed readings of recognised
// pictures: "其中图像识别有歧义 N 处".
QString disputedCount(const Section& s) {
    return QStringLiteral("其中%1 %2 处")
        .arg(QString::fromStdString(check::variantKindName(check::VariantKind::Ocr)))
        .arg(s.disputedVariants());
}

// The heading of the variant table: only a section with variants has one.
// Disputed readings, which are no written form, are counted and explained
// when there are any.
QString variantsHead(const Section& s) {
    QString h = QStringLiteral("<h3>疑似变体</h3>\n<p class=\"note\">下面是词库中的词换了一种写法"
                               "（中间夹有空白或不可见字符、全角、大小写、繁体、部首或标点等）"
                               "出现的地方。它们不算在违禁词数里，也不标红，请逐一核对。</p>\n");
    if (s.disputedVariants() > 0)
        h += QStringLiteral("<p class=\"note\">") + escaped(disputedCount(s)) +
             QStringLiteral("：识别图片时，同一行的另一种读法在这些地方读出了词库中的词，"
                            "请对照原图核对这些字。</p>\n");
    return h;
}

// The totals that end a section.
QString totals(const Section& s) {
    QString h = QStringLiteral("<h3>合计</h3>\n<p class=\"total\">") +
                escaped(QString::fromStdString(check::resultLine(s.count))) +
                QStringLiteral("</p>\n");
    if (!s.variants.empty()) {
        h += QStringLiteral("<p class=\"total\">另有疑似变体 %1 处").arg(s.variants.size());
        if (s.disputedVariants() > 0)
            h += QStringLiteral("，") + escaped(disputedCount(s));
        h += QStringLiteral("</p>\n");
    }
    if (s.allowed > 0)
        h += QStringLiteral("<p class=\"total\">另有例外用法 %1 处（不计入）</p>\n").arg(s.allowed);
    for (const CategoryCount& c : s.categories)
        h += QStringLiteral("<p class=\"category\">类别 ") + escaped(c.category) +
             QStringLiteral("：%1 个</p>\n").arg(c.count);
    return h;
}

QString section(const Section& s, std::size_t number, std::size_t of) {
    QString h = sectionHead(s, number, of) + labelParagraph(s, 0, s.text.size()) + hitsHead(s);
    if (!s.rows.empty())
        h += tableHtml(s, Table::Hits);
    if (!s.variants.empty())
        h += variantsHead(s) + tableHtml(s, Table::Variants);
    return h + totals(s);
}

// The heading of the record and the facts of the check.
QString recordHead(const Record& record) {
    QString h;
    h += QStringLiteral("<h1>") + title + QStringLiteral("</h1>\n");
    h += QStringLiteral("<table class=\"facts\" cellspacing=\"0\" cellpadding=\"2\">\n");
    h += factRow(QStringLiteral("审查时间"),
                 record.checkedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    const DatabaseFacts& db = record.database;
    if (db.known) {
        h += factRow(QStringLiteral("词库文件"), db.fileName);
        h += factRow(QStringLiteral("词库修改时间"),
                     db.modified.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        h += factRow(QStringLiteral("词库词数"), QStringLiteral("%1 个").arg(db.wordCount));
        h += factRow(QStringLiteral("词库摘要"),
                     QStringLiteral("SHA-256 ") + db.shortSha256 + QStringLiteral("…"));
    } else {
        h += factRow(QStringLiteral("词库文件"), QStringLiteral("未知"));
        h += factRow(QStringLiteral("词库词数"), QStringLiteral("%1 个").arg(db.wordCount));
    }
    h += factRow(QStringLiteral("程序版本"), QStringLiteral("Quillora ") + record.version);
    h += QStringLiteral("</table>\n");
    h += QStringLiteral("<p class=\"note\">位置按行:列写出，行、列都从 1 开始，"
                        "列按字符（Unicode 码位）计。红字是这次检查查出的违禁词。</p>\n");
    return h;
}

// The content both formats share: the body of the page.
QString body(const Record& record) {
    QString h = recordHead(record);
    for (std::size_t i = 0; i < record.sections.size(); ++i)
        h += section(record.sections[i], i + 1, record.sections.size());
    return h;
}

// The style sheet; Qt's rich text understands the part it draws with.
const QString styleSheet =
    QStringLiteral("h1 { font-size: 18pt; text-align: center; margin-bottom: 8pt; }\n"
                   "h2 { font-size: 13pt; margin-top: 14pt; border-bottom: 1px solid #808080; }\n"
                   "h3 { font-size: 11pt; margin-top: 10pt; margin-bottom: 4pt; }\n"
                   "td.name { color: #404040; padding-right: 12pt; white-space: nowrap; }\n"
                   "p.note { color: #404040; font-size: 9pt; }\n"
                   "p.label { white-space: pre-wrap; border: 1px solid #a0a0a0; padding: 6pt; }\n"
                   "table.hits { border-collapse: collapse; border-color: #808080; }\n"
                   "table.hits th { background-color: #e8e8e8; text-align: left; }\n"
                   "p.total { font-weight: bold; }\n"
                   "p.category, p.total { margin: 2pt 0; }\n");

QFont documentFont() {
    QFont font;
    font.setFamilies(fontFamilies);
    font.setPointSizeF(10);
    return font;
}

// Drawing a page draws, besides the lines on it, the line of a paragraph just
// above the page's top (clipped away, but its text still lands in a PDF, which
// then holds that line twice). A paragraph that runs over a page's end is
// therefore split where the new page begins: the pages look the same, and each
// draws only its own lines.
// The places where a paragraph runs onto a new page.
std::vector<int> pageBreaksInParagraphs(QTextDocument& doc, qreal pageHeight) {
    std::vector<int> splits;
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const QTextLayout* lines = b.layout();
        if (!lines || lines->lineCount() < 2)
            continue;
        const qreal top = layout->blockBoundingRect(b).top();
        auto page = [&](int k) {
            return static_cast<long long>((top + lines->lineAt(k).y()) / pageHeight);
        };
        for (int k = 1; k < lines->lineCount(); ++k)
            if (page(k) != page(k - 1))
                splits.push_back(b.position() + lines->lineAt(k).textStart());
    }
    return splits;
}

// Splits the paragraphs at `splits` (positions in the document, ascending).
// The two parts keep the paragraph's place, lines and margins outside, so the
// pages stay as they were.
void splitAt(QTextDocument& doc, const std::vector<int>& splits) {
    if (splits.empty())
        return;
    // All splits are one edit, so the document is laid out anew once after
    // them. Laid out after each split, as separate edits are, the record took
    // time in the square of its length.
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    for (auto at = splits.rbegin(); at != splits.rend(); ++at) {
        cursor.setPosition(*at);
        // A line break (<br>) before the split becomes the split; left
        // there, it would end the upper part with an empty line.
        if (*at > 0 && doc.characterAt(*at - 1) == QChar(QChar::LineSeparator))
            cursor.deletePreviousChar();
        QTextBlockFormat upper = cursor.blockFormat();
        QTextBlockFormat lower = upper;
        upper.setBottomMargin(0);
        lower.setTopMargin(0);
        cursor.setBlockFormat(upper);
        cursor.insertBlock(lower);
    }
    cursor.endEditBlock();
}

void splitParagraphsAtPageBreaks(QTextDocument& doc, qreal pageHeight) {
    // The two parts keep the paragraph's place, lines and margins outside, so
    // the pages stay as they were; a second pass catches any that moved.
    for (int pass = 0; pass < 3; ++pass) {
        // The whole document laid out first (the layout works lazily, and a
        // block it has not reached has no lines to split yet), also after the
        // splits of the pass before.
        doc.pageCount();
        const std::vector<int> splits = pageBreaksInParagraphs(doc, pageHeight);
        if (splits.empty())
            return;
        splitAt(doc, splits);
    }
}

// A record of thousands of pages is laid out piece by piece, each piece drawn
// and released before the next: Qt's layout of one large document takes more
// than linear time, and its memory grows with it. The text between the tables
// (headings, the label text, totals) is laid out as rich text documents of a
// few hundred lines each (Part); the tables are drawn row by row with text
// layouts of their own (TablePainter), at the places Qt's rich text gives the
// same table, for a fraction of its time. The feet name the number of all
// pages and a PDF writer cannot go back to a page, so a first pass lays every
// piece out only to count the pages, and the second lays each out again and
// draws it.

// Where a piece begins: a piece of a section, and for the label text the
// character it goes on from.
struct Place {
    enum class Kind { Head, Label, HitsHead, Hits, VariantsHead, Variants, Totals, End };
    std::size_t section = 0;
    Kind part = Kind::Head;
    std::size_t at = 0;
};

// A place on the pages: the page and the height on it, in the coordinates of
// a page's content (its top 0, its foot below the content height).
struct Spot {
    int page = 0;
    qreal y = 0;
};

// The characters of label text of a part, to begin with.
constexpr std::size_t partCharacters = 20000;

// The rich text from `at`, with at most `characters` of label text; `end` is
// where it stops: in the label text, at a table, or Kind::End.
QString chunkHtml(const Record& record, Place at, std::size_t characters, Place& end) {
    using Kind = Place::Kind;
    const std::size_t sections = record.sections.size();
    QString h;
    while (at.part != Kind::End) {
        if (at.part == Kind::Head && at.section == 0)
            h += recordHead(record);
        if (sections == 0) {
            at.part = Kind::End;
            break;
        }
        const Section& s = record.sections[at.section];
        switch (at.part) {
        case Kind::Head:
            h += sectionHead(s, at.section + 1, sections);
            at = {at.section, Kind::Label, 0};
            break;
        case Kind::Label: {
            std::size_t to = std::min(s.text.size(), at.at + characters);
            // A surrogate pair stays whole.
            if (to < s.text.size() && QChar::isHighSurrogate(s.text[to - 1]))
                ++to;
            h += labelParagraph(s, at.at, to);
            if (to < s.text.size()) {
                end = {at.section, Kind::Label, to};
                return h;
            }
            at = {at.section, Kind::HitsHead, 0};
            break;
        }
        case Kind::HitsHead:
            h += hitsHead(s);
            at = {at.section,
                  !s.rows.empty()      ? Kind::Hits
                  : s.variants.empty() ? Kind::Totals
                                       : Kind::VariantsHead,
                  0};
            break;
        case Kind::VariantsHead:
            h += variantsHead(s);
            at = {at.section, Kind::Variants, 0};
            break;
        case Kind::Hits:
        case Kind::Variants:
            end = at;
            return h;
        case Kind::Totals:
            h += totals(s);
            at = at.section + 1 < sections ? Place{at.section + 1, Kind::Head, 0}
                                           : Place{0, Kind::End, 0};
            break;
        case Kind::End:
            break;
        }
    }
    end = at;
    return h;
}

// A part's document, laid out for `device` on pages of `pageSize`. With an
// `offset`, its first block begins that far down its first page (under a
// table drawn there), else at the top.
std::unique_ptr<QTextDocument> partDocument(const QString& html, QPagedPaintDevice& device,
                                            QSizeF pageSize, qreal offset = 0) {
    auto doc = std::make_unique<QTextDocument>();
    // Drawn once and never edited back: the splits keep no undo record.
    doc->setUndoRedoEnabled(false);
    doc->setDefaultFont(documentFont());
    doc->setDefaultStyleSheet(styleSheet);
    doc->documentLayout()->setPaintDevice(&device);
    doc->setHtml(html);
    doc->setPageSize(pageSize);
    if (offset > 0) {
        // An empty line of fixed height above the first block: Qt sets no
        // margin above a document's first block.
        QTextCursor cursor(doc.get());
        cursor.insertBlock(cursor.blockFormat(), cursor.blockCharFormat());
        cursor.movePosition(QTextCursor::Start);
        QTextBlockFormat spacer;
        // Fixed line heights are in CSS pixels.
        const qreal pixel = device.logicalDpiY() / 96.0;
        QAbstractTextDocumentLayout* layout = doc->documentLayout();
        const qreal top = layout->blockBoundingRect(doc->begin()).top();
        spacer.setLineHeight((offset - top) / pixel, QTextBlockFormat::FixedHeight);
        cursor.setBlockFormat(spacer);
    }
    return doc;
}

// A part as the first pass found it: what it holds, its pages, where the
// next piece begins.
struct Part {
    Place start;
    Spot at; // its first page; y > 0 when it begins under a table
    std::size_t characters = 0;
    int pages = 0; // the pages it fills; the next piece begins after them
    Place next;
    qreal end = 0; // when a table follows: the bottom of the last block,
                   // on the page after its `pages`
};

// The part that begins at `start` on `at`: laid out, cut at its last page
// break in the label text when it was cut there.
Part nextPart(const Record& record, Place start, Spot at, QSizeF pageSize,
              QPagedPaintDevice& device) {
    using Kind = Place::Kind;
    const qreal pageHeight = pageSize.height();
    Part part{start, at, partCharacters, 0, {}, 0};
    for (;;) {
        Place end;
        auto doc =
            partDocument(chunkHtml(record, start, part.characters, end), device, pageSize, at.y);
        const int pages = doc->pageCount();
        part.next = end;
        if (end.part == Kind::End) {
            part.pages = pages;
            return part;
        }
        auto pageOf = [&](qreal y) { return static_cast<int>(y / pageHeight); };
        QAbstractTextDocumentLayout* layout = doc->documentLayout();
        if (end.part != Kind::Label) {
            // A table follows on the page the part ends on.
            const qreal bottom = layout->blockBoundingRect(doc->lastBlock()).bottom();
            part.pages = std::min(pageOf(bottom), pages - 1);
            part.end = bottom - part.pages * pageHeight;
            return part;
        }
        // The part ends with the label's paragraph; where it goes on from.
        const std::size_t from =
            start.section == end.section && start.part == end.part ? start.at : 0;
        const QTextBlock b = doc->lastBlock();
        const QTextLayout* lines = b.layout();
        const qreal top = layout->blockBoundingRect(b).top();
        for (int k = lines ? lines->lineCount() - 1 : 0; k > 0; --k) {
            const int page = pageOf(top + lines->lineAt(k).y());
            if (page != pageOf(top + lines->lineAt(k - 1).y()) && page < pages) {
                part.pages = page;
                part.next = {end.section, Kind::Label,
                             from + static_cast<std::size_t>(lines->lineAt(k).textStart())};
                return part;
            }
        }
        // No page break to cut at: a larger part.
        part.characters *= 2;
    }
}

// The pages being drawn: turns to a page, drawing the foot of each page it
// leaves.
class Pages {
public:
    Pages(QPagedPaintDevice& device, QPainter& painter, int total, QRectF foot)
        : device_(device), painter_(painter), total_(total), foot_(foot) {
        footFont_ = documentFont();
        footFont_.setPointSizeF(9);
    }

    QPainter& painter() { return painter_; }

    void turnTo(int page) {
        while (current_ < page) {
            drawFoot();
            if (!device_.newPage())
                throw ReportError("无法为审查记录开始新的一页。");
            ++current_;
        }
    }

    void finish() { drawFoot(); }

private:
    void drawFoot() {
        painter_.setFont(footFont_);
        painter_.setPen(Qt::black);
        painter_.drawText(
            foot_, Qt::AlignCenter,
            QStringLiteral("%1 第 %2 页，共 %3 页").arg(title).arg(current_ + 1).arg(total_));
    }

    QPagedPaintDevice& device_;
    QPainter& painter_;
    int total_;
    QRectF foot_;
    QFont footFont_;
    int current_ = 0;
};

// Draws the pages of a part (pass two).
void drawPart(const Record& record, const Part& part, QSizeF pageSize, QPagedPaintDevice& device,
              Pages& pages) {
    const qreal pageHeight = pageSize.height();
    Place end;
    auto doc = partDocument(chunkHtml(record, part.start, part.characters, end), device, pageSize,
                            part.at.y);
    splitParagraphsAtPageBreaks(*doc, pageHeight);
    // A part that a table follows shares its last page with it.
    const int drawn =
        part.pages + (end.part == Place::Kind::Hits || end.part == Place::Kind::Variants ? 1 : 0);
    QPainter& painter = pages.painter();
    for (int i = 0; i < drawn; ++i) {
        pages.turnTo(part.at.page + i);
        painter.save();
        painter.translate(0, -pageHeight * i);
        const QRectF area(0, pageHeight * i, pageSize.width(), pageHeight);
        painter.setClipRect(area);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = area;
        context.palette.setColor(QPalette::Text, Qt::black);
        doc->documentLayout()->draw(&painter, context);
        painter.restore();
    }
}

// The text of a cell as the rich text shows the escaped HTML of it: line
// breaks break the line, control characters are U+FFFD, a run of white space
// (but no-break spaces) is one space, none at the start of a line.
QString shownText(const QString& cell) {
    QString out;
    out.reserve(cell.size());
    bool space = false;
    auto flushSpace = [&] {
        if (space && !out.isEmpty() && out.back() != QChar::LineSeparator)
            out += u' ';
        space = false;
    };
    for (const QChar c : cell) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == QChar::ParagraphSeparator ||
            u == QChar::LineSeparator) {
            flushSpace();
            out += QChar(QChar::LineSeparator);
        } else if ((u < 0x20 && u != u'\t') || u == 0x7F) {
            flushSpace();
            out += QChar(QChar::ReplacementCharacter);
        } else if (c.isSpace() && u != QChar::Nbsp) {
            space = true;
        } else {
            flushSpace();
            out += c;
        }
    }
    flushSpace();
    return out;
}

// A row of a table laid out: one text layout per cell, lines from the top of
// the cell's content.
struct RowLayout {
    std::vector<std::unique_ptr<QTextLayout>> cells;
    qreal height = 0; // of the tallest cell's content
};

// A table drawn row by row where Qt's rich text puts the same table: the
// columns, the cell padding, the fonts, the distances to the blocks above and
// below are read off a small table that Qt lays out; the borders are the
// lines Qt draws (light at the top and left of each cell, dark at the
// table's right and foot). Each page repeats the heading row; a row goes
// whole to the next page when it does not fit, and only a row higher than a
// page is broken, between lines.
class TablePainter {
public:
    TablePainter(Table table, QPagedPaintDevice& device, QSizeF pageSize)
        : table_(table), device_(device), pageSize_(pageSize) {
        measure();
    }

    // The table of `s` from `at`, the bottom of the block above it; drawn on
    // `pages` when given, else only laid out. Returns where the first line
    // of the block below goes.
    Spot run(const Section& s, Spot at, Pages* pages) const {
        const RowLayout heading = layRow(headings_, headFont_);
        // Where the first row of a page begins.
        const qreal firstRowTop = margin_ + headGap_ + heading.height + rowExtra_;
        // The height a row needs where it begins: all of it when it fits on a
        // page, else its first line (a row higher than a page begins where it
        // is and goes on on the next).
        auto needs = [&](const RowLayout& row) {
            if (fitsBelow(firstRowTop, row.height))
                return row.height;
            qreal line = 0;
            for (const auto& cell : row.cells)
                line = std::max(line, cell->lineAt(0).height());
            return line;
        };
        Spot top{at.page, at.y + headGap_}; // of the heading's content
        // The heading goes to the next page with the first row.
        if (!fitsBelow(top.y + heading.height + rowExtra_,
                       needs(layRow(cellsOf(s, table_, 0), bodyFont_))))
            top = {at.page + 1, margin_ + headGap_};
        qreal y = drawHeading(heading, top, pages); // content top of the next row
        qreal bottom = 0;                           // of the last row's content
        for (std::size_t i = 0; i < rowCount(s, table_); ++i) {
            const RowLayout row = layRow(cellsOf(s, table_, i), bodyFont_);
            if (i > 0 && !fitsBelow(y, needs(row))) {
                drawFoot(top.page, bottom, pages);
                top = {top.page + 1, margin_ + headGap_};
                y = drawHeading(heading, top, pages);
            }
            // From each cell the lines that fit on the page, the rest on the
            // next (a row higher than a page).
            std::vector<int> from(row.cells.size(), 0);
            for (;;) {
                qreal height = 0;
                std::vector<int> to(row.cells.size(), 0);
                bool more = false;
                for (std::size_t c = 0; c < row.cells.size(); ++c) {
                    const QTextLayout& cell = *row.cells[c];
                    const qreal shift = from[c] < cell.lineCount() ? cell.lineAt(from[c]).y() : 0;
                    int k = from[c];
                    while (k < cell.lineCount()) {
                        const QTextLine line = cell.lineAt(k);
                        const qreal lineBottom = line.y() - shift + line.height();
                        // A page holds at least one line of each cell.
                        if (k > from[c] && !fitsBelow(y, lineBottom))
                            break;
                        height = std::max(height, lineBottom);
                        ++k;
                    }
                    to[c] = k;
                    more = more || k < cell.lineCount();
                }
                // A row broken over the page reaches down to its foot.
                if (more)
                    height = std::max(height, pageSize_.height() - margin_ - below_ - y);
                if (pages)
                    drawRow(row, from, to, {top.page, y}, height, false, pages);
                bottom = y + height;
                y = bottom + rowExtra_;
                if (!more)
                    break;
                drawFoot(top.page, bottom, pages);
                from = to;
                top = {top.page + 1, margin_ + headGap_};
                y = drawHeading(heading, top, pages);
            }
        }
        drawFoot(top.page, bottom, pages);
        // The block below begins on the next page when not even its top is on
        // this one.
        const qreal below = bottom + afterGap_;
        if (below >= pageSize_.height() - margin_)
            return {top.page + 1, 0};
        return {top.page, below};
    }

private:
    // Reads the geometry off a table of one row that Qt lays out.
    void measure() {
        const std::vector<Column>& columns = columnsOf(table_);
        QString html = QStringLiteral("<h3>查出的违禁词</h3>\n");
        Section one;
        one.rows.resize(1);
        one.variants.resize(1);
        html += tableHtml(one, table_) + QStringLiteral("<h3>合计</h3>\n");
        auto doc = partDocument(html, device_, QSizeF(pageSize_.width(), 1e9));
        QAbstractTextDocumentLayout* layout = doc->documentLayout();
        QTextTable* table = nullptr;
        for (QTextFrame* f : doc->rootFrame()->childFrames())
            if (auto* t = qobject_cast<QTextTable*>(f))
                table = t;
        if (!table || table->columns() != static_cast<int>(columns.size()) || table->rows() != 2)
            throw ReportError("无法排版审查记录的表格。");
        auto block = [&](int r, int c) {
            return table->cellAt(r, c).firstCursorPosition().block();
        };
        auto fontOf = [&](const QTextBlock& b) {
            return b.charFormat().font().resolve(doc->defaultFont());
        };
        for (int c = 0; c < table->columns(); ++c) {
            const QRectF cell = layout->blockBoundingRect(block(0, c));
            x_.push_back(cell.left());
            width_.push_back(cell.width());
            headings_ << columns[static_cast<std::size_t>(c)].heading;
        }
        headFont_ = fontOf(block(0, 0));
        bodyFont_ = fontOf(block(1, 0));
        const QRectF head = layout->blockBoundingRect(block(0, 0));
        const QRectF row = layout->blockBoundingRect(block(1, 0));
        margin_ = layout->blockBoundingRect(doc->begin()).top();
        headGap_ = head.top() - layout->blockBoundingRect(doc->begin()).bottom();
        rowExtra_ = row.top() - head.bottom();
        afterGap_ = layout->blockBoundingRect(doc->lastBlock()).top() - row.bottom();
        // One CSS pixel on the device: the borders' width.
        unit_ = device_.logicalDpiY() / 96.0;
        below_ = 4.5 * unit_;
    }

    RowLayout layRow(const QStringList& cells, const QFont& font) const {
        RowLayout row;
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        for (std::size_t c = 0; c < x_.size(); ++c) {
            auto cell =
                std::make_unique<QTextLayout>(shownText(c < static_cast<std::size_t>(cells.size())
                                                            ? cells[static_cast<qsizetype>(c)]
                                                            : QString()),
                                              font, &device_);
            cell->setTextOption(option);
            cell->beginLayout();
            qreal y = 0;
            for (QTextLine line = cell->createLine(); line.isValid(); line = cell->createLine()) {
                line.setLeadingIncluded(true);
                line.setLineWidth(width_[c]);
                line.setPosition(QPointF(0, y));
                y += line.height();
            }
            cell->endLayout();
            row.height = std::max(row.height, y);
            row.cells.push_back(std::move(cell));
        }
        return row;
    }

    // Whether content of `height` whose top is `y` fits on the page with the
    // border below it.
    bool fitsBelow(qreal y, qreal height) const {
        return y + height + below_ <= pageSize_.height() - margin_;
    }

    // Draws the heading with its content top at `top`; returns the content top
    // of the row below it.
    qreal drawHeading(const RowLayout& heading, Spot top, Pages* pages) const {
        if (pages) {
            const std::vector<int> from(heading.cells.size(), 0);
            std::vector<int> to;
            for (const auto& cell : heading.cells)
                to.push_back(cell->lineCount());
            drawRow(heading, from, to, top, heading.height, true, pages);
        }
        return top.y + heading.height + rowExtra_;
    }

    // The lines `from` to `to` of each cell of a row, its content top at `at`
    // and `height` high, with its borders (and background for the heading).
    void drawRow(const RowLayout& row, const std::vector<int>& from, const std::vector<int>& to,
                 Spot at, qreal height, bool heading, Pages* pages) const {
        pages->turnTo(at.page);
        QPainter& painter = pages->painter();
        const qreal top = at.y - 5.62 * unit_;             // of the border above the row
        const qreal bottom = at.y + height + 3.34 * unit_; // of the border below it
        const qreal left = x_.front() - 5.14 * unit_;
        const qreal right = x_.back() + width_.back() + 4.02 * unit_;
        if (heading)
            painter.fillRect(QRectF(left, top, right - left, bottom - top), headBackground);
        painter.setPen(Qt::black);
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            const QTextLayout& cell = *row.cells[c];
            if (from[c] >= to[c])
                continue;
            const qreal shift = cell.lineAt(from[c]).y();
            for (int k = from[c]; k < to[c]; ++k)
                cell.lineAt(k).draw(&painter, QPointF(x_[c], at.y - shift));
        }
        painter.fillRect(QRectF(left, top, right - left, unit_), lightBorder);
        for (const qreal x : x_)
            painter.fillRect(QRectF(x - 5.14 * unit_, top, unit_, bottom - top + unit_),
                             lightBorder);
        painter.fillRect(QRectF(right, top, unit_, bottom - top + unit_), darkBorder);
    }

    // The border under the last row of a page, whose content ends at `bottom`.
    void drawFoot(int page, qreal bottom, Pages* pages) const {
        if (!pages)
            return;
        pages->turnTo(page);
        const qreal left = x_.front() - 5.14 * unit_;
        const qreal right = x_.back() + width_.back() + 4.02 * unit_;
        pages->painter().fillRect(QRectF(left, bottom + 3.5 * unit_, right - left + unit_, unit_),
                                  darkBorder);
    }

    inline static const QColor headBackground{0xe8, 0xe8, 0xe8};
    inline static const QColor lightBorder{0xc0, 0xc0, 0xc0};
    inline static const QColor darkBorder{0x80, 0x80, 0x80};

    Table table_;
    QPagedPaintDevice& device_;
    QSizeF pageSize_;
    QStringList headings_;
    std::vector<qreal> x_, width_; // of each column's content
    QFont headFont_, bodyFont_;
    qreal margin_ = 0;   // the top of a page's first block
    qreal headGap_ = 0;  // from the bottom of the block above to the heading's content
    qreal rowExtra_ = 0; // from one row's content to the next one's
    qreal afterGap_ = 0; // from the last row's content to the block below
    qreal unit_ = 1;
    qreal below_ = 0; // from a row's content to the bottom of the border below it
};

[[noreturn]] void saveFailed(const QString& path, const std::string& why) {
    throw ReportError("无法保存审查记录" + sys::inQuotes(path.toStdString()) + "：" + why + "。");
}

} // namespace

QByteArray toHtml(const Record& record) {
    QString families;
    for (const QString& f : fontFamilies)
        families += u'"' + f + QStringLiteral("\", ");
    const QString page =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>") +
        title + QStringLiteral("</title>\n<style>\nbody { font-family: ") + families +
        QStringLiteral("\"Microsoft YaHei\", SimSun, sans-serif; font-size: 10.5pt; "
                       "max-width: 60em; margin: 2em auto; color: #000000; }\n") +
        styleSheet + QStringLiteral("</style>\n</head>\n<body>\n") + body(record) +
        QStringLiteral("</body>\n</html>\n");
    return page.toUtf8();
}

void paint(const Record& record, QPagedPaintDevice& device) {
    // Each page: the content above, its number in a line at the foot.
    const qreal width = device.width();
    const qreal height = device.height();
    QFont footFont = documentFont();
    footFont.setPointSizeF(9);
    const qreal footer = QFontMetricsF(footFont, &device).height() * 2;
    const qreal contentHeight = height - footer;
    if (width <= 0 || contentHeight <= 0)
        throw ReportError("纸张太小，放不下审查记录。");
    const QSizeF pageSize(width, contentHeight);
    const TablePainter hits(Table::Hits, device, pageSize);
    const TablePainter variants(Table::Variants, device, pageSize);

    // The pieces one after the other (see Place); a table between two parts.
    using Kind = Place::Kind;
    auto table = [&](const Place& at) -> const TablePainter& {
        return at.part == Kind::Hits ? hits : variants;
    };
    auto after = [&](const Place& at) {
        const Section& s = record.sections[at.section];
        return Place{
            at.section,
            at.part == Kind::Hits && !s.variants.empty() ? Kind::VariantsHead : Kind::Totals, 0};
    };
    std::vector<Part> parts;
    Spot spot;
    for (Place at; at.part != Kind::End;) {
        Part part = nextPart(record, at, spot, pageSize, device);
        parts.push_back(part);
        at = part.next;
        spot = {part.at.page + part.pages, 0};
        if (at.part == Kind::Hits || at.part == Kind::Variants) {
            spot = table(at).run(record.sections[at.section], {spot.page, part.end}, nullptr);
            at = after(at);
        }
    }
    const int total = spot.page + (spot.y > 0 ? 1 : 0);

    QPainter painter;
    if (!painter.begin(&device))
        throw ReportError("无法在打印机或文件上绘制审查记录。");
    Pages pages(device, painter, std::max(total, 1), QRectF(0, contentHeight, width, footer));
    for (const Part& part : parts) {
        drawPart(record, part, pageSize, device, pages);
        if (part.next.part == Kind::Hits || part.next.part == Kind::Variants)
            table(part.next).run(record.sections[part.next.section],
                                 {part.at.page + part.pages, part.end}, &pages);
    }
    pages.finish();
    if (!painter.end())
        throw ReportError("无法完成审查记录的绘制。");
}

QByteArray toPdf(const Record& record) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Quillora ") + record.version);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(18, 16, 18, 12), QPageLayout::Millimeter);
        writer.setResolution(600);
        paint(record, writer);
    }
    return buffer.data();
}

std::optional<Format> formatOf(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QStringLiteral("pdf"))
        return Format::Pdf;
    if (suffix == QStringLiteral("html") || suffix == QStringLiteral("htm"))
        return Format::Html;
    return std::nullopt;
}

void save(const Record& record, const QString& path) {
    const std::optional<Format> format = formatOf(path);
    if (!format)
        saveFailed(path, "文件名应以 .pdf 或 .html 结尾");
    writeAtomically(path, *format == Format::Pdf ? toPdf(record) : toHtml(record));
}

void writeAtomically(const QString& path, const QByteArray& bytes) {
    try {
        sys::replaceFile(
            QFile::encodeName(path).toStdString(),
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const sys::FileError& e) {
        saveFailed(path, e.what());
    }
}

} // namespace quillora::report
