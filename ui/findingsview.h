#pragma once

#include "check/matcher.h"

#include <QObject>
#include <optional>

class QHelpEvent;
class QWidget;

namespace quillora::ui {

class RichEdit;

// Shows the findings of the editor's document (see Findings) in the editor:
// resting the mouse on a character they cover shows their explanation as a tool
// tip, their stops are selected one after another with the explanation beside
// them, and their decorations are the editor's extra selections: those in and
// near the part of the text the view shows, renewed as it scrolls. (Each extra
// selection is a cursor the document moves at every change; thousands of them
// would make replacing a long text slow.)
class FindingsView : public QObject {
    Q_OBJECT
public:
    // Becomes a child of `editor`.
    explicit FindingsView(RichEdit* editor);

    // Selects the next stop after the caret (or the one before it), wrapping
    // around, scrolls it into view and shows its explanation beside it. False,
    // and nothing changes, when there are no findings.
    bool selectAdjacent(bool forward);
    // Selects `range`, scrolls it into view and shows the explanation of the
    // findings there beside it. While the editor lacks the focus (its selection
    // hidden), the range is highlighted instead, until the editor gets the
    // focus or the text changes.
    void select(check::Range range);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showTip(QHelpEvent& help);
    void show(check::Range range, const QString& explanation);
    void redecorate();
    // The document positions of the lines the view shows, and of a view's
    // height of lines above and below them.
    check::Range shownRange() const;

    RichEdit* editor_;
    QWidget* viewport_;                   // the editor's, whose tool-tip events are filtered
    bool decorated_ = false;              // the editor shows decorations of ours
    std::optional<check::Range> current_; // highlighted while the editor lacks the focus
};

} // namespace quillora::ui
