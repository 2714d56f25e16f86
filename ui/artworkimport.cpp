#include "ui/artworkimport.h"

#include "check/texts.h"
#include "sys/error.h"
#include "ui/dialogs.h"
#include "ui/ocrreview.h"
#include "ui/placement.h"
#include "ui/richedit.h"

#include <QFileInfo>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QTextDocument>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <optional>
#include <utility>

namespace quillora::ui {

// What the worker thread and the window share: the worker writes the result and
// the progress, the window reads them once the thread has finished (progress
// while it runs).
struct ArtworkImport::Job {
    std::atomic<bool> cancel{false};
    std::atomic<int> page{0};
    std::atomic<int> pages{0};
    std::optional<extract::Extraction> result;
    std::exception_ptr error;
    QString source; // the file's name, or empty for a pasted picture

    // Reads `artwork` with `extractor`, in the worker thread: the result or the
    // error goes here, the progress too as it comes.
    void run(const Extractor& extractor, const Artwork& artwork);
    // What the reviewer is told of `error`; empty when it says the reading
    // was cancelled.
    QString failure() const;
};

void ArtworkImport::Job::run(const Extractor& extractor, const Artwork& artwork) {
    try {
        extract::ExtractOptions options;
        options.wantImages = true;
        options.cancel = &cancel;
        options.progress = [this](const extract::Progress& p) {
            pages = p.pages;
            page = p.page;
        };
        if (!artwork.file.isEmpty())
            result = extractor.extractFile(artwork.file.toStdString(), options);
        else
            result = extractor.extractImageBytes(
                std::string_view(artwork.image.constData(),
                                 static_cast<std::size_t>(artwork.image.size())),
                options);
    } catch (...) {
        error = std::current_exception();
    }
}

QString ArtworkImport::Job::failure() const {
    try {
        std::rethrow_exception(error);
    } catch (const extract::Error& e) {
        // A cancelled import ends without a message.
        if (e.code() == extract::ErrorCode::Cancelled)
            return {};
    } catch (...) {
    }
    return QString::fromStdString(sys::userMessage(error));
}

ArtworkImport::ArtworkImport(std::shared_ptr<const Extractor> extractor, RichEdit* editor,
                             QWidget* window)
    : extractor_(std::move(extractor)), editor_(editor), window_(window) {
    delay_.setSingleShot(true);
    delay_.setInterval(progressDelay);
    connect(&delay_, &QTimer::timeout, this, &ArtworkImport::showProgress);
    tick_.setInterval(100);
    connect(&tick_, &QTimer::timeout, this, &ArtworkImport::updateProgress);
    connect(editor_->document(), &QTextDocument::contentsChanged, this,
            &ArtworkImport::followEdits);
}

void ArtworkImport::JoinThread::operator()(QThread* thread) const {
    thread->wait();
    delete thread;
}

ArtworkImport::~ArtworkImport() {
    // The extractor stops the helper when it sees the flag; the thread ends
    // (thread_ waits for it) before the editor and the extractor go.
    if (job_)
        job_->cancel = true;
    thread_.reset();
}

QProgressDialog* ArtworkImport::progressDialog() const {
    return progress_;
}

OcrReview* ArtworkImport::review() const {
    return review_;
}

void ArtworkImport::start(const Artwork& artwork, const QTextCursor& at) {
    if (busy()) {
        // After the drop or paste has returned: a drag source waits for its drop
        // to end, and a box would hold it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                dialogs().information(
                    window_, applicationTitle(),
                    QStringLiteral("正在读取上一份标签图稿，请等它读完或取消后再放入新的。"));
            },
            Qt::QueuedConnection);
        return;
    }
    job_ = std::make_shared<Job>();
    job_->source = artwork.file.isEmpty() ? QString() : QFileInfo(artwork.file).fileName();
    at_ = at;
    // The thread holds the job and the extractor too: neither goes while it runs.
    thread_.reset(QThread::create(
        [job = job_, extractor = extractor_, artwork] { job->run(*extractor, artwork); }));
    // Queued: emitted in the worker thread, handled in this one.
    connect(thread_.get(), &QThread::finished, this, &ArtworkImport::finish, Qt::QueuedConnection);
    thread_->start();
    delay_.start();
}

void ArtworkImport::cancel() {
    if (job_)
        job_->cancel = true;
    closeProgress();
}

void ArtworkImport::closeProgress() {
    delay_.stop();
    tick_.stop();
    if (progress_) {
        progress_->hide();
        progress_->deleteLater();
    }
}

void ArtworkImport::showProgress() {
    if (!job_ || job_->cancel)
        return;
    auto* dialog = new QProgressDialog(window_);
    dialog->setWindowTitle(applicationTitle());
    dialog->setCancelButtonText(QStringLiteral("取消"));
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setRange(0, 0);
    dialog->setLabelText(QStringLiteral("正在读取…"));
    // The cancel button, the close button and Escape all cancel.
    connect(dialog, &QProgressDialog::canceled, this, &ArtworkImport::cancel);
    connect(dialog, &QDialog::rejected, this, &ArtworkImport::cancel);
    progress_ = dialog;
    updateProgress();
    dialog->show();
    tick_.start();
}

