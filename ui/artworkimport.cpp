#include "ui/artworkimport.h"

#include "check/texts.h"
#include "sys/error.h"
#include "ui/dialogs.h"
#include "ui/ocrreview.h"
#include "ui/richedit.h"

#include <QFileInfo>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <optional>
#include <utility>

namespace quillora::ui {

namespace {

// Puts `side` beside `main` where the screen has room (right, else left), top
// edges level, so that the editor and the picture can be read side by side.
void placeBeside(QWidget& side, const QWidget& main) {
    const QScreen* screen = main.screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = main.frameGeometry();
    // The frame adds a title bar and borders around the side window too.
    const QSize extra = frame.size() - main.size();
    QSize size = side.size().boundedTo(area.size() - extra);
    const int top =
        std::clamp(frame.top(), area.top(), area.bottom() - size.height() - extra.height());
    const int roomRight = area.right() - frame.right() - extra.width();
    const int roomLeft = frame.left() - area.left() - extra.width();
    int left;
    if (roomRight >= 400 || roomRight >= roomLeft) {
        size.setWidth(std::max(std::min(size.width(), roomRight), 300));
        left = std::min(frame.right() + 1, area.right() - size.width() - extra.width());
    } else {
        size.setWidth(std::max(std::min(size.width(), roomLeft), 300));
        left = std::max(area.left(), frame.left() - size.width() - extra.width());
    }
    side.resize(size);
    side.move(std::max(left, area.left()), std::max(top, area.top()));
}

} // namespace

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
    editor_->insertPlainTextAt(at, text);
    editor_->setFocus(Qt::OtherFocusReason);
    emit inserted(job.source.isEmpty() ? QStringLiteral("粘贴的图片") : job.source,
                  job.result->anyOcr());
    if (!job.result->anyOcr())
        return;
    for (check::DisputedLine& line : check::disputedLinesOf(job.result->pages))
        recognisedLines_.push_back(std::move(line));
    if (!review_) {
        review_ = new OcrReview(window_);
        placeBeside(*review_, *window_);
    }
    review_->setExtraction(*job.result);
    review_->show();
    review_->raise();
}

} // namespace quillora::ui
