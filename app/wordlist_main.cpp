// quillora-wordlist (词库维护): the window in which the people who keep the
// prohibited-word list edit, check and save it.
//
//   quillora-wordlist [FILE]
//
// Without FILE it opens the program's own list, system/check.mdb beside the
// executable.

#include "jet/isolated.h"
#include "list/settings.h"
#include "sys/helper_process.h"
#include "ui/application.h"
#include "ui/wordlistwindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QStatusBar>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    quillora::ui::prepareApplication(application, QStringLiteral("io.github.quillora.Wordlist"));

    const std::string programDir = quillora::sys::executableDirectory();
    quillora::ui::WordListWindow window(programDir, quillora::jet::IsolatedReader());
    window.show();
    const QStringList args = QApplication::arguments();
    const QString path = args.size() > 1
                             ? args.at(1)
                             : QString::fromStdString(quillora::list::wordDatabasePath(programDir));
    if (args.size() > 1 || QFileInfo::exists(path))
        window.openFile(path);
    else
        window.statusBar()->showMessage(
            QStringLiteral("没有找到词库“%1”：可以导入词表后另存为。").arg(path));
    return application.exec();
}
