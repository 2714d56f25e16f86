/*
 * Shows recognised pages as pictures with frames around what was read, what was doubtful and what
 * stayed unread. OcrReview keeps the pages of an extraction that did not come from a text layer
 * and hands one at a time to its PageView through showPage(). PageView maps picture coordinates to
 * its own by scale() and origin(); painting and tool tips both go through toWidget(), so a tip
 * belongs to the frame under the mouse. The zoom acts through the view's minimum size, which makes
 * the surrounding area scroll.
 */
#include "ui/ocrreview.h"

#include "ui_ocrreview.h"

#include <QComboBox>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace quillora::ui {

namespace {

// The grey picture as a QImage; a null image when its size and its pixels do
// not agree.
QImage toImage(const extract::GreyImage& grey) {
    // A buffer shorter than the stated size would be read past its end below. The cast comes
    // before the multiplication, so the product is not formed in int.
    if (grey.width <= 0 || grey.height <= 0 ||
        grey.pixels.size() != static_cast<std::size_t>(grey.width) * grey.height)
        return {};
    QImage image(grey.width, grey.height, QImage::Format_Grayscale8);
    if (image.isNull())
        return {};
    // Copied row by row, because QImage pads its rows to a multiple of 4 bytes: a row 10 pixels
    // wide takes 12.
    for (int y = 0; y < grey.height; ++y)
        std::copy_n(grey.pixels.data() + static_cast<std::size_t>(y) * grey.width, grey.width,
                    image.scanLine(y));
    return image;
}

QString percent(float confidence) {
    // Values outside 0 to 100 are pulled to the nearer end and the rest rounded, so 87.6 shows as
    // 88%.
    return QStringLiteral("%1%").arg(std::lround(std::clamp(confidence, 0.0f, 100.0f)));
}

const QColor lineColour(30, 110, 230);
const QColor uncertainColour(255, 140, 0);
// Lines whose readings disagreed: purple, apart from the blue and the orange,
// outlined and lightly tinted so that the characters stay readable.
const QColor disputedColour(170, 30, 200);
const QColor disputedTint(170, 30, 200, 40);
// What the reviewer is told to look for.
const QString disputedMark = QStringLiteral("紫框");
// Parts that look like text but gave none: a thick dashed orange frame, named.
const QString unreadText = QStringLiteral("此处有未识别的内容");

// A line counts as disputed as soon as it has one other reading, however high its confidence.
bool disputed(const extract::OcrLine& line) {
    return !line.alternatives.empty();
}

int disputedCount(const std::vector<extract::OcrLine>& lines) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), disputed));
}

// What the mouse resting on a line shows: what was read and how sure; for a
// line whose readings disagreed the reading taken and every other one.
QString lineTip(const extract::OcrLine& line) {
    const QString text = QString::fromStdString(line.text);
    if (!disputed(line))
        return QStringLiteral("识别为：%1\n置信度：%2").arg(text, percent(line.confidence));
    QString tip = QStringLiteral("识别结果有分歧（%1）：\n采用的读法：%2").arg(disputedMark, text);
    for (const std::string& other : line.alternatives)
        tip += QStringLiteral("\n另一种读法：%1").arg(QString::fromStdString(other));
    return tip + QStringLiteral("\n置信度：%1").arg(percent(line.confidence));
}

} // namespace

PageView::PageView(QWidget* parent) : QWidget(parent) {
    setBackgroundRole(QPalette::Dark);
    setAutoFillBackground(true);
}

void PageView::setPage(const extract::Page& page) {
    image_ = toImage(page.image);
    lines_ = page.lines;
    unread_ = page.unread;
    // The minimum size depends on the picture, so the same zoom is applied again for the new one;
    // this also repaints.
    setZoom(zoom_);
}

void PageView::setZoom(Zoom zoom) {
    zoom_ = zoom;
    // At the picture's own size the view is as large as the picture, at its
    // width as tall as the scaled picture, and the scroll area around it
    // scrolls.
    if (zoom_ == Zoom::Actual && !image_.isNull())
        setMinimumSize(image_.size());
    else if (zoom_ == Zoom::FitWidth && !image_.isNull())
        setMinimumSize(100, static_cast<int>(std::ceil(image_.height() * scale())));
    else
        setMinimumSize(100, 100);
    update();
}

void PageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // At this zoom the height follows from the width and must be worked out again. The new minimum
    // changes only the height, and the same width gives the same height, so the resizing comes to
    // rest.
    if (zoom_ == Zoom::FitWidth)
        setZoom(zoom_);
}

int PageView::uncertainBoxes() const {
    int n = 0;
    for (const extract::OcrLine& line : lines_)
        n += static_cast<int>(line.uncertainSymbols.size());
    return n;
}

int PageView::disputedLines() const {
    return disputedCount(lines_);
}

double PageView::scale() const {
    // Keeps the divisions below from dividing by a width or height of zero.
    if (image_.isNull())
        return 1;
    if (zoom_ == Zoom::Actual)
        return 1;
    if (zoom_ == Zoom::FitWidth)
        return static_cast<double>(width()) / image_.width();
    // The smaller ratio lets the whole page fit: 1000 by 1500 in a view of 600 by 600 gives
    // min(0.6, 0.4) = 0.4.
    return std::min(static_cast<double>(width()) / image_.width(),
                    static_cast<double>(height()) / image_.height());
}

QPointF PageView::origin() const {
    const double s = scale();
    // Centres the picture: at scale 0.4 in that view it is 400 wide, which leaves 100 on the left
    // and nothing above. A picture larger than the view starts at 0, so its top left corner is not
    // cut off.
    return {std::max(0.0, (width() - image_.width() * s) / 2),
            std::max(0.0, (height() - image_.height() * s) / 2)};
}

QRectF PageView::toWidget(const extract::Box& box) const {
    const double s = scale();
    const QPointF o = origin();
    // In the same example a box at (500, 250) lands at (300, 100).
    return {o.x() + box.x * s, o.y() + box.y * s, box.width * s, box.height * s};
}

void PageView::paintEvent(QPaintEvent*) {
    if (image_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double s = scale();
    painter.drawImage(QRectF(origin(), QSizeF(image_.width() * s, image_.height() * s)), image_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    QPen line(lineColour, 1.5);
    // Cosmetic pens keep their width whatever the painter's scale; the boxes are scaled by
    // toWidget(), so the frames are equally thick at each zoom.
    line.setCosmetic(true);
    QPen uncertain(uncertainColour, 2.5);
    uncertain.setCosmetic(true);
    QPen disputedLine(disputedColour, 2.5);
    disputedLine.setCosmetic(true);
    for (const extract::OcrLine& l : lines_) {
        if (disputed(l)) {
            // The frame stands 2 pixels off the line, so the thicker pen covers less of the
            // characters.
            const QRectF r = toWidget(l.box).adjusted(-2, -2, 2, 2);
            painter.fillRect(r, disputedTint);
            painter.setPen(disputedLine);
            painter.drawRect(r);
        } else {
            painter.setPen(line);
            painter.drawRect(toWidget(l.box).adjusted(-1, -1, 1, 1));
        }
        // Drawn after the frame of their line, so that its tint does not lie over them.
        painter.setPen(uncertain);
        for (const extract::Box& b : l.uncertainSymbols)
            painter.drawRect(toWidget(b).adjusted(-1, -1, 1, 1));
    }
    QPen unread(uncertainColour, 3.5, Qt::DashLine);
    unread.setCosmetic(true);
    // Unread parts come after all lines, and their frames stay visible where they cross those of a
    // line.
    for (const extract::Box& b : unread_) {
        const QRectF r = toWidget(b).adjusted(-4, -4, 4, 4);
        painter.setPen(unread);
        painter.drawRect(r);
        // drawText() takes the baseline, so the ascent is added to put the words just below the
        // frame.
        painter.drawText(r.bottomLeft() + QPointF(0, painter.fontMetrics().ascent() + 2),
                         unreadText);
    }
}

bool PageView::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    // Unread parts are tried before the lines: where both cover the mouse, the tip names the
    // unread part.
    for (const extract::Box& b : unread_) {
        const QRectF r = toWidget(b);
        if (r.contains(help->pos())) {
            QToolTip::showText(help->globalPos(), unreadText, this, r.toAlignedRect());
            return true;
        }
    }
    for (const extract::OcrLine& l : lines_) {
        const QRectF r = toWidget(l.box);
        if (r.contains(help->pos())) {
            QToolTip::showText(help->globalPos(), lineTip(l), this, r.toAlignedRect());
            return true;
        }
    }
    // The mouse is on no box, so a tip still showing from one is taken away.
    QToolTip::hideText();
    event->ignore();
    return true;
}

OcrReview::OcrReview(QWidget* parent)
    : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::OcrReview>()) {
    ui_->setupUi(this);
    connect(ui_->previousPage, &QPushButton::clicked, this, [this] { showPage(current_ - 1); });
    connect(ui_->nextPage, &QPushButton::clicked, this, [this] { showPage(current_ + 1); });
    connect(ui_->zoomBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is used as the Zoom value itself, so the entries of the box must stand in the
        // order of that enum.
        const auto zoom = static_cast<PageView::Zoom>(index);
        // At the width a scroll bar that comes and goes would change the
        // width again; it stays.
        ui_->scrollArea->setVerticalScrollBarPolicy(
            zoom == PageView::Zoom::FitWidth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
        ui_->pageView->setZoom(zoom);
    });
}

