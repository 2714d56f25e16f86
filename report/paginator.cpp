#include "report/paginator.h"

#include "report/document.h"
#include "report/render.h"
#include "report/tablepainter.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <map>
#include <vector>

namespace quillora::report::detail {

namespace {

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
    enum class Kind {
        Head,
        Label,
        HitsHead,
        Hits,
        VariantsHead,
        Variants,
        AllowedHead,
        Allowed,
        Totals,
        End
    };
    std::size_t section = 0;
    Kind part = Kind::Head;
    std::size_t at = 0;
};

bool isTable(Place::Kind kind) {
    return kind == Place::Kind::Hits || kind == Place::Kind::Variants ||
           kind == Place::Kind::Allowed;
}

Table tableOf(Place::Kind kind) {
    return kind == Place::Kind::Hits       ? Table::Hits
           : kind == Place::Kind::Variants ? Table::Variants
                                           : Table::Allowed;
}

// What comes after the table `kind` of `s` (or where it would be when the
// section has none of its rows): the next table's heading, or the totals.
Place::Kind after(const Section& s, Place::Kind kind) {
    using Kind = Place::Kind;
    if (kind == Kind::Hits && !s.variants.empty())
        return Kind::VariantsHead;
    if ((kind == Kind::Hits || kind == Kind::Variants) && !s.allowedRows.empty())
        return Kind::AllowedHead;
    return Kind::Totals;
}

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
            at = {at.section, !s.rows.empty() ? Kind::Hits : after(s, Kind::Hits), 0};
            break;
        case Kind::VariantsHead:
            h += variantsHead(s);
            at = {at.section, Kind::Variants, 0};
            break;
        case Kind::AllowedHead:
            h += allowedHead(s);
            at = {at.section, Kind::Allowed, 0};
            break;
        case Kind::Hits:
        case Kind::Variants:
        case Kind::Allowed:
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

} // namespace

std::unique_ptr<QTextDocument> partDocument(const QString& html, QPagedPaintDevice& device,
                                            QSizeF pageSize, qreal offset) {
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

namespace {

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

// Draws the pages of a part (pass two).
void drawPart(const Record& record, const Part& part, QSizeF pageSize, QPagedPaintDevice& device,
              Pages& pages) {
    const qreal pageHeight = pageSize.height();
    Place end;
    auto doc = partDocument(chunkHtml(record, part.start, part.characters, end), device, pageSize,
                            part.at.y);
    splitParagraphsAtPageBreaks(*doc, pageHeight);
    // A part that a table follows shares its last page with it.
    const int drawn = part.pages + (isTable(end.part) ? 1 : 0);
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
} // namespace

Pages::Pages(QPagedPaintDevice& device, QPainter& painter, int total, QRectF foot)
    : device_(device), painter_(painter), total_(total), foot_(foot) {
    footFont_ = documentFont();
    footFont_.setPointSizeF(9);
}

void Pages::turnTo(int page) {
    while (current_ < page) {
        drawFoot();
        if (!device_.newPage())
            throw ReportError("无法为审查记录开始新的一页。");
        ++current_;
    }
}

void Pages::drawFoot() {
    painter_.setFont(footFont_);
    painter_.setPen(Qt::black);
    painter_.drawText(
        foot_, Qt::AlignCenter,
        QStringLiteral("%1 第 %2 页，共 %3 页").arg(title).arg(current_ + 1).arg(total_));
}

} // namespace quillora::report::detail

namespace quillora::report {

void paint(const Record& record, QPagedPaintDevice& device) {
    using namespace detail;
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
    // One painter for each shape of table the record has.
    std::vector<std::pair<TableShape, std::unique_ptr<TablePainter>>> painters;

    // The pieces one after the other (see Place); a table between two parts.
    using Kind = Place::Kind;
    auto table = [&](const Place& at) -> const TablePainter& {
        const TableShape shape = shapeOf(record.sections[at.section], tableOf(at.part));
        for (const auto& [made, painter] : painters)
            if (made == shape)
                return *painter;
        painters.emplace_back(shape, std::make_unique<TablePainter>(shape, device, pageSize));
        return *painters.back().second;
    };
    std::vector<Part> parts;
    Spot spot;
    for (Place at; at.part != Kind::End;) {
        Part part = nextPart(record, at, spot, pageSize, device);
        parts.push_back(part);
        at = part.next;
        spot = {part.at.page + part.pages, 0};
        if (isTable(at.part)) {
            spot = table(at).run(record.sections[at.section], {spot.page, part.end}, nullptr);
            at = {at.section, after(record.sections[at.section], at.part), 0};
        }
    }
    const int total = spot.page + (spot.y > 0 ? 1 : 0);

    QPainter painter;
    if (!painter.begin(&device))
        throw ReportError("无法在打印机或文件上绘制审查记录。");
    Pages pages(device, painter, std::max(total, 1), QRectF(0, contentHeight, width, footer));
    for (const Part& part : parts) {
        drawPart(record, part, pageSize, device, pages);
        if (isTable(part.next.part))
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
        writer.setTitle(detail::title);
        writer.setCreator(QStringLiteral("Quillora ") + record.version);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(18, 16, 18, 12), QPageLayout::Millimeter);
        writer.setResolution(600);
        paint(record, writer);
    }
    return buffer.data();
}

} // namespace quillora::report
