#include "check/wordstore.h"
#include "jet/isolated.h"
#include "ui/fonts.h"
#include "ui/translations.h"
#include "ui/zfcz.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    quillora::ui::installQtTranslations(application);
    quillora::ui::installFontSubstitutes();
    quillora::ui::TForm1 Form1(
        quillora::check::WordStore::beside(quillora::jet::executableDirectory()));
    Form1.show();
    return application.exec();
}
