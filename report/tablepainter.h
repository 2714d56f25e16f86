#pragma once

// The record's tables drawn row by row on the pages of a PDF or a printer.
// Inside the report library only.

#include "report/document.h"
#include "report/paginator.h"

#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QStringList>
#include <QTextLayout>
#include <memory>
#include <vector>

class QPagedPaintDevice;

namespace quillora::report::detail {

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
    TablePainter(TableShape shape, QPagedPaintDevice& device, QSizeF pageSize);

    // The table of `s` from `at`, the bottom of the block above it; drawn on
    // `pages` when given, else only laid out. Returns where the first line
    // of the block below goes.
    Spot run(const Section& s, Spot at, Pages* pages) const;

private:
    // Reads the geometry off a table of one row that Qt lays out.
    void measure();

    RowLayout layRow(const QStringList& cells, const QFont& font) const;

    // Whether content of `height` whose top is `y` fits on the page with the
    // border below it.
    bool fitsBelow(qreal y, qreal height) const;

    // Draws the heading with its content top at `top`; returns the content top
    // of the row below it.
    qreal drawHeading(const RowLayout& heading, Spot top, Pages* pages) const;

    // The lines `from` to `to` of each cell of a row, its content top at `at`
    // and `height` high, with its borders (and background for the heading).
    void drawRow(const RowLayout& row, const std::vector<int>& from, const std::vector<int>& to,
                 Spot at, qreal height, bool heading, Pages* pages) const;

    // The border under the last row of a page, whose content ends at `bottom`.
    void drawFoot(int page, qreal bottom, Pages* pages) const;

    inline static const QColor headBackground{0xe8, 0xe8, 0xe8};
    inline static const QColor lightBorder{0xc0, 0xc0, 0xc0};
    inline static const QColor darkBorder{0x80, 0x80, 0x80};

    TableShape shape_;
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

} // namespace quillora::report::detail
