#include "report/render.h"

#include "check/texts.h"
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

// The hit table with the rows from `from` to `to`. The columns have fixed
// shares of the width, so the rows of one part do not move those of another.
QString hitTable(const Section& s, std::size_t from, std::size_t to) {
    QString h = QStringLiteral(
        "<table class=\"hits\" border=\"1\" cellspacing=\"0\" cellpadding=\"4\" "
        "width=\"100%\">\n<thead><tr><th width=\"16%\">位置（行:列）</th>"
        "<th width=\"12%\">违禁词</th><th width=\"6%\">编号</th><th width=\"12%\">类别</th>"
        "<th width=\"34%\">说明</th><th width=\"20%\">建议用语</th></tr></thead>\n<tbody>\n");
    for (std::size_t i = from; i < to; ++i) {
        const HitRow& r = s.rows[i];
        h += QStringLiteral("<tr><td>%1:%2</td><td>").arg(r.line).arg(r.column) + escaped(r.word) +
             QStringLiteral("</td><td>") + escaped(r.key) + QStringLiteral("</td><td>") +
             escaped(r.category) + QStringLiteral("</td><td>") + escaped(r.reason) +
             QStringLiteral("</td><td>") + escaped(r.suggestion) + QStringLiteral("</td></tr>\n");
    }
    h += QStringLiteral("</tbody></table>\n");
    return h;
}

// The totals that end a section.
QString totals(const Section& s) {
    QString h = QStringLiteral("<h3>合计</h3>\n<p class=\"total\">") +
                escaped(QString::fromStdString(check::resultLine(s.count))) +
                QStringLiteral("</p>\n");
    for (const CategoryCount& c : s.categories)
        h += QStringLiteral("<p class=\"category\">类别 ") + escaped(c.category) +
             QStringLiteral("：%1 个</p>\n").arg(c.count);
    return h;
}

