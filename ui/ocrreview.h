#pragma once

#include "extract/extraction.h"

#include <QImage>
#include <QWidget>
#include <memory>
#include <vector>

namespace Ui {
class OcrReview;
}

namespace quillora::ui {

// One recognised page: its picture with the recognised lines outlined (blue),
// the lines whose readings disagreed outlined and tinted (purple) instead, and
// the characters recognised with low confidence marked (orange). Scaled to fit
// its size or its width (then as tall as the scaled picture), or at the
// picture's own size (then as large as the picture).
// Resting the mouse on a line shows what was recognised there, and on a line
// whose readings disagreed each reading.
class PageView : public QWidget {
    Q_OBJECT
public:
    explicit PageView(QWidget* parent = nullptr);

    // A page without a usable picture shows an empty area.
    void setPage(const extract::Page& page);
    enum class Zoom { FitPage, FitWidth, Actual };
    void setZoom(Zoom zoom);
    Zoom zoom() const { return zoom_; }

    const QImage& image() const { return image_; }
    int lineBoxes() const { return static_cast<int>(lines_.size()); }
    int uncertainBoxes() const;
    int disputedLines() const; // lines with other readings
    int unreadParts() const { return static_cast<int>(unread_.size()); }
    // Where a picture point shows in the widget.
    QRectF toWidget(const extract::Box& box) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    double scale() const;
    QPointF origin() const;

    QImage image_;
    std::vector<extract::OcrLine> lines_;
    std::vector<extract::Box> unread_; // parts that look like text but gave none
    Zoom zoom_ = Zoom::FitPage;
};

// The side window of recognised text: the pictures of the pages that were
// recognised, one at a time, with a page switcher, their mean confidence and a
// note that the reviewer compares the editor's text with them before checking.
// When readings of lines disagreed, a note says what their colour means and
// the summary of a page counts them. It does not block the main window.
class OcrReview : public QWidget {
    Q_OBJECT
public:
    // A window of its own above `parent`, closed with it.
    explicit OcrReview(QWidget* parent = nullptr);
    ~OcrReview() override;

    // Shows the recognised pages of `extraction`, the first of them.
    void setExtraction(const extract::Extraction& extraction);
    // Empties the window, with a note that the text it showed is no longer in
    // the editor.
    void textGone();

    int pageCount() const { return static_cast<int>(pages_.size()); }
    int currentPage() const { return current_; } // 0-based among the recognised pages
    void showPage(int index);
    PageView* view() const;

private:
    std::unique_ptr<Ui::OcrReview> ui_;
    struct Shown {
        int number; // 1-based page number in the file
        extract::Page page;
    };
    std::vector<Shown> pages_;
    int filePages_ = 0;
    float meanConfidence_ = 0;
    int current_ = 0;
};

} // namespace quillora::ui
