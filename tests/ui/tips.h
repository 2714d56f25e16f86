#pragma once

// The tool tips the main window's editor shows over its findings, as the window
// tests ask for them and read them.

#include "ui/richedit.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPoint>
#include <QString>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>

namespace quillora::ui::testing {

// The tool tip's text as the reviewer reads it.
inline QString shownTip() {
    QTextDocument doc;
    doc.setHtml(QToolTip::text());
    return doc.toPlainText();
}

// The middle of the character at `position` of `editor`, in its viewport.
inline QPoint characterCentre(RichEdit& editor, int position) {
    QTextCursor c(editor.document());
    c.setPosition(position);
    const QRect left = editor.cursorRect(c);
    c.movePosition(QTextCursor::NextCharacter);
    const QRect right = editor.cursorRect(c);
    const int x = right.top() == left.top() ? (left.center().x() + right.center().x()) / 2
                                            : left.center().x() + 3;
    return QPoint(x, left.center().y());
}

// The tip `editor` shows for a tool-tip request at `point` of its viewport;
// empty when it declines to show one.
inline QString tipAtPoint(RichEdit& editor, QPoint point) {
    QHelpEvent help(QEvent::ToolTip, point, editor.viewport()->mapToGlobal(point));
    QApplication::sendEvent(editor.viewport(), &help);
    if (!help.isAccepted()) {
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
            return QStringLiteral("(an earlier tip stays)");
        return {};
    }
    if (!QToolTip::isVisible())
        return QStringLiteral("(accepted, no tip)");
    return shownTip();
}

} // namespace quillora::ui::testing
