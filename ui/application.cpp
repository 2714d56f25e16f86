/*
 * Sets the application-wide desktop name, icon, translations and font substitutes in a single
 * call.
 */
#include "ui/application.h"

#include "ui/fonts.h"
#include "ui/translations.h"

#include <QApplication>
#include <QIcon>

namespace quillora::ui {

void prepareApplication(QApplication& application, const QString& desktopEntry) {
    QGuiApplication::setDesktopFileName(desktopEntry);
    QIcon icon;
    // The one argument fills both places of %1: 16 gives 16x16.
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/quillora.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    installQtTranslations(application);
    installFontSubstitutes();
}

} // namespace quillora::ui
