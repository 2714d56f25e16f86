#pragma once

// Work that may block on a file (a list on a stalled network folder) done on a
// thread of its own, while the window waits with a progress indication instead
// of freezing.

#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace quillora::ui {

namespace detail {

// Runs `work` on its own thread and waits, handling the window's events; after
// a moment a window-modal progress dialog with `label` shows that it is busy
// (with 取消 when `cancellable`). True when the work finished; false when the
// user gave up waiting (the work then finishes unseen; it must own all it uses).
bool waitInBackground(QWidget* parent, const QString& label, std::function<void()> work,
                      bool cancellable);

} // namespace detail

// The result of `work` run as above; std::nullopt when the user cancelled.
// What `work` throws is thrown here, on the window's thread.
template <class T>
std::optional<T> runInBackground(QWidget* parent, const QString& label, std::function<T()> work,
                                 bool cancellable) {
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    const bool finished = detail::waitInBackground(
        parent, label,
        [outcome, work = std::move(work)] {
            try {
                outcome->value.emplace(work());
            } catch (...) {
                outcome->error = std::current_exception();
            }
        },
        cancellable);
    if (!finished)
        return std::nullopt;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    return std::move(outcome->value);
}

} // namespace quillora::ui
