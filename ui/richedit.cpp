#include "ui/richedit.h"

#include "ui/explanation.h"
#include "ui/findings.h"
#include "ui/shaping.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>

namespace quillora::ui {

RichEdit::RichEdit(QWidget* parent) : QTextEdit(parent), colourTimer_(new QTimer(this)) {
    colourTimer_->setInterval(0);
    connect(colourTimer_, &QTimer::timeout, this, &RichEdit::colourStep);
    setAcceptRichText(true);
    setTabChangesFocus(true);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setContextMenuPolicy(Qt::PreventContextMenu);
    connect(document(), &QTextDocument::contentsChange, this, &RichEdit::contentsChanged);
}

std::u16string RichEdit::documentText() const {
    // toRawText keeps the document's characters one for one (toPlainText would
    // turn U+2029 and U+00A0 into other characters of the same count, which is
    // harmless, but the raw form is what positions index).
    const QString raw = document()->toRawText();
    return std::u16string(reinterpret_cast<const char16_t*>(raw.utf16()),
                          static_cast<std::size_t>(raw.size()));
}

void RichEdit::setSelectionStart(int position) {
    hiddenAnchor_ = hiddenPosition_ = -1;
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::clamp(position, 0, document()->characterCount() - 1));
    setTextCursor(cursor);
}

void RichEdit::setSelectionLength(int length) {
    const int start = selectionRange().first;
    QTextCursor cursor = textCursor();
    const int last = document()->characterCount() - 1;
    cursor.setPosition(std::clamp(start, 0, last));
    cursor.setPosition(std::clamp(start + length, 0, last), QTextCursor::KeepAnchor);
    if (hasFocus()) {
        setTextCursor(cursor);
    } else {
        // Shown when the focus comes back; the view scrolls to it now.
        hiddenAnchor_ = cursor.anchor();
        hiddenPosition_ = cursor.position();
        cursor.clearSelection();
        setTextCursor(cursor);
    }
    ensureCursorVisible();
}

std::pair<int, int> RichEdit::selectionRange() const {
    if (hiddenAnchor_ >= 0)
        return {std::min(hiddenAnchor_, hiddenPosition_), std::max(hiddenAnchor_, hiddenPosition_)};
    const QTextCursor cursor = textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd()};
}

void RichEdit::colourRanges(const std::vector<check::Range>& ranges, const QColor& colour,
                            std::size_t focus) {
    finishColouring();
    if (ranges.empty())
        return;
    std::vector<check::Range> sorted = ranges;
    std::sort(sorted.begin(), sorted.end(),
              [](const check::Range& a, const check::Range& b) { return a.start < b.start; });
    if (sorted.back().end() - sorted.front().start <= lazyColourSpan) {
        colourNow(sorted, colour);
        return;
    }
    // The ranges about the place shown now, the rest later.
    const std::size_t from = focus > lazyColourSpan / 2 ? focus - lazyColourSpan / 2 : 0;
    const std::size_t to = focus + lazyColourSpan / 2;
    std::vector<check::Range> now;
    for (const check::Range& r : sorted)
        (r.end() > from && r.start < to ? now : pending_).push_back(r);
    pendingColour_ = colour;
    colourNow(now, colour);
    if (!pending_.empty())
        colourTimer_->start();
}

void RichEdit::finishColouring() {
    colourTimer_->stop();
    if (pending_.empty())
        return;
    const std::vector<check::Range> rest = std::move(pending_);
    pending_.clear();
    colourNow(rest, pendingColour_);
}

void RichEdit::colourStep() {
    // An edit may have taken away what was left.
    if (pending_.empty()) {
        colourTimer_->stop();
        return;
    }
    // About colourStepSpan positions of text an edit: a few milliseconds of
    // layout between events.
    std::size_t n = 0;
    while (n < pending_.size() && pending_[n].end() - pending_.front().start <= colourStepSpan)
        ++n;
    n = std::max<std::size_t>(n, 1); // a range longer than a step goes alone
    const std::vector<check::Range> step(pending_.begin(), pending_.begin() + static_cast<long>(n));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
    colourNow(step, pendingColour_);
    if (pending_.empty())
        colourTimer_->stop();
}