void ArtworkImport::updateProgress() {
    if (!progress_ || !job_)
        return;
    const int pages = job_->pages, page = job_->page;
    if (pages <= 0 || page <= 0)
        return;
    const QString label = QStringLiteral("正在读取…第 %1 / %2 页").arg(page).arg(pages);
    if (progress_->labelText() != label)
        progress_->setLabelText(label);
    if (progress_->maximum() != pages)
        progress_->setRange(0, pages);
    // Pages done so far; the dialog's setValue may run the event loop.
    QPointer<QProgressDialog> dialog = progress_;
    dialog->setValue(std::min(page - 1, pages));
}

void ArtworkImport::finish() {
    if (!thread_)
        return;
    thread_.reset(); // ended: finished is its last signal
    const std::shared_ptr<Job> job = std::move(job_);
    const QTextCursor at = std::exchange(at_, QTextCursor());
    closeProgress();
    const auto signalDone = qScopeGuard([this] { emit done(); });
    if (job->cancel)
        return;

    QString message;
    QString text;
    if (job->error) {
        message = job->failure();
        if (message.isEmpty())
            return; // the helper saw the cancel
    } else {
        text = QString::fromStdString(job->result->text());
        if (text.trimmed().isEmpty())
            message = QStringLiteral("标签图稿中没有找到文字");
    }
    if (!message.isEmpty()) {
        dialogs().error(window_, applicationTitle(),
                        QString::fromStdString(check::errorBoxText(message.toStdString())));
        return;
    }
    insert(*job, at, text);
}

void ArtworkImport::insert(const Job& job, const QTextCursor& at, const QString& text) {
    // The text's place: its start stays before what goes in there, its end
    // moves with it.
    QTextCursor start = at.isNull() ? editor_->textCursor() : at;
    start.setPosition(start.selectionStart());
    start.setKeepPositionOnInsert(true);
    Piece piece;
    piece.source = job.source.isEmpty() ? QStringLiteral("粘贴的图片") : job.source;
    piece.fromImage = job.result->anyOcr();
    piece.lines = check::disputedLinesOf(job.result->pages);
    for (const extract::Page& page : job.result->pages)
        piece.unread += page.unread.size();
    editor_->insertPlainTextAt(at, text);
    editor_->setFocus(Qt::OtherFocusReason);
    piece.range = editor_->textCursor();
    piece.range.setPosition(start.position());
    piece.range.setPosition(editor_->textCursor().position(), QTextCursor::KeepAnchor);
    piece.reviewed = piece.fromImage;
    if (piece.fromImage)
        for (Piece& other : pieces_)
            other.reviewed = false;
    pieces_.push_back(std::move(piece));
    emit inserted(pieces_.back().source, pieces_.back().fromImage);
    if (!job.result->anyOcr())
        return;
    if (!review_) {
        review_ = new OcrReview(window_);
        placeBeside(*review_, *window_);
    }
    review_->setExtraction(*job.result);
    review_->show();
    review_->raise();
}

void ArtworkImport::followEdits() {
    // A piece whose every character was deleted or replaced has an empty range.
    bool anyGone = false;
    for (Piece& p : pieces_) {
        if (p.gone || p.range.hasSelection())
            continue;
        p.gone = anyGone = true;
        if (p.reviewed && review_)
            review_->textGone();
        emit gone(p.source);
    }
    // Its cursor goes later: the document may be in the middle of an edit that
    // keeps its own list of cursors (QTextDocument::clear), which a cursor
    // destroyed now would leave pointing at freed memory.
    if (anyGone)
        QMetaObject::invokeMethod(
            this, [this] { std::erase_if(pieces_, [](const Piece& p) { return p.gone; }); },
            Qt::QueuedConnection);
}

std::vector<check::DisputedLine> ArtworkImport::recognisedLines() const {
    std::vector<check::DisputedLine> lines;
    for (const Piece& p : pieces_)
        if (!p.gone)
            lines.insert(lines.end(), p.lines.begin(), p.lines.end());
    return lines;
}

QString ArtworkImport::source() const {
    const auto last =
        std::find_if(pieces_.rbegin(), pieces_.rend(), [](const Piece& p) { return !p.gone; });
    return last == pieces_.rend() ? QString() : last->source;
}

bool ArtworkImport::fromImage() const {
    return std::any_of(pieces_.begin(), pieces_.end(),
                       [](const Piece& p) { return !p.gone && p.fromImage; });
}

std::size_t ArtworkImport::unreadParts() const {
    std::size_t n = 0;
    for (const Piece& p : pieces_)
        if (!p.gone)
            n += p.unread;
    return n;
}

} // namespace quillora::ui
