#pragma once

#include <QLocale>

class QCoreApplication;

namespace quillora::ui {

// Installs Qt's own translations for `locale` into `application` (which owns
// them), so that Qt's buttons and dialogs speak the reviewer's language: "确定",
// not "OK", on a Chinese system. True when a translation was found and installed;
// a locale without one keeps Qt's English texts.
bool installQtTranslations(QCoreApplication& application, const QLocale& locale = QLocale());

} // namespace quillora::ui
