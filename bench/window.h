#pragma once

// The main window as the benchmarks and their test drive it: offscreen, shown,
// with boxes answered by a recorder and the editor's layout settled.

#include "list/store.h"
#include "ui/dialogs.h"
#include "ui/richedit.h"
#include "ui/zfcz.h"

#include <QLabel>
#include <QString>
#include <memory>
#include <string>
#include <vector>

namespace quillora::bench {

// Records the boxes instead of showing them.
class RecordingDialogs final : public ui::Dialogs {
public:
    std::vector<QString> messages;
    std::vector<QString> errors;
    void information(QWidget*, const QString&, const QString& text) override {
        messages.push_back(text);
    }
    void error(QWidget*, const QString&, const QString& text) override { errors.push_back(text); }
};

// A word store over `path` with the given password, reading through the helper
// beside the running executable (or `helper`).
list::WordStore storeFor(const std::string& path, const std::string& password,
                         const std::string& helper = {});

// A shown main window at its designed size, with the recorder installed for as
// long as it lives.
class Window {
public:
    explicit Window(list::WordStore store);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    ui::TForm1& form() { return *form_; }
    // The window's editor and result line, found by their object names.
    ui::RichEdit& editor() const;
    QLabel& resultLine() const;
    RecordingDialogs& dialogs() { return dialogs_; }

    // Puts `text` into the editor ('\n' between lines) and waits until the
    // document is laid out completely and painted, as it is long after a paste.
    void setText(const std::u16string& text);
    // Lets the window finish what the last action left pending (layout steps,
    // repaints).
    void settle();

private:
    RecordingDialogs dialogs_;
    ui::Dialogs* previous_;
    std::unique_ptr<ui::TForm1> form_;
};

QString toQString(const std::u16string& s);
std::vector<QString> toQStrings(const std::vector<std::u16string>& words);

} // namespace quillora::bench
