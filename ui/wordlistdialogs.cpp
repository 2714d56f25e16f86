/*
 * Asks the word-list window's questions with modal Qt boxes and writes the text that an import or
 * paste preview shows. Callers reach the boxes through wordListDialogs(), which returns whatever
 * `current` points at: the built-in instance until setWordListDialogs puts another in its place.
 * Each question builds its box on the stack, waits for it and hands back a plain value, with
 * cancelling told by nullopt, an empty path, false or a button index. confirmImport shows what
 * importPreviewText returns, and that function needs no box, so the text can be had by itself.
 */
#include "ui/wordlistdialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillora::ui {

namespace {

// The category follows as a third tabbed part only where the entry has one, so an entry without it
// ends after its word.
QString entryLine(const list::Entry& e) {
    QString line = wordlist::text(e, wordlist::Bh) + u'\t' + wordlist::qt(e.mc);
    if (!e.lb.empty())
        line += QStringLiteral("\t类别：") + wordlist::qt(e.lb);
    return line;
}

// A value as one line of the preview; an empty one said as such.
QString shownValue(const QString& value) {
    if (value.isEmpty())
        return QStringLiteral("（空）");
    QString line = value;
    // The pair goes first: were the single characters replaced before it, one Windows line break
    // would show as two arrows. “a\r\nb” and “a\nb” both show as “a↵b”, and the value stays on its
    // one line.
    line.replace(QStringLiteral("\r\n"), QStringLiteral("↵"));
    line.replace(u'\n', QStringLiteral("↵"));
    line.replace(u'\r', QStringLiteral("↵"));
    return QStringLiteral("“") + line + QStringLiteral("”");
}

// An entry that changes: its number and word, then only the cells that change,
// each from its old value to its new one.
QString changeLine(const std::pair<list::Entry, list::Entry>& change) {
    const auto& [before, after] = change;
    QString line = wordlist::text(before, wordlist::Bh) + u'\t' + wordlist::qt(before.mc);
    QStringList cells;
    for (int c = 0; c < wordlist::columnCount; ++c) {
        // Both entries are compared through the text of each column, so the line names exactly the
        // columns whose text differs.
        const QString old = wordlist::text(before, c), now = wordlist::text(after, c);
        if (old != now)
            cells << wordlist::columnHeading(c) + QStringLiteral("：") + shownValue(old) +
                         QStringLiteral(" → ") + shownValue(now);
    }
    return line + u'\t' + cells.join(QStringLiteral("；"));
}

class DefaultDialogs final : public WordListDialogs {
public:
    int choose(QWidget* parent, const QString& title, const QString& text,
               const QStringList& buttons) override {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
        // Plain text, so that a file name or message with < or & in it shows as written and is not
        // taken for markup.
        box.setTextFormat(Qt::PlainText);
        std::vector<QAbstractButton*> added;
        // `added` keeps the order of `buttons`, which makes a button's position in it the index to
        // return. A last button 取消 gets the reject role, and Qt presses the single reject button
        // for Escape or the close box: such a question then returns that index, 2 of three
        // buttons, so callers must treat it like -1.
        for (int i = 0; i < buttons.size(); ++i)
            added.push_back(box.addButton(
                buttons.at(i), i == buttons.size() - 1 && buttons.at(i) == QStringLiteral("取消")
                                   ? QMessageBox::RejectRole
                                   : QMessageBox::AcceptRole));
        if (!added.empty())
            box.setDefaultButton(static_cast<QPushButton*>(added.front()));
        box.exec();
        const auto it = std::find(added.begin(), added.end(), box.clickedButton());
        return it == added.end() ? -1 : static_cast<int>(it - added.begin());
    }

    std::optional<PasswordAnswer> password(QWidget* parent, const QString& file,
                                           bool refused) override {
        QDialog dialog(parent);
        dialog.setWindowTitle(QStringLiteral("数据库密码"));
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(
            new QLabel((refused ? QStringLiteral("密码不对，无法打开“%1”。请重新输入：")
                                : QStringLiteral("打开“%1”需要数据库密码："))
                           .arg(file)));
        // The widgets are created without a parent; adding them to the dialog's layout gives them
        // to the dialog, which deletes them when it leaves the scope. Their values are therefore
        // read before the return.
        auto* edit = new QLineEdit;
        edit->setEchoMode(QLineEdit::Password);
        layout->addWidget(edit);
        auto* store = new QCheckBox(QStringLiteral("把密码保存到设置文件（以后打开时不再询问）"));
        layout->addWidget(store);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return PasswordAnswer{edit->text(), store->isChecked()};
    }