// Defined where Ui::OcrReview is complete, as the unique_ptr needs to delete it.
OcrReview::~OcrReview() = default;

PageView* OcrReview::view() const {
    return ui_->pageView;
}

void OcrReview::setExtraction(const extract::Extraction& extraction) {
    // Takes back what textGone() hid or disabled, since the window may be used again after it.
    ui_->goneNote->hide();
    ui_->note->show();
    ui_->zoomBox->setEnabled(true);
    ui_->scrollArea->show();
    pages_.clear();
    filePages_ = static_cast<int>(extraction.pages.size());
    // Each page keeps its number in the file, counted from 1. If the second of three pages has a
    // text layer, the kept ones are numbered 1 and 3.
    for (std::size_t i = 0; i < extraction.pages.size(); ++i)
        if (extraction.pages[i].source != extract::PageSource::TextLayer)
            pages_.push_back({static_cast<int>(i) + 1, extraction.pages[i]});
    meanConfidence_ = extraction.meanOcrConfidence();
    // Goes by all kept pages, so the note shows even when the page in view has no disputed line.
    ui_->disputeNote->setVisible(std::any_of(pages_.begin(), pages_.end(), [](const Shown& s) {
        return disputedCount(s.page.lines) > 0;
    }));
    showPage(0);
}

void OcrReview::textGone() {
    // With no pages left, showPage(0) below empties the view and the labels and turns both page
    // buttons off.
    pages_.clear();
    filePages_ = 0;
    meanConfidence_ = 0;
    ui_->note->hide();
    ui_->disputeNote->hide();
    ui_->goneNote->show();
    ui_->zoomBox->setEnabled(false);
    ui_->scrollArea->hide();
    showPage(0);
}

void OcrReview::showPage(int index) {
    const int count = pageCount();
    // Without pages the upper bound would be -1, below the lower one, which std::clamp does not
    // allow; max() makes it 0.
    current_ = std::clamp(index, 0, std::max(count - 1, 0));
    ui_->previousPage->setEnabled(current_ > 0);
    ui_->nextPage->setEnabled(current_ + 1 < count);
    ui_->previousPage->setVisible(count > 1);
    ui_->nextPage->setVisible(count > 1);
    if (count == 0) {
        ui_->pageView->setPage({});
        ui_->pageLabel->clear();
        ui_->confidenceLabel->clear();
        return;
    }
    const Shown& shown = pages_[static_cast<std::size_t>(current_)];
    ui_->pageView->setPage(shown.page);
    // The page's place among the recognised pages, and in the file when the
    // file has pages read from their text.
    QString label = QStringLiteral("第 %1 / %2 页").arg(current_ + 1).arg(count);
    // The counts differ when some pages were left out. In the example of three pages, the second
    // recognised page is labelled 2 / 2 and page 3 of 3 in the file.
    if (filePages_ != count)
        label += QStringLiteral("（文件第 %1 页，共 %2 页）").arg(shown.number).arg(filePages_);
    ui_->pageLabel->setText(label);
    QString confidence =
        QStringLiteral("识别的平均置信度：本页 %1").arg(percent(shown.page.meanConfidence));
    // With a single recognised page the mean over all of them would add nothing.
    if (count > 1)
        confidence += QStringLiteral("，所有识别页 %1").arg(percent(meanConfidence_));
    if (const int n = disputedCount(shown.page.lines); n > 0)
        confidence += QStringLiteral("；本页识别有分歧的行 %1 行（%2）").arg(n).arg(disputedMark);
    ui_->confidenceLabel->setText(confidence);
}

} // namespace quillora::ui
