#pragma once

#include "check/matcher.h"
#include "ui/artwork.h"

#include <QTextEdit>
#include <QTimer>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::ui {

// The label-text editor: a rich text editor with the operations the check and
// the context menu rely on. The findings of a check belong to its document (see
// Findings); a FindingsView shows them in the editor. Positions are the document's own positions,
// which are UTF-16 code units of documentText().
//
// Tab moves the focus instead of inserting a tab, the editor brings no context
// menu of its own, and its selection is hidden while it does not have the focus
// (it comes back when the focus returns).
//
// Most of a relayout goes into glyph shaping, and colouring relays out every
// paragraph it touches. Text that shaping leaves as it is (see needsShaping)
// is therefore laid out without it; the editor turns shaping on as soon as text that needs it is
// inserted, and off again when a check finds none left. Either way the text looks the same.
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
    // character's format alone. The colouring is no step of the editor's undo
    // history, and the history before it is let go: undo never goes back past a
    // colouring, so it never takes the colour away; edits made afterwards stay
    // undoable.
    //
    // Qt lays out again every paragraph an edit touches, at once. On a long
    // text (its ranges spread over more than lazyColourSpan) only the ranges
    // near `focus` (the place the editor is about to show) are coloured at
    // once; the rest follow in steps from the event loop, each a short edit,
    // the ranges moving with any edit made meanwhile. Before the reviewer
    // types, pastes, drops, copies or drags, and before the next colouring,
    // what is left is coloured at once (finishColouring).
    void colourRanges(const std::vector<check::Range>& ranges, const QColor& colour,
                      std::size_t focus = 0);
    // Colours at once what colourRanges left for later.
    void finishColouring();
    // Whether colourRanges has left ranges for later.
    bool colouringPending() const { return !pending_.empty(); }
    // Ranges spread over at most this many positions are coloured at once;
    // over more, those within half of it either side of the focus, and the
    // rest in steps of colourStepSpan positions.
    static constexpr std::size_t lazyColourSpan = 16 * 1024;
    static constexpr std::size_t colourStepSpan = 16 * 1024;

    // Turns glyph shaping off when `text`, the whole document text, does not
    // need it. Called before a large relayout, which then runs the faster way.
    void reviewShaping(std::u16string_view text);
    // Whether the editor currently lays text out with glyph shaping.
    bool shaping() const { return shaping_; }

    // The character under `point` (viewport coordinates), -1 where there is none.
    int characterAt(QPoint point) const;
    // Where [start, end) shows, in viewport coordinates (its first line when it
    // runs over several).
    QRect rangeRect(int start, int end) const;

    // Where dropped or pasted artwork goes (see artworkIn): to `handler`, with a
    // cursor at the drop point or the caret (and the selection a paste
    // replaces), instead of into the text. Without a handler artwork goes in as
    // any other data does.
    using ArtworkHandler = std::function<void(const Artwork&, const QTextCursor&)>;
    void setArtworkHandler(ArtworkHandler handler) { artworkHandler_ = std::move(handler); }
    // Inserts `text` as plain text at `at`, replacing its selection, in the
    // normal colour and the rest of the format of the text there, as one undo
    // step; the caret goes to its end.
    void insertPlainTextAt(QTextCursor at, const QString& text);

signals:
    // A mouse button was pressed over the editor; emitted after the editor has
    // handled the press itself. `position` is in the editor's coordinates.
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint position);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    void setShaping(bool on);
    // Gives the editor's font the style strategy of the current mode; false when
    // it had it already.
    bool matchFontToMode();
    void contentsChanged(int from, int removed, int added);
    // Gives the text in [from, to), just typed or pasted, the editor's normal
    // colour, as one undo step with the edit that inserted it.
    void uncolourInsertion(int from, int to);
    // Text typed at the caret (no selection) comes in the normal colour.
    void typeInNormalColour();
    // Colours `ranges` (sorted, in this document's positions) as one edit.
    void colourNow(const std::vector<check::Range>& ranges, const QColor& colour);
    // Colours the next of the ranges left for later.
    void colourStep();
    bool shaping_ = false; // an empty document needs none
    bool colouring_ = false;
    // Ranges colourRanges left for later, in text order, and their colour.
    std::vector<check::Range> pending_;
    QColor pendingColour_;
    QTimer* colourTimer_;
    // The selection put aside while the editor lacks the focus: anchor, position.
    int hiddenAnchor_ = -1;
    int hiddenPosition_ = -1;
    ArtworkHandler artworkHandler_;
};

} // namespace quillora::ui
