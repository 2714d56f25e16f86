#include "ui/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace quillora::ui {

bool installQtTranslations(QCoreApplication& application, const QLocale& locale) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // "qt" gathers the translations of every Qt module present; "qtbase" alone
    // covers the widgets and dialogs where the gathering file is missing.
    for (const char* name : {"qt", "qtbase"}) {
        auto* translator = new QTranslator(&application);
        if (translator->load(locale, QString::fromLatin1(name), QStringLiteral("_"), folder) &&
            QCoreApplication::installTranslator(translator))
            return true;
        delete translator;
    }
    return false;
}

} // namespace quillora::ui
