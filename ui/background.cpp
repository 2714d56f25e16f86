#include "ui/background.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <thread>

namespace quillora::ui::detail {

bool waitInBackground(QWidget* parent, const QString& label, std::function<void()> work,
                      bool cancellable) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([done, work = std::move(work)] {
        work();
        done->store(true);
    });
    // A moment without the dialog, taking no input, so that a quick read or save
    // does not flash one; then the dialog, window-modal, while it lasts.
    QEventLoop loop;
    QTimer poll;
    bool cancelled = false;
    QProgressDialog* shown = nullptr;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // Escape cancels a dialog even without its button: only work that may be
        // given up is.
        cancelled = cancelled || (cancellable && shown && shown->wasCanceled());
        if (done->load() || cancelled)
            loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(400, &loop, &QEventLoop::quit);
    if (!done->load())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!done->load()) {
        QProgressDialog progress(label, cancellable ? QStringLiteral("取消") : QString(), 0, 0,
                                 parent);
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(0);
        if (!cancellable)
            progress.setCancelButton(nullptr);
        QObject::connect(&progress, &QProgressDialog::canceled, &loop, [&] {
            cancelled = cancellable;
            if (cancellable)
                loop.quit();
        });
        progress.show();
        shown = &progress;
        if (!done->load())
            loop.exec();
        shown = nullptr;
    }
    if (cancelled && !done->load()) {
        worker.detach(); // it owns what it uses and finishes on its own
        return false;
    }
    worker.join();
    return true;
}

} // namespace quillora::ui::detail
