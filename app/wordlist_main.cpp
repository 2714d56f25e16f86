// quillora-wordlist (词库维护): the window in which the people who keep the
// prohibited-word list edit, check and save it.
//
//   quillora-wordlist [FILE] [--word BH --propose-allowed PHRASE]
//
// Without FILE it opens the program's own list, system/check.mdb beside the
// executable. With --word and --propose-allowed (the checker's 加为例外用法) the
// word numbered BH is selected and PHRASE proposed as one of its allowed uses,
// to be saved or undone as any edit.

#include "jet/isolated.h"
#include "list/settings.h"
#include "sys/helper_process.h"
#include "ui/application.h"
#include "ui/wordlistwindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QStatusBar>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    quillora::ui::prepareApplication(application, QStringLiteral("io.github.quillora.Wordlist"));

    const std::string programDir = quillora::sys::executableDirectory();
    quillora::ui::WordListWindow window(programDir, quillora::jet::IsolatedReader());
    window.show();
    QCommandLineParser parser;
    const QCommandLineOption word(QStringLiteral("word"), QStringLiteral("词的编号"),
                                  QStringLiteral("BH"));
    const QCommandLineOption propose(QStringLiteral("propose-allowed"),
                                     QStringLiteral("建议的例外用法"), QStringLiteral("PHRASE"));
    parser.addOptions({word, propose});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("词库"));
    if (!parser.parse(QApplication::arguments()))
        window.statusBar()->showMessage(parser.errorText());
    const QStringList args = parser.positionalArguments();
    const QString path = !args.isEmpty()
                             ? args.at(0)
                             : QString::fromStdString(quillora::list::wordDatabasePath(programDir));
    if (!args.isEmpty() || QFileInfo::exists(path)) {
        if (window.openFile(path) && parser.isSet(word) && parser.isSet(propose))
            window.proposeAllowedUse(parser.value(word), parser.value(propose));
    } else {
        window.statusBar()->showMessage(
            QStringLiteral("没有找到词库“%1”：可以导入词表后另存为。").arg(path));
    }
    return application.exec();
}
