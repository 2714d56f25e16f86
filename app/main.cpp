#include "check/wordstore.h"
#include "jet/isolated.h"
#include "sys/helper_process.h"
#include "ui/fonts.h"
#include "ui/translations.h"
#include "ui/zfcz.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // The desktop entry the window belongs to (its name without ".desktop"), so
    // that Wayland desktops show its name and icon for the window.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.quillora.Quillora"));
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/quillora.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    quillora::ui::installQtTranslations(application);
    quillora::ui::installFontSubstitutes();
    quillora::ui::TForm1 Form1(
        quillora::check::WordStore::beside(quillora::sys::executableDirectory()));
    Form1.show();
    return application.exec();
}
