#pragma once

#include <QString>
#include <exception>
#include <functional>

class QWidget;

namespace quillora::ui {

// The program's modal boxes. One application-wide instance shows them; tests
// replace it to answer or record the boxes without a person.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A message box: no icon, one OK button, centred on the screen.
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    // An error box: error icon, one OK button.
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
};

// The instance in use; message boxes by default.
Dialogs& dialogs();
// Replaces it (nullptr restores the default); returns the one it replaces.
Dialogs* setDialogs(Dialogs* replacement);

// The caption of every message and error box, from the executable's name.
QString applicationTitle();

// Runs an event handler's work. An exception escaping it ends the work there and
// is shown in one error box; whatever the work had changed stays, and the
// window stays usable. Qt's event loop must never see an exception.
void runGuarded(QWidget* parent, const std::function<void()>& work) noexcept;

} // namespace quillora::ui
