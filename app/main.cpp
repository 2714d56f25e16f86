#include "check/wordstore.h"
#include "sys/helper_process.h"
#include "ui/application.h"
#include "ui/zfcz.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    quillora::ui::prepareApplication(application, QStringLiteral("io.github.quillora.Quillora"));
    quillora::ui::TForm1 Form1(
        quillora::check::WordStore::beside(quillora::sys::executableDirectory()));
    Form1.show();
    return application.exec();
}
