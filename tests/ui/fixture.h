#pragma once

// Shared pieces of the window tests: a word database written into a fresh
// temporary directory, a word store reading it through the isolated reader, and
// dialogs that record instead of waiting for a person.

#include "check/wordstore.h"
#include "jet/writer.h"
#include "tests/support/word_database.h"
#include "ui/dialogs.h"

#include <QLabel>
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

// A word store over `path`, with the password the caller names.
inline check::WordStore storeFor(const std::string& path, std::string password = testPassword) {
    return check::WordStore(
        path, [password] { return password; }, jet::IsolatedReader(QUILLORA_JETREAD));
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

} // namespace quillora::ui::testing
