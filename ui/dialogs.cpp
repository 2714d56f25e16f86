/*
 * Shows the modal boxes through one replaceable object. A file-wide pointer starts at the built-in
 * message boxes; dialogs() follows it and setDialogs() switches it. runGuarded() reports a
 * handler's exception along the same path, so a replacement receives those errors too.
 */
#include "ui/dialogs.h"

#include "check/texts.h"
#include "sys/error.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>
#include <exception>
#include <string>

namespace quillora::ui {

namespace {

void centreOnScreen(QMessageBox& box, QWidget* parent) {
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The size must be settled first, as the position depends on it: a box 300 wide centred at x
    // 960 starts at 810.
    box.adjustSize();
    const QRect area = screen->availableGeometry();
    box.move(area.center() - QPoint(box.width() / 2, box.height() / 2));
}

class MessageBoxes final : public Dialogs {
public:
    void information(QWidget* parent, const QString& title, const QString& text) override {
        show(parent, QMessageBox::NoIcon, title, text);
    }
    void error(QWidget* parent, const QString& title, const QString& text) override {
        show(parent, QMessageBox::Critical, title, text);
    }

private:
    static void show(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                     const QString& text) {
        QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
        // Otherwise Qt guesses the format and may render text that looks like HTML.
        box.setTextFormat(Qt::PlainText);
        centreOnScreen(box, parent);
        box.exec();
    }
};

MessageBoxes defaultDialogs;
Dialogs* current = &defaultDialogs;

} // namespace

Dialogs& dialogs() {
    return *current;
}

Dialogs* setDialogs(Dialogs* replacement) {
    Dialogs* previous = current;
    // Only the pointer is kept, so the replacement must outlive its use here.
    current = replacement ? replacement : &defaultDialogs;
    return previous;
}

QString applicationTitle() {
    return QString::fromStdString(
        check::applicationTitle(QCoreApplication::applicationFilePath().toStdString()));
}

void runGuarded(QWidget* parent, const std::function<void()>& work) noexcept {
    std::string message;
    try {
        work();
        return;
    } catch (...) {
        message = sys::userMessage(std::current_exception());
    }
    // Showing the box can throw as well, and an exception leaving a noexcept function ends the
    // program.
    try {
        dialogs().error(parent, applicationTitle(),
                        QString::fromStdString(check::errorBoxText(message)));
    } catch (...) {
        // Nothing more can be reported; the window carries on.
    }
}

} // namespace quillora::ui