QString section(const Section& s, std::size_t number, std::size_t of) {
    QString h = sectionHead(s, number, of) + labelParagraph(s, 0, s.text.size()) + hitsHead(s);
    if (!s.rows.empty())
        h += hitTable(s, 0, s.rows.size());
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

// A record of thousands of pages is laid out in parts, each a document of its
// own that is drawn and released before the next: Qt's layout of one large
// document takes more than linear time in its table rows, and its memory grows
// with it. A part holds up to a few hundred lines of the label text or rows of
// the hit table and is cut at its last page break that falls in the label text
// or between rows: what begins on its last page goes to the next part, which so
// starts at the top of a page, where the record splits the paragraph and
// repeats the table heading anyway. The pages are the same as those of the
// whole record laid out at once.

// Where a part begins: a piece of a section, and for the label text or the
// hit table the character or row it goes on from.
struct Place {
    enum class Kind { Head, Label, HitsHead, Rows, Totals, End };
    std::size_t section = 0;
    Kind part = Kind::Head;
    std::size_t at = 0;
};

// The characters of label text and the rows of a part, to begin with.
constexpr std::size_t partCharacters = 20000;
constexpr std::size_t partRows = 200;

// The record from `at`, with at most `characters` of label text and `rows`
// rows of a hit table; `end` is where it stops (Kind::End when at the end).
QString chunkHtml(const Record& record, Place at, std::size_t characters, std::size_t rows,
                  Place& end) {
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
            at = {at.section, s.rows.empty() ? Kind::Totals : Kind::Rows, 0};
            break;
        case Kind::Rows: {
            const std::size_t to = std::min(s.rows.size(), at.at + rows);
            h += hitTable(s, at.at, to);
            if (to < s.rows.size()) {
                end = {at.section, Kind::Rows, to};
                return h;
            }
            at = {at.section, Kind::Totals, 0};
            break;
        }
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

// A part's document, laid out for `device`.
std::unique_ptr<QTextDocument> partDocument(const QString& html, QPagedPaintDevice& device) {
    auto doc = std::make_unique<QTextDocument>();
    // Drawn once and never edited back: the splits keep no undo record.
    doc->setUndoRedoEnabled(false);
    doc->setDefaultFont(documentFont());
    doc->setDefaultStyleSheet(styleSheet);
    doc->documentLayout()->setPaintDevice(&device);
    doc->setHtml(html);
    return doc;
}

// A part as the first pass found it: what it holds, its pages, where the
// next begins.
struct Part {
    Place start;
    std::size_t characters = 0;
    std::size_t rows = 0;
    int pages = 0;
    Place next;
};

// The part that begins at `start`: laid out, cut at its last page break in
// the label text or between rows of the hit table that it was cut in.
Part nextPart(const Record& record, Place start, qreal width, qreal pageHeight,
              QPagedPaintDevice& device) {
    using Kind = Place::Kind;
    Part part{start, partCharacters, partRows, 0, {}};
    for (;;) {
        Place end;
        auto doc = partDocument(chunkHtml(record, start, part.characters, part.rows, end), device);
        doc->setPageSize(QSizeF(width, pageHeight));
        const int pages = doc->pageCount();
        if (end.part == Kind::End) {
            part.pages = pages;
            part.next = end;
            return part;
        }
        auto pageOf = [&](qreal y) { return static_cast<int>(y / pageHeight); };
        QAbstractTextDocumentLayout* layout = doc->documentLayout();
        // Where the label text or table the part ends in goes on from.
        const std::size_t from =
            start.section == end.section && start.part == end.part ? start.at : 0;
        if (end.part == Kind::Label) {
            // The part ends with the label's paragraph.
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
        } else {
            // The part ends with the hit table; row 0 is its heading.
            QTextTable* table = nullptr;
            for (QTextFrame* f : doc->rootFrame()->childFrames())
                if (auto* t = qobject_cast<QTextTable*>(f))
                    table = t;
            auto rowTop = [&](int r) {
                return layout->blockBoundingRect(table->cellAt(r, 0).firstCursorPosition().block())
                    .top();
            };
            // The bottom of row r: Qt breaks a row that runs over a page's end
            // inside its cells, so a cut goes only between rows that it did not.
            auto rowBottom = [&](int r) {
                qreal bottom = 0;
                for (int c = 0; c < table->columns(); ++c)
                    bottom = std::max(
                        bottom,
                        layout->blockBoundingRect(table->cellAt(r, c).lastCursorPosition().block())
                            .bottom());
                return bottom;
            };
            for (int r = table ? table->rows() - 1 : 0; r > 1; --r) {
                const int page = pageOf(rowTop(r));
                if (page != pageOf(rowTop(r - 1)) && page > 0 &&
                    rowBottom(r - 1) <= page * pageHeight) {
                    part.pages = page;
                    part.next = {end.section, Kind::Rows, from + static_cast<std::size_t>(r - 1)};
                    return part;
                }
            }
        }
        // No page break to cut at: a larger part.
        part.characters *= 2;
        part.rows *= 2;
    }
}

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

    // The record is laid out in parts, one after the other (see Part). The
    // feet name the number of all pages, so a first pass lays the parts out
    // only to count their pages; the second lays each out again and draws it.
    std::vector<Part> parts;
    int pages = 0;
    for (Place at; at.part != Place::Kind::End;) {
        Part part = nextPart(record, at, width, contentHeight, device);
        pages += part.pages;
        at = part.next;
        parts.push_back(part);
    }

    QPainter painter;
    if (!painter.begin(&device))
        throw ReportError("无法在打印机或文件上绘制审查记录。");
    int page = 0;
    for (const Part& part : parts) {
        Place end;
        auto doc =
            partDocument(chunkHtml(record, part.start, part.characters, part.rows, end), device);
        doc->setPageSize(QSizeF(width, contentHeight));
        splitParagraphsAtPageBreaks(*doc, contentHeight);
        for (int i = 0; i < part.pages; ++i, ++page) {
            if (page > 0 && !device.newPage())
                throw ReportError("无法为审查记录开始新的一页。");
            painter.save();
            painter.translate(0, -contentHeight * i);
            const QRectF area(0, contentHeight * i, width, contentHeight);
            painter.setClipRect(area);
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = area;
            context.palette.setColor(QPalette::Text, Qt::black);
            doc->documentLayout()->draw(&painter, context);
            painter.restore();
            painter.setFont(footFont);
            painter.setPen(Qt::black);
            painter.drawText(
                QRectF(0, contentHeight, width, footer), Qt::AlignCenter,
                QStringLiteral("%1 第 %2 页，共 %3 页").arg(title).arg(page + 1).arg(pages));
        }
    }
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
