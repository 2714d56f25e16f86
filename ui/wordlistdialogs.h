#pragma once

// The questions the word-list window asks: which of several buttons, a
// password, a file to open or save, whether to import. One application-wide
// instance asks them; tests replace it to answer without a person (the
// message and error boxes are ui::dialogs(), as in the checker's window).

#include "wordlist/importpreview.h"

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace quillora::ui {

class WordListDialogs {
public:
    virtual ~WordListDialogs() = default;
    // A question with `buttons` (the first is the default); the index of the
    // button pressed, -1 when the box was closed.
    virtual int choose(QWidget* parent, const QString& title, const QString& text,
                       const QStringList& buttons) = 0;

    struct PasswordAnswer {
        QString password;
        bool store = false; // keep it in the settings file
    };
    // The password of the database `file`; `refused` when the last one did not
    // open it. std::nullopt: cancelled. The password is never shown.
    virtual std::optional<PasswordAnswer> password(QWidget* parent, const QString& file,
                                                   bool refused) = 0;

    // A file to open or to write (empty: cancelled). `filter` as QFileDialog has it.
    virtual QString openFileName(QWidget* parent, const QString& title, const QString& filter) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& title, const QString& filter,
                                 const QString& suggested) = 0;

    // Shows what an import (`what`: 导入) or a paste (粘贴) would change; true
    // to go ahead.
    virtual bool confirmImport(QWidget* parent, const wordlist::ImportPreview& preview,
                               wordlist::ImportMode mode, const QString& what) = 0;
};

WordListDialogs& wordListDialogs();
// Replaces the instance (nullptr restores the default); returns the one replaced.
WordListDialogs* setWordListDialogs(WordListDialogs* replacement);

// The text an import (`what`: 导入) or paste (粘贴) preview shows: counts, the
// entries added, the cells that change (old → new), the rows that change
// nothing (adding) and the entries removed.
QString importPreviewText(const wordlist::ImportPreview& preview, wordlist::ImportMode mode,
                          const QString& what);

} // namespace quillora::ui
