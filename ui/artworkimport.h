#pragma once

#include "check/disputed.h"
#include "ui/artwork.h"

#include <QObject>
#include <QPointer>
#include <QTextCursor>
#include <QTimer>
#include <memory>

class QProgressDialog;
class QThread;
class QWidget;

namespace quillora::ui {

class OcrReview;
class RichEdit;

// Reads dropped or pasted artwork outside the GUI thread and puts its text into
// the editor where it was dropped or pasted, in one undo step.
//
// - A progress dialog with a cancel button appears when the reading takes
//   longer than a moment (see progressDelay). Cancelling, an error and closing
//   the window leave the editor as it was; an error is one error box.
// - One piece at a time: artwork arriving while another is read is refused
//   with a message box.
// - When any of the text was recognised from a picture, the OCR review window
//   shows the pictures with what was recognised where.
// - Each piece of artwork's text is followed in the editor: the label's source
//   is the artwork only while some of its text is still there. Text replaced
//   whole (select-all and paste) or deleted whole is gone, and with it what
//   was recognised of it; the review window then empties with a note.
class ArtworkImport : public QObject {
    Q_OBJECT
public:
    static constexpr int progressDelay = 400; // milliseconds

    // `window` is the parent of the dialogs and of the review window; the
    // window owns this object and destroys it before its editor.
    ArtworkImport(std::shared_ptr<const Extractor> extractor, RichEdit* editor, QWidget* window);
    // Cancels a reading still running and waits for its thread.
    ~ArtworkImport() override;

    void start(const Artwork& artwork, const QTextCursor& at);
    // Stops the reading; the editor stays as it is.
    void cancel();
    bool busy() const { return thread_ != nullptr; }

    // The lines recognised from the artwork whose text is still in the editor,
    // with their other readings: where the readings disagree, the check
    // reports the words of the other readings.
    std::vector<check::DisputedLine> recognisedLines() const;

    // Where the editor's text comes from, for the record: the file name of the
    // artwork last put in whose text is still there (or "粘贴的图片"), empty
    // when no artwork's text is; and whether any text still there was
    // recognised from a picture.
    QString source() const;
    bool fromImage() const;
    // The parts of the artwork whose text is still there that look like text
    // but gave none: what they hold was not checked.
    std::size_t unreadParts() const;

    // The progress dialog while it shows, the review window once made.
    QProgressDialog* progressDialog() const;
    OcrReview* review() const;

signals:
    // Text of the artwork `source` (a file name, or "粘贴的图片") went into the
    // editor; `fromImage` when any of it was recognised from a picture.
    void inserted(const QString& source, bool fromImage);
    // The text of the artwork `source` is no longer in the editor.
    void gone(const QString& source);
    // A reading ended (inserted, failed or cancelled) and its boxes are closed.
    void done();

private:
    struct Job;
    // A worker thread that is waited for when it goes: whoever holds it owns the
    // thread, and no thread outlives its owner.
    struct JoinThread {
        void operator()(QThread* thread) const;
    };
    using Thread = std::unique_ptr<QThread, JoinThread>;

    void finish();
    void closeProgress();
    // Puts the text read into the editor and shows what was recognised.
    void insert(const Job& job, const QTextCursor& at, const QString& text);
    void showProgress();
    void updateProgress();
    // Forgets the pieces whose text is gone from the editor.
    void followEdits();

    std::shared_ptr<const Extractor> extractor_;
    RichEdit* editor_;
    QWidget* window_;
    std::shared_ptr<Job> job_;
    Thread thread_; // reads job_ while it runs
    QTextCursor at_;
    QTimer delay_;
    QTimer tick_;
    QPointer<QProgressDialog> progress_;
    QPointer<OcrReview> review_;
    // A piece of artwork's text in the editor: where it is (a selection that
    // moves with the edits around it and shrinks with those inside it).
    struct Piece {
        QTextCursor range;
        QString source;
        bool fromImage = false;
        std::size_t unread = 0;                 // parts that look like text but gave none
        std::vector<check::DisputedLine> lines; // recognised, with other readings
        bool reviewed = false;                  // the review window shows it
        bool gone = false;                      // its text is no longer in the editor
    };
    std::vector<Piece> pieces_; // in the order they were put in
};

} // namespace quillora::ui