void RichEdit::colourNow(const std::vector<check::Range>& ranges, const QColor& colour) {
    if (ranges.empty())
        return;
    QTextCharFormat format;
    format.setForeground(colour);
    QTextDocument* doc = document();
    // Colours leave the characters as they are: nothing to review for shaping.
    const QScopedValueRollback colouring(colouring_, true);
    // Nor does it move or drop a finding.
    const Findings::FormatOnly formatOnly(Findings::of(*doc));
    // The colour stays out of the undo history. Recorded, every check added a
    // step as large as the text it coloured, without bound, and undoing it took
    // the red off words that are prohibited. Turning undo off for the colouring
    // also empties the history: undo cannot go back past a check, so no step
    // can take its red away, and what the history holds is only the typing and
    // pasting since, which stays undoable.
    const bool undoWasEnabled = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    const auto restoreUndo = qScopeGuard([&] { doc->setUndoRedoEnabled(undoWasEnabled); });
    // One edit: Qt lays out again, at once, every paragraph from the first
    // range to the last (docs/benchmarks.md has the ways measured).
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    const auto endBlock = qScopeGuard([&] { cursor.endEditBlock(); });
    const int last = doc->characterCount() - 1;
    for (const check::Range& r : ranges) {
        cursor.setPosition(std::min(static_cast<int>(r.start), last));
        cursor.setPosition(std::min(static_cast<int>(r.end()), last), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
}

void RichEdit::reviewShaping(std::u16string_view text) {
    if (shaping_ && !needsShaping(text))
        setShaping(false);
}

void RichEdit::contentsChanged(int from, int removed, int added) {
    if (!colouring_ && !pending_.empty() && (removed > 0 || added > 0)) {
        // The ranges left for later move with the edit: those after it by what
        // it added less what it removed; what it replaced is no longer the
        // text the check saw and is left as the edit made it.
        const std::int64_t start = from, gone = from + removed, shift = added - removed;
        std::vector<check::Range> moved;
        moved.reserve(pending_.size());
        const auto push = [&](std::int64_t a, std::int64_t b) {
            if (b > a)
                moved.push_back(
                    check::Range{static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b - a)});
        };
        for (const check::Range& r : pending_) {
            const std::int64_t a = r.start, b = r.end();
            push(a, std::min(b, start));
            if (b > gone)
                push(std::max(a, gone) + shift, b + shift);
        }
        pending_ = std::move(moved);
        if (pending_.empty())
            colourTimer_->stop();
    }
    if (colouring_ || shaping_ || added <= 0)
        return;
    const int last = document()->characterCount() - 1;
    QTextCursor cursor(document());
    cursor.setPosition(std::clamp(from, 0, last));
    cursor.setPosition(std::clamp(from + added, 0, last), QTextCursor::KeepAnchor);
    const QString inserted = cursor.selectedText();
    if (needsShaping(std::u16string_view(reinterpret_cast<const char16_t*>(inserted.utf16()),
                                         static_cast<std::size_t>(inserted.size()))))
        setShaping(true);
}

int RichEdit::characterAt(QPoint point) const {
    return ui::characterAt(*this, point);
}

QRect RichEdit::rangeRect(int start, int end) const {
    QTextCursor cursor(document());
    cursor.setPosition(start);
    QRect rect = cursorRect(cursor);
    cursor.setPosition(end);
    const QRect last = cursorRect(cursor);
    rect.setRight(last.top() == rect.top() ? std::max(rect.right(), last.left())
                                           : viewport()->width() - 1);
    return rect;
}

// Red means "a check found this". The editor would give text typed beside a hit
// the hit's format, and text pasted keeps the colours of where it came from;
// either would read as a finding no check made. So what the reviewer types,
// commits through an input method, pastes or drops takes the normal colour.
void RichEdit::uncolourInsertion(int from, int to) {
    if (to <= from)
        return;
    std::vector<std::pair<int, int>> coloured;
    for (QTextBlock b = document()->findBlock(from); b.isValid() && b.position() < to; b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const int start = std::max(f.position(), from);
            const int end = std::min(f.position() + f.length(), to);
            if (start < end && f.charFormat().hasProperty(QTextFormat::ForegroundBrush))
                coloured.emplace_back(start, end);
        }
    if (coloured.empty())
        return;
    QTextCursor cursor(document());
    cursor.joinPreviousEditBlock();
    const auto close = qScopeGuard([&] { cursor.endEditBlock(); });
    for (const auto& [start, end] : coloured) {
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        QTextCharFormat format = cursor.charFormat();
        format.clearForeground();
        cursor.setCharFormat(format);
    }
}

void RichEdit::typeInNormalColour() {
    QTextCharFormat format = currentCharFormat();
    if (format.hasProperty(QTextFormat::ForegroundBrush)) {
        format.clearForeground();
        setCurrentCharFormat(format); // no selection: only the caret's format
    }
}

void RichEdit::keyPressEvent(QKeyEvent* event) {
    finishColouring();
    // Text keys only: undo, redo and other commands move the caret past text
    // that keeps the format it had.
    const QString text = event->text();
    const bool typing =
        !text.isEmpty() && (text.front().isPrint() || text == u"\r") &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const bool replacing = textCursor().hasSelection();
    const int start = textCursor().selectionStart();
    // At a bare caret the typed text gets the normal colour as it is inserted,
    // so consecutive keys stay one undo step; typing over a selection is
    // corrected afterwards, within the same step.
    if (typing && !replacing)
        typeInNormalColour();
    QTextEdit::keyPressEvent(event);
    if (typing && replacing && !textCursor().hasSelection())
        uncolourInsertion(start, textCursor().position());
}

QMimeData* RichEdit::createMimeDataFromSelection() const {
    // What is copied or dragged carries the red of every hit in it.
    const_cast<RichEdit*>(this)->finishColouring();
    return QTextEdit::createMimeDataFromSelection();
}

bool RichEdit::canInsertFromMimeData(const QMimeData* source) const {
    return QTextEdit::canInsertFromMimeData(source) ||
           (artworkHandler_ && mayCarryArtwork(*source));
}

void RichEdit::insertFromMimeData(const QMimeData* source) {
    finishColouring();
    if (artworkHandler_)
        if (const std::optional<Artwork> artwork = artworkIn(*source)) {
            artworkHandler_(*artwork, textCursor());
            return;
        }
    const int start = textCursor().selectionStart();
    QTextEdit::insertFromMimeData(source);
    uncolourInsertion(start, textCursor().position());
}

void RichEdit::insertPlainTextAt(QTextCursor at, const QString& text) {
    finishColouring();
    if (at.isNull() || at.document() != document())
        at = textCursor();
    hiddenAnchor_ = hiddenPosition_ = -1;
    // The format of the text at the place, without colour or link: red would
    // read as a finding no check made.
    QTextCharFormat format = at.charFormat();
    format.clearForeground();
    format.setAnchor(false);
    format.clearProperty(QTextFormat::AnchorHref);
    format.clearProperty(QTextFormat::AnchorName);
    at.beginEditBlock();
    at.insertText(text, format);
    at.endEditBlock();
    setTextCursor(at);
    ensureCursorVisible();
}

namespace {

// What an input method's event is about to do, read before the editor handles
// it. Numbers, not a cursor: a cursor would move with the edit.
struct InputMethodInput {
    int caret;
    int selectionStart;
    int selectionEnd;
    int lengthBefore; // the document's character count
    bool changesText; // commits, replaces or changes the composition
};

InputMethodInput inputOf(const QInputMethodEvent& event, const QTextCursor& cursor,
                         const QTextDocument& document) {
    const QTextLayout* layout = cursor.block().layout();
    return {cursor.position(), cursor.selectionStart(), cursor.selectionEnd(),
            document.characterCount(),
            !event.commitString().isEmpty() || event.replacementLength() > 0 ||
                event.preeditString() != (layout ? layout->preeditAreaText() : QString())};
}

// The edits the editor makes of such an event (the selection removed, then the
// commit string put in place of the replacement range) when the change in
// length confirms them; otherwise the changes as the document reported them.
std::vector<Findings::Edit> editsOf(const InputMethodInput& input, const QInputMethodEvent& event,
                                    int lengthAfter, std::vector<Findings::Edit> reported) {
    std::vector<Findings::Edit> made;
    int caret = input.caret;
    if (input.changesText && input.selectionEnd > input.selectionStart) {
        made.push_back({input.selectionStart, input.selectionEnd - input.selectionStart, 0});
        caret = input.selectionStart;
    }
    if (!event.commitString().isEmpty() || event.replacementLength() > 0)
        made.push_back({caret + event.replacementStart(), event.replacementLength(),
                        static_cast<int>(event.commitString().size())});
    int net = 0;
    for (const Findings::Edit& e : made)
        net += e.added - e.removed;
    if (net == lengthAfter - input.lengthBefore &&
        std::all_of(made.begin(), made.end(), [](const Findings::Edit& e) { return e.from >= 0; }))
        return made;
    return reported;
}

} // namespace

void RichEdit::inputMethodEvent(QInputMethodEvent* event) {
    finishColouring();
    // An input method changes the text by removing the selection and committing
    // its string, yet the document reports the whole paragraph as changed (it
    // lays the composition out in it), which would drop the explanations of
    // every finding in the paragraph at each character typed. The findings
    // follow the edits the event makes instead (see editsOf).
    const InputMethodInput input = inputOf(*event, textCursor(), *document());
    const bool replacing = textCursor().hasSelection();
    if (!event->commitString().isEmpty() && !replacing)
        typeInNormalColour();
    Findings& findings = Findings::of(*document());
    std::vector<Findings::Edit> reported;
    findings.holdEdits();
    {
        const auto collect = qScopeGuard([&] { reported = findings.takeHeldEdits(); });
        QTextEdit::inputMethodEvent(event);
    }
    // Text committed over a selection takes the normal colour once the findings
    // have followed the edit (the colour change is an edit of the new text's
    // positions); at a bare caret it was inserted in the normal colour.
    const int committedEnd = textCursor().position();
    const auto uncolour = qScopeGuard([&] {
        if (replacing && !event->commitString().isEmpty())
            uncolourInsertion(committedEnd - static_cast<int>(event->commitString().size()),
                              committedEnd);
    });
    if (reported.empty() || findings.empty())
        return;
    findings.apply(editsOf(input, *event, document()->characterCount(), std::move(reported)));
}

bool RichEdit::matchFontToMode() {
    const int strategy = font().styleStrategy();
    const int wanted =
        shaping_ ? strategy & ~QFont::PreferNoShaping : strategy | QFont::PreferNoShaping;
    if (strategy == wanted)
        return false;
    QFont f = font();
    f.setStyleStrategy(static_cast<QFont::StyleStrategy>(wanted));
    setFont(f); // delivers a FontChange of its own
    return true;
}

void RichEdit::setShaping(bool on) {
    shaping_ = on;
    matchFontToMode();
}

void RichEdit::changeEvent(QEvent* event) {
    // A font set from outside (the window's design) keeps the current mode; the
    // FontChange of the corrected font is the one the base class handles.
    if (event->type() == QEvent::FontChange && matchFontToMode())
        return;
    QTextEdit::changeEvent(event);
}

void RichEdit::mousePressEvent(QMouseEvent* event) {
    QTextEdit::mousePressEvent(event);
    emit mouseDown(event->button(), event->modifiers(), event->position().toPoint());
}

void RichEdit::contextMenuEvent(QContextMenuEvent* event) {
    // The window opens its own menu on the button press.
    event->accept();
}

void RichEdit::focusInEvent(QFocusEvent* event) {
    if (hiddenAnchor_ >= 0) {
        const int last = document()->characterCount() - 1;
        QTextCursor cursor = textCursor();
        cursor.setPosition(std::clamp(hiddenAnchor_, 0, last));
        cursor.setPosition(std::clamp(hiddenPosition_, 0, last), QTextCursor::KeepAnchor);
        hiddenAnchor_ = hiddenPosition_ = -1;
        setTextCursor(cursor);
    }
    QTextEdit::focusInEvent(event);
}

void RichEdit::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    // A popup (the context menu) keeps the selection in place: its commands act on it.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        hiddenAnchor_ = cursor.anchor();
        hiddenPosition_ = cursor.position();
        cursor.clearSelection();
        setTextCursor(cursor);
    }
}

} // namespace quillora::ui
