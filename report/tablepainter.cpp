#include "report/tablepainter.h"

#include <QAbstractTextDocumentLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <algorithm>

namespace quillora::report::detail {

namespace {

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

} // namespace

TablePainter::TablePainter(TableShape shape, QPagedPaintDevice& device, QSizeF pageSize)
    : shape_(shape), device_(device), pageSize_(pageSize) {
    measure();
}

// The table of `s` from `at`, the bottom of the block above it; drawn on
// `pages` when given, else only laid out. Returns where the first line
// of the block below goes.
Spot TablePainter::run(const Section& s, Spot at, Pages* pages) const {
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
                   needs(layRow(cellsOf(s, shape_, 0), bodyFont_))))
        top = {at.page + 1, margin_ + headGap_};
    qreal y = drawHeading(heading, top, pages); // content top of the next row
    qreal bottom = 0;                           // of the last row's content
    for (std::size_t i = 0; i < rowCount(s, shape_.table); ++i) {
        const RowLayout row = layRow(cellsOf(s, shape_, i), bodyFont_);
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

// Reads the geometry off a table of one row that Qt lays out.
void TablePainter::measure() {
    const std::vector<Column>& columns = columnsOf(shape_);
    QString html = QStringLiteral("<h3>查出的违禁词</h3>\n");
    Section one;
    one.rows.resize(1);
    one.variants.resize(1);
    one.allowedRows.resize(1);
    html += tableHtml(one, shape_) + QStringLiteral("<h3>合计</h3>\n");
    auto doc = partDocument(html, device_, QSizeF(pageSize_.width(), 1e9));
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    QTextTable* table = nullptr;
    for (QTextFrame* f : doc->rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(f))
            table = t;
    if (!table || table->columns() != static_cast<int>(columns.size()) || table->rows() != 2)
        throw ReportError("无法排版审查记录的表格。");
    auto block = [&](int r, int c) { return table->cellAt(r, c).firstCursorPosition().block(); };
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

RowLayout TablePainter::layRow(const QStringList& cells, const QFont& font) const {
    RowLayout row;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (std::size_t c = 0; c < x_.size(); ++c) {
        auto cell = std::make_unique<QTextLayout>(
            shownText(c < static_cast<std::size_t>(cells.size()) ? cells[static_cast<qsizetype>(c)]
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
bool TablePainter::fitsBelow(qreal y, qreal height) const {
    return y + height + below_ <= pageSize_.height() - margin_;
}

// Draws the heading with its content top at `top`; returns the content top
// of the row below it.
qreal TablePainter::drawHeading(const RowLayout& heading, Spot top, Pages* pages) const {
    if (pages) {
        const std::vector<int> from(heading.cells.size(), 0);
        std::vector<int> to;
        for (const auto& cell : heading.cells)
            to.push_back(cell->lineCount());
        drawRow(heading, from, to, top, heading.height, true, pages);
    }
    return top.y + heading.height + rowExtra_;
}

// The border under the last row of a page, whose content ends at `bottom`.
void TablePainter::drawRow(const RowLayout& row, const std::vector<int>& from,
                           const std::vector<int>& to, Spot at, qreal height, bool heading,
                           Pages* pages) const {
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
        painter.fillRect(QRectF(x - 5.14 * unit_, top, unit_, bottom - top + unit_), lightBorder);
    painter.fillRect(QRectF(right, top, unit_, bottom - top + unit_), darkBorder);
}

// The border under the last row of a page, whose content ends at `bottom`.
void TablePainter::drawFoot(int page, qreal bottom, Pages* pages) const {
    if (!pages)
        return;
    pages->turnTo(page);
    const qreal left = x_.front() - 5.14 * unit_;
    const qreal right = x_.back() + width_.back() + 4.02 * unit_;
    pages->painter().fillRect(QRectF(left, bottom + 3.5 * unit_, right - left + unit_, unit_),
                              darkBorder);
}

} // namespace quillora::report::detail