    QString openFileName(QWidget* parent, const QString& title, const QString& filter) override {
        return QFileDialog::getOpenFileName(parent, title, QString(), filter);
    }

    QString saveFileName(QWidget* parent, const QString& title, const QString& filter,
                         const QString& suggested) override {
        return QFileDialog::getSaveFileName(parent, title, suggested, filter);
    }

    bool confirmImport(QWidget* parent, const wordlist::ImportPreview& preview,
                       wordlist::ImportMode mode, const QString& what) override {
        QDialog dialog(parent);
        dialog.setWindowTitle(what + QStringLiteral("预览"));
        dialog.resize(640, 480);
        auto* layout = new QVBoxLayout(&dialog);
        auto* text = new QPlainTextEdit(importPreviewText(preview, mode, what));
        text->setReadOnly(true);
        // Unwrapped, so that each entry keeps to one row however long its cells are.
        text->setLineWrapMode(QPlainTextEdit::NoWrap);
        layout->addWidget(text);
        auto* buttons = new QDialogButtonBox;
        buttons->addButton(what, QDialogButtonBox::AcceptRole);
        buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
        return dialog.exec() == QDialog::Accepted;
    }
};

DefaultDialogs defaultDialogs;
// Not null at any time, as setWordListDialogs turns nullptr into the default; wordListDialogs()
// relies on that.
WordListDialogs* current = &defaultDialogs;

} // namespace

WordListDialogs& wordListDialogs() {
    return *current;
}

// The replacement is not owned: it must outlive its use, and the caller puts back the pointer
// returned here when done.
WordListDialogs* setWordListDialogs(WordListDialogs* replacement) {
    WordListDialogs* previous = current;
    current = replacement ? replacement : &defaultDialogs;
    return previous;
}

QString importPreviewText(const wordlist::ImportPreview& preview, wordlist::ImportMode mode,
                          const QString& what) {
    const bool adding = mode == wordlist::ImportMode::Add;
    // The first arg() fills both %1 and %2, and each later one the lowest number left, so the
    // chain must keep the order of the places. Adding 2 entries, changing 1, with 3 repeated and
    // 10 in the result, gives “导入（追加）：新增 2 条，修改 1 条，重复 3 条，删除 0 条；导入后共 10 条。”
    QString text =
        QStringLiteral("%1（%2）：新增 %3 条，修改 %4 条，%5 %6 条，删除 %7 条；%1后共 %8 条。\n")
            .arg(what, adding ? QStringLiteral("追加") : QStringLiteral("替换"))
            .arg(preview.added.size())
            .arg(preview.changed.size())
            .arg(adding ? QStringLiteral("重复") : QStringLiteral("不变"))
            .arg(preview.unchanged.size())
            .arg(preview.removed.size())
            .arg(preview.result.size());
    // A part without items leaves out its heading too. `line` turns one item into its text, which
    // lets entries, before-and-after pairs and plain warnings share the same layout.
    auto section = [&](const QString& title, const auto& items, auto line) {
        if (items.empty())
            return;
        text += u'\n' + title + u'\n';
        for (const auto& item : items)
            text += line(item) + u'\n';
    };
    section(QStringLiteral("新增："), preview.added, entryLine);
    section(QStringLiteral("修改："), preview.changed, changeLine);
    // Adding, the rows that add nothing are named; replacing, they are most of
    // the list and only counted.
    if (adding)
        section(QStringLiteral("重复（已在词库中或重复列出，不变）："), preview.unchanged,
                entryLine);
    section(QStringLiteral("删除："), preview.removed, entryLine);
    section(QStringLiteral("词表中的问题（照样导入，可在“检查词库”中修复）："), preview.warnings,
            [](const QString& line) { return line; });
    return text;
}

} // namespace quillora::ui
