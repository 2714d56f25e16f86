/*
 * Puts up a real main window for a benchmark, with boxes recorded instead of shown, and brings
 * layout and repaints to rest after a change of text, so a timed action starts from a finished
 * document.
 */
#include "bench/window.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QTextDocument>

namespace quillora::bench {

list::WordStore storeFor(const std::string& path, const std::string& password,
                         const std::string& helper) {
    return list::WordStore(
        path, [password] { return password; }, jet::IsolatedReader(helper));
}

// Members initialize in declaration order, so the recorder is installed before the form's
// constructor runs.
Window::Window(list::WordStore store)
    : previous_(ui::setDialogs(&dialogs_)), form_(std::make_unique<ui::TForm1>(std::move(store))) {
    form_->show();
    settle();
}

Window::~Window() {
    // The form goes while the recorder is still installed, so a box raised by its teardown is
    // recorded too.
    form_.reset();
    ui::setDialogs(previous_);
}

ui::RichEdit& Window::editor() const {
    return *form_->findChild<ui::RichEdit*>(QStringLiteral("richedit"));
}

QLabel& Window::resultLine() const {
    return *form_->findChild<QLabel*>(QStringLiteral("Label2"));
}

void Window::setText(const std::u16string& text) {
    editor().setPlainText(toQString(text));
    settle();
}

void Window::settle() {
    // documentSize() completes the lazy layout the editor would otherwise do in
    // timer steps; the events deliver the repaints.
    editor().document()->documentLayout()->documentSize();
    QCoreApplication::processEvents();
    // Handling the first batch can post further events; this pass delivers them.
    QCoreApplication::processEvents();
}

QString toQString(const std::u16string& s) {
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

std::vector<QString> toQStrings(const std::vector<std::u16string>& words) {
    std::vector<QString> out;
    out.reserve(words.size());
    for (const auto& w : words)
        out.push_back(toQString(w));
    return out;
}

} // namespace quillora::bench
