#pragma once

#include "check/matcher.h"

#include <QTextEdit>
#include <string>
#include <vector>

namespace quillora::ui {

// The label-text editor: a rich text editor with the operations the check and
// the context menu rely on. Positions are the document's own positions, which
// are UTF-16 code units of documentText().
//
// Tab moves the focus instead of inserting a tab, the editor brings no context
// menu of its own, and its selection is hidden while it does not have the focus
// (it comes back when the focus returns).
class RichEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit RichEdit(QWidget* parent = nullptr);

    // The whole text, one code unit per document position: a line break is the
    // paragraph separator U+2029, non-breaking spaces and other special
    // characters stay as they are.
    std::u16string documentText() const;

    // An empty selection at `position`.
    void setSelectionStart(int position);
    // Extends the selection from its start to start + length and scrolls it into view.
    void setSelectionLength(int length);
    // The selection as [start, end), also while it is hidden.
    std::pair<int, int> selectionRange() const;

    // Gives every range the text colour `colour`, leaving the rest of each
    // character's format alone, as one step of the editor's undo history.
    void colourRanges(const std::vector<check::Range>& ranges, const QColor& colour);

signals:
    // A mouse button was pressed over the editor; emitted after the editor has
    // handled the press itself. `position` is in the editor's coordinates.
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint position);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The selection put aside while the editor lacks the focus: anchor, position.
    int hiddenAnchor_ = -1;
    int hiddenPosition_ = -1;
};

} // namespace quillora::ui
