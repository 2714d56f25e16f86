/*
 * Puts the findings of a document on show in its rich-text editor: as extra selections, as tool
 * tips and as a selection with its explanation beside it. Drawing has one path, redecorate(),
 * which builds the whole set anew from the document's Findings and from current_; scrolling,
 * resizing, changed findings and a dropped highlight lead there. Requests to go to a finding meet
 * in show(). The members decorated_ and current_ tell redecorate() whether something has to be
 * drawn or cleared even when there are no findings.
 */
#include "ui/findingsview.h"

#include "ui/findings.h"
#include "ui/richedit.h"

#include <QApplication>
#include <QHelpEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>
#include <limits>

namespace quillora::ui {

FindingsView::FindingsView(RichEdit* editor)
    : QObject(editor), editor_(editor), viewport_(editor->viewport()) {
    // Filters installed later run first: the editor's own tool tips never show.
    viewport_->installEventFilter(this);
    connect(&Findings::of(*editor->document()), &Findings::changed, this,
            &FindingsView::redecorate);
    connect(editor->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &FindingsView::redecorate);
    connect(editor->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &FindingsView::redecorate);
    // The highlight of a finding chosen from elsewhere goes when the selection
    // itself shows or the text changes.
    const auto dropCurrent = [this] {
        if (current_) {
            current_.reset();
            redecorate();
        }
    };
    // The signal reports focus changes in the whole application; only one that ends at the editor
    // drops the highlight.
    connect(qApp, &QApplication::focusChanged, this, [this, dropCurrent](QWidget*, QWidget* now) {
        if (now == editor_)
            dropCurrent();
    });
    connect(&Findings::of(*editor->document()), &Findings::edited, this, dropCurrent);
}

bool FindingsView::selectAdjacent(bool forward) {
    const auto [start, end] = editor_->selectionRange();
    // A Range holds a start and a length, not an end: a selection from 10 to 14 becomes {10, 4}.
    const check::Range selection{static_cast<std::uint32_t>(start),
                                 static_cast<std::uint32_t>(end - start)};
    const std::optional<Findings::Stop> stop =
        Findings::of(*editor_->document()).adjacentStop(selection, forward);
    if (!stop)
        return false;
    show(stop->range, stop->explanation);
    return true;
}

void FindingsView::select(check::Range range) {
    if (!editor_->hasFocus()) {
        // Set before show() is called: if that scrolls the view, the scroll bars call
        // redecorate(), which then still finds the range to highlight.
        current_ = range;
        redecorate();
    }
    show(range, Findings::of(*editor_->document()).explanationOf(range));
}

void FindingsView::show(check::Range range, const QString& explanation) {
    const int from = static_cast<int>(range.start);
    editor_->setSelectionStart(from);
    editor_->setSelectionLength(static_cast<int>(range.length));
    // Beside the selection, where the view now shows it.
    const QRect place = editor_->rangeRect(from, static_cast<int>(range.end()));
    // A range without an explanation is still selected; only the tip is left out.
    if (!explanation.isEmpty())
        QToolTip::showText(editor_->viewport()->mapToGlobal(place.bottomLeft()), explanation,
                           editor_->viewport(), place);
}

bool FindingsView::eventFilter(QObject* watched, QEvent* event) {
    // The editor may be on its way out (its viewport gets events while the
    // editor is destroyed): nothing of it is asked before the type is known.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Show) && watched == viewport_)
        redecorate(); // shows other lines
    // Resize and Show are only watched: they go on to the viewport as usual.
    if (event->type() != QEvent::ToolTip || watched != viewport_)
        return QObject::eventFilter(watched, event);
    showTip(*static_cast<QHelpEvent*>(event));
    return true;
}

void FindingsView::showTip(QHelpEvent& help) {
    const int position = editor_->characterAt(help.pos());
    const QString tip = Findings::of(*editor_->document()).explanationAt(position);
    // Hiding the tip removes one left over from a finding the mouse was on before.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        help.ignore();
        return;
    }
    // The tip stays while the mouse stays on the character.
    QTextCursor cursor(editor_->document());
    cursor.setPosition(position);
    // One character may take two positions (a surrogate pair), so the cursor finds its end instead
    // of adding 1.
    cursor.movePosition(QTextCursor::NextCharacter);
    QToolTip::showText(help.globalPos(), tip, editor_->viewport(),
                       editor_->rangeRect(position, cursor.position()));
}

check::Range FindingsView::shownRange() const {
    // A view not shown has no lines in view yet: all of the text, until it shows.
    if (!viewport_->isVisible())
        return {0, std::numeric_limits<std::uint32_t>::max()};
    const int height = viewport_->height();
    // With a viewport 400 high the first point lies at y = -400 and the last at y = 800, which is
    // one view above and one below what shows.
    QTextCursor first = editor_->cursorForPosition(QPoint(0, -height));
    first.movePosition(QTextCursor::StartOfLine);
    QTextCursor last = editor_->cursorForPosition(QPoint(viewport_->width(), 2 * height));
    last.movePosition(QTextCursor::EndOfLine);
    const int start = first.position();
    // Positions 120 to 480 give length 361: the 1 takes in the last position and keeps the range
    // from being empty. The max() keeps a negative difference from turning into a huge unsigned
    // length.
    return {static_cast<std::uint32_t>(start),
            static_cast<std::uint32_t>(std::max(last.position() - start, 0) + 1)};
}

void FindingsView::redecorate() {
    const Findings& findings = Findings::of(*editor_->document());
    // With decorated_ set the work goes on even without findings, since the old selections must be
    // cleared.
    if (findings.empty() && !decorated_ && !current_)
        return;
    std::vector<Decoration> decorations = findings.decorations(shownRange());
    if (current_) {
        QTextCharFormat highlight;
        const QPalette palette = editor_->palette();
        // The Active colours are named because this highlight is drawn while the focus is
        // elsewhere.
        highlight.setBackground(palette.brush(QPalette::Active, QPalette::Highlight));
        highlight.setForeground(palette.brush(QPalette::Active, QPalette::HighlightedText));
        decorations.push_back({*current_, highlight});
    }
    if (decorations.empty() && !decorated_)
        return;
    QList<QTextEdit::ExtraSelection> selections;
    selections.reserve(static_cast<qsizetype>(decorations.size()));
    // The count includes the final paragraph separator: "abc" counts 4, and 3 is the last position
    // a cursor can take. Ranges reaching past it are clamped.
    const int last = editor_->document()->characterCount() - 1;
    for (const Decoration& d : decorations) {
        QTextEdit::ExtraSelection s;
        s.cursor = QTextCursor(editor_->document());
        s.cursor.setPosition(std::clamp(static_cast<int>(d.range.start), 0, last));
        s.cursor.setPosition(std::clamp(static_cast<int>(d.range.end()), 0, last),
                             QTextCursor::KeepAnchor);
        s.format = d.format;
        selections.push_back(s);
    }
    // This replaces the whole earlier set, so an empty list clears it.
    editor_->setExtraSelections(selections);
    decorated_ = !selections.empty();
}

} // namespace quillora::ui
