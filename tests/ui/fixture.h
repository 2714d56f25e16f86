#pragma once

// Shared pieces of the window tests: a word database written into a fresh
// temporary directory, a word store reading it through the isolated reader,
// dialogs that record instead of waiting for a person, and the window with its
// controls found by their object names.

#include "jet/writer.h"
#include "list/store.h"
#include "tests/support/helper_paths.h"
#include "tests/support/word_database.h"
#include "ui/dialogs.h"
#include "ui/richedit.h"
#include "ui/zfcz.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QString>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <vector>

namespace quillora::ui::testing {

inline constexpr const char* testPassword = "t4821";

using quillora::testing::WordRow;

inline void writeWordDatabase(const std::string& path, const std::vector<WordRow>& rows,
                              const std::string& password = testPassword) {
    quillora::testing::writeWordList(path, rows, password);
}

// A word of the list with the optional fields given.
inline list::Word word(std::u16string text, std::string key, std::string category = {},
                       std::string reason = {}, std::string suggestion = {}) {
    return {std::move(text), std::move(key), std::move(category), std::move(reason),
            std::move(suggestion)};
}

// A word store over `path`, with the password the caller names.
inline list::WordStore storeFor(const std::string& path, std::string password = testPassword) {
    return list::WordStore(
        path, [password] { return password; },
        jet::IsolatedReader(quillora::testing::helpers::jetread));
}

// Records every box; when `label` is set, also the text it shows at that moment.
class RecordingDialogs final : public Dialogs {
public:
    struct Box {
        bool error;
        QString title;
        QString text;
        QString labelWhileOpen;
    };
    QLabel* label = nullptr;
    std::vector<Box> boxes;

    void information(QWidget*, const QString& title, const QString& text) override {
        boxes.push_back({false, title, text, label ? label->text() : QString()});
    }
    void error(QWidget*, const QString& title, const QString& text) override {
        boxes.push_back({true, title, text, label ? label->text() : QString()});
    }
};

// Installs recording dialogs for one test.
class DialogsScope {
public:
    explicit DialogsScope(Dialogs* d) : previous_(setDialogs(d)) {}
    ~DialogsScope() { setDialogs(previous_); }

private:
    Dialogs* previous_;
};

// The main window with its designed controls at hand, each found by the object
// name the design file gives it.
class Form : public TForm1 {
public:
    using TForm1::TForm1;

    template <class T> T* control(const char* name) {
        T* found = findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qFatal("the window has no %s", name);
        return found;
    }

    RichEdit* const richedit = control<RichEdit>("richedit");
    QLabel* const Label1 = control<QLabel>("Label1");
    QLabel* const Label2 = control<QLabel>("Label2");
    QLabel* const Label3 = control<QLabel>("Label3");
    QPushButton* const Button1 = control<QPushButton>("Button1");
    QStatusBar* const StatusBar1 = control<QStatusBar>("StatusBar1");
    QMenu* const PopupMenu1 = control<QMenu>("PopupMenu1");
    QAction* const N1 = control<QAction>("N1");
    QAction* const N2 = control<QAction>("N2");
    QAction* const N3 = control<QAction>("N3");
};

} // namespace quillora::ui::testing
