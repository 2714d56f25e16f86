#pragma once

// The record laid out on pages in two passes (see paginator.cpp): what the
// table painter shares with it. Inside the report library only.

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>

class QPagedPaintDevice;
class QPainter;
class QTextDocument;

namespace quillora::report::detail {

// A place on the pages: the page and the height on it, in the coordinates of
// a page's content (its top 0, its foot below the content height).
struct Spot {
    int page = 0;
    qreal y = 0;
};

// The pages being drawn: turns to a page, drawing the foot of each page it
// leaves.
class Pages {
public:
    Pages(QPagedPaintDevice& device, QPainter& painter, int total, QRectF foot);

    QPainter& painter() { return painter_; }
    void turnTo(int page);
    void finish() { drawFoot(); }

private:
    void drawFoot();

    QPagedPaintDevice& device_;
    QPainter& painter_;
    int total_;
    QRectF foot_;
    QFont footFont_;
    int current_ = 0;
};

// A piece of the record's rich text laid out for `device` on pages of
// `pageSize`. With an `offset`, its first block begins that far down its
// first page (under a table drawn there), else at the top.
std::unique_ptr<QTextDocument> partDocument(const QString& html, QPagedPaintDevice& device,
                                            QSizeF pageSize, qreal offset = 0);

} // namespace quillora::report::detail
