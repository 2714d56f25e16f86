/*
 * Starts the checker's window with its word store, variant setting and settings directory all
 * taken from the executable's directory, then runs the event loop.
 */
#include "check/variantsetting.h"
#include "list/settings.h"
#include "list/store.h"
#include "sys/helper_process.h"
#include "ui/application.h"
#include "ui/zfcz.h"

#include <QApplication>
#include <string>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    quillora::ui::prepareApplication(application, QStringLiteral("io.github.quillora.Quillora"));
    const std::string programDir = quillora::sys::executableDirectory();
    quillora::ui::TForm1 Form1(quillora::list::WordStore::beside(programDir));
    // The lambda reads the setting on each call, from its own copy of programDir.
    Form1.setVariantSource([programDir] { return quillora::check::variantSetting(programDir); });
    Form1.setSettingsDir(QString::fromStdString(programDir));
    Form1.show();
    return application.exec();
}
