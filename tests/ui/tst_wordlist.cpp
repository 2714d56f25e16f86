// The word-list window offscreen: editing in place with undo, the filter,
// pasting rows, the list check panel, 试查, the password, the question before
// unsaved changes are lost, and saving with its refusals (a file that holds
// more than the list, an Access-made file, a file changed on disk).

#include "fixture.h"
#include "list/database.h"
#include "tests/support/files.h"
#include "ui/wordlistdialogs.h"
#include "ui/wordlistwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolTip>
#include <QTreeWidget>
#include <QtTest>
#include <deque>
#include <filesystem>

using namespace quillora;
using namespace quillora::ui::testing;

namespace {

// Answers the window's questions from a queue and records them.
class ScriptedDialogs final : public ui::WordListDialogs {
public:
    struct Question {
        QString text;
        QStringList buttons;
    };
    std::vector<Question> questions;
    std::deque<int> choices;
    std::deque<PasswordAnswer> passwords; // then cancelled
    std::vector<bool> passwordRefused;
    QString fileName;
    bool importAccepted = true;

    int choose(QWidget*, const QString&, const QString& text, const QStringList& buttons) override {
        questions.push_back({text, buttons});
        if (choices.empty())
            return -1;
        const int c = choices.front();
        choices.pop_front();
        return c;
    }
    std::optional<PasswordAnswer> password(QWidget*, const QString&, bool refused) override {
        passwordRefused.push_back(refused);
        if (passwords.empty())
            return std::nullopt;
        PasswordAnswer p = passwords.front();
        passwords.pop_front();
        return std::optional<PasswordAnswer>(std::move(p));
    }
    QString openFileName(QWidget*, const QString&, const QString&) override { return fileName; }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&) override {
        return fileName;
    }
    QStringList importWarnings; // of the last preview
    QString previewText;        // the last preview, as shown
    int previews = 0;
    bool confirmImport(QWidget*, const wordlist::ImportPreview& preview, wordlist::ImportMode mode,
                       const QString& what) override {
        ++previews;
        importWarnings = preview.warnings;
        previewText = ui::importPreviewText(preview, mode, what);
        return importAccepted;
    }
};

class WordListDialogsScope {
public:
    explicit WordListDialogsScope(ui::WordListDialogs* d) : previous_(ui::setWordListDialogs(d)) {}
    ~WordListDialogsScope() { ui::setWordListDialogs(previous_); }

private:
    ui::WordListDialogs* previous_;
};

// A program folder with quillora.ini, a list database, the window and recorded boxes.
struct Fixture {
    testsupport::TempDir dir;
    RecordingDialogs boxes;
    ScriptedDialogs asked;
    DialogsScope boxesScope{&boxes};
    WordListDialogsScope askedScope{&asked};
    std::string list = dir.file("check.mdb");
    std::unique_ptr<ui::WordListWindow> window;

    explicit Fixture(bool passwordInSettings = true) {
        ::unsetenv(list::passwordEnvironmentVariable);
        if (passwordInSettings)
            testsupport::writeFile(dir.file("quillora.ini"),
                                   std::string("[database]\nDatabasePassword=") + testPassword +
                                       "\n");
        writeWordDatabase(list, {{1, "最佳"}, {2, "治疗"}, {3, "SPF100"}});
        window = std::make_unique<ui::WordListWindow>(
            dir.path() + "/", jet::IsolatedReader(quillora::testing::helpers::jetread));
        window->show();
    }
    template <typename T> T* find(const char* name) { return window->findChild<T*>(name); }
    QAction* action(const QKeySequence& keys) {
        for (QAction* a : window->findChildren<QAction*>())
            if (a->shortcut() == keys)
                return a;
        return nullptr;
    }
    QString count() { return find<QLabel>("countLabel")->text(); }
    std::vector<list::Entry> saved(const std::string& path) {
        return list::openList(path, testPassword,
                              jet::IsolatedReader(quillora::testing::helpers::jetread))
            .entries;
    }
};

} // namespace

class TestWordList : public QObject {
    Q_OBJECT
private slots:
    void editUndoAndTitle() {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        QVERIFY(f.window->openFile(QString::fromStdString(f.list)));
        QCOMPARE(f.window->windowTitle(), QStringLiteral("check.mdb[*] - 词库维护"));
        QVERIFY(!f.window->isWindowModified());
        auto* table = f.find<QTableView>("tableView");
        // Edit in place: the view's editor commits through the filter model.
        const QModelIndex cell = table->model()->index(0, wordlist::Mc);
        table->setCurrentIndex(cell);
        table->edit(cell);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);

        editor->setText(QStringLiteral("最好"));
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits after the key press has been handled.
        QTRY_COMPARE(QString::fromStdString(f.window->model().entry(0).mc), QStringLiteral("最好"));
        QVERIFY(f.window->isWindowModified());

        // Ctrl+N adds the next number; Ctrl+Z and Ctrl+Shift+Z undo and redo.
        f.action(QKeySequence(QStringLiteral("Ctrl+N")))->trigger();
        QCOMPARE(f.window->model().rowCount(), 4);
        QCOMPARE(f.window->model().entry(3).bh, std::optional<std::int64_t>(4));
        QCOMPARE(f.count(), QStringLiteral("显示 4 条，共 4 条"));
        // The new row's word is open for typing.
        auto* wordEditor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(wordEditor && wordEditor->isVisible());
        wordEditor->setText(QStringLiteral("美白"));
        QTest::keyClick(wordEditor, Qt::Key_Return);
        QTRY_COMPARE(QString::fromStdString(f.window->model().entry(3).mc), QStringLiteral("美白"));
        QAction* undo = f.action(QKeySequence(QStringLiteral("Ctrl+Z")));
        QAction* redo = f.action(QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
        QVERIFY(undo && redo);
        undo->trigger();
        undo->trigger();
        undo->trigger();
        QCOMPARE(f.window->model().rowCount(), 3);
        QCOMPARE(QString::fromStdString(f.window->model().entry(0).mc), QStringLiteral("最佳"));
        QVERIFY(!f.window->isWindowModified());
        redo->trigger();
        QCOMPARE(QString::fromStdString(f.window->model().entry(0).mc), QStringLiteral("最好"));

        // Duplicate and delete the selected row.
        table->selectRow(1);
        f.action(QKeySequence(QStringLiteral("Ctrl+D")))->trigger();
        QCOMPARE(f.window->model().rowCount(), 4);
        QCOMPARE(QString::fromStdString(f.window->model().entry(2).mc),
                 QString::fromStdString(f.window->model().entry(1).mc));
        QCOMPARE(f.window->model().entry(2).bh, std::optional<std::int64_t>(4));
        f.action(QKeySequence(QStringLiteral("Del")))->trigger();
        QCOMPARE(f.window->model().rowCount(), 3);
        f.window->model().undoStack()->setClean(); // no question at the end
    }

    void filterAndPaste() {
        Fixture f;
        QVERIFY(f.window->openFile(QString::fromStdString(f.list)));
        auto* filter = f.find<QLineEdit>("filterEdit");
        struct Case {
            QString needle, count;
        } cases[] = {
            {QStringLiteral("治"), QStringLiteral("显示 1 条，共 3 条")},
            {QStringLiteral("ＳＰＦ"), QStringLiteral("显示 1 条，共 3 条")}, // another form
            {QStringLiteral("2"), QStringLiteral("显示 1 条，共 3 条")},      // the number
            {QString(), QStringLiteral("显示 3 条，共 3 条")},
        };
        for (const Case& c : cases) {
            filter->setText(c.needle);
            QCOMPARE(f.count(), c.count);
        }
        // Rows from a spreadsheet, with a header line; one undo step.
        f.window->pasteRows(
            QStringLiteral("词\t类别\t说明\n美白\t功效\t\"夸大\n功效\"\n祛斑\t功效\t\n"));
        QCOMPARE(f.window->model().rowCount(), 5);
        QCOMPARE(QString::fromStdString(f.window->model().entry(3).mc), QStringLiteral("美白"));
        QCOMPARE(QString::fromStdString(f.window->model().entry(3).sm),
                 QStringLiteral("夸大\n功效"));
        QCOMPARE(f.window->model().entry(4).bh, std::optional<std::int64_t>(5));
        // Without a header, numbered: a number in use gets the next free one.
        f.window->pasteRows(QStringLiteral("1\t祛痘\n"));
        QCOMPARE(f.window->model().entry(5).bh, std::optional<std::int64_t>(6));
        f.window->model().undoStack()->undo();
        f.window->model().undoStack()->undo();
        QCOMPARE(f.window->model().rowCount(), 3);
    }

    // Rows pasted from a spreadsheet are merged as an import merges a file,
    // shown first: new rows added, listed words updated only in the columns
    // pasted, rows already listed named and left alone.
    void pasteGoesThroughThePreview() {
        Fixture f;
        writeWordDatabase(f.list, {{1, "最佳"},
                                   {2, "治疗"},
                                   {3, "SPF100"},
                                   {4, "美白"},
                                   {5, "祛斑"},
                                   {6, "第一"},
                                   {7, "纯天然"},
                                   {8, "抗衰老"}});
        QVERIFY(f.window->openFile(QString::fromStdString(f.list)));
        const QString rows = "最佳\n治疗\t医疗用语\nSPF100\n美白\n祛痘\n祛斑\n第一\n"
                             "纯天然\n去角质\n抗敏\n";
        f.asked.importAccepted = false;
        f.window->pasteRows(rows);
        QCOMPARE(f.asked.previews, 1);
        QCOMPARE(f.window->model().rowCount(), 8); // declined: nothing changed
        // Pasted rows have no numbers: the merge gives them, no warning says so.
        QVERIFY2(f.asked.importWarnings.filter("number").isEmpty(),
                 qPrintable(f.asked.importWarnings.join('\n')));
        QVERIFY(!f.window->isWindowModified());
        const QStringList preview = f.asked.previewText.split(u'\n');
        QCOMPARE(preview.value(0), QString("粘贴（追加）：新增 3 条，修改 1 条，重复 6 条，"
                                           "删除 0 条；粘贴后共 11 条。"));
        // Only the cell that changes is named: 治疗's category, nothing else.
        QVERIFY2(preview.contains("2\t治疗\t类别：（空） → “医疗用语”"),
                 qPrintable(f.asked.previewText));
        for (const QString row : {"9\t祛痘", "10\t去角质", "11\t抗敏", "1\t最佳", "8\t抗衰老"})
            QCOMPARE(preview.contains(row), row != QString("8\t抗衰老"));

        f.asked.importAccepted = true;
        f.window->pasteRows(rows);
        QCOMPARE(f.window->model().rowCount(), 11);
        QCOMPARE(QString::fromStdString(f.window->model().entry(1).lb), QString("医疗用语"));
        QCOMPARE(QString::fromStdString(f.window->model().entry(3).lb), QString()); // not pasted
        QCOMPARE(f.count(), QString("显示 11 条，共 11 条"));
        QCOMPARE(f.window->statusBar()->currentMessage(),
                 QString("已粘贴：新增 3 条，修改 1 条，重复 6 条，删除 0 条。"));
        // One undo step.
        f.window->model().undoStack()->undo();
        QCOMPARE(f.window->model().rowCount(), 8);
        QVERIFY(QString::fromStdString(f.window->model().entry(1).lb).isEmpty());
    }

    // The counts are right after every edit, with the filter on or off: a
    // paste, a trim and a duplicate fix, then the saved file.
    void countsFollowEveryEdit() {
        Fixture f;
        QVERIFY(f.window->openFile(QString::fromStdString(f.list)));
        auto* filter = f.find<QLineEdit>("filterEdit");
        auto* table = f.find<QTableView>("tableView");
        const auto expectCounts = [&](int total) {
            QCOMPARE(f.window->model().rowCount(), total);
            QCOMPARE(f.count(),
                     QString("显示 %1 条，共 %2 条").arg(table->model()->rowCount()).arg(total));
        };
        const auto fix = [&](const QString& kind) {
            f.window->refreshFindings();
            for (const wordlist::Finding& finding : f.window->findings())
                if (finding.kind == kind && finding.fix) {
                    f.window->model().applyFix(*finding.fix);
                    return true;
                }
            return false;
        };
        filter->setText("治"); // the pasted rows are hidden by the filter
        f.window->pasteRows("美白 \n祛斑\n");
        filter->setText("治");
        expectCounts(5);
        QCOMPARE(table->model()->rowCount(), 1);
        f.window->pasteRows("美白\n"); // another word than "美白 "
        filter->setText("治");
        expectCounts(6);
        QVERIFY(fix("space-at-end")); // "美白 " as 美白: twice now
        expectCounts(6);
        QVERIFY(fix("duplicate-word"));
        expectCounts(5);
        filter->clear();
        expectCounts(5);
        QCOMPARE(table->model()->rowCount(), 5);
        QVERIFY(f.window->save());
        QCOMPARE(f.saved(f.list).size(), 5u);
    }

    // 试查 explains a word on hover as the checker's window does: the word, its
    // number and its explanation; a variant and an allowed use too.
    void tryExplainsOnHover() {
        Fixture f;
        QVERIFY(f.window->openFile(QString::fromStdString(f.list)));
        auto& model = f.window->model();
        QVERIFY(model.setData(model.index(0, wordlist::Lb), QString("绝对化用语"), Qt::EditRole));
        QVERIFY(
            model.setData(model.index(0, wordlist::Sm), QString("不得使用“最佳”"), Qt::EditRole));
        QVERIFY(model.setData(model.index(1, wordlist::Lw), QString("治疗仪"), Qt::EditRole));
        auto* edit = f.find<QTextEdit>("tryEdit");
        edit->setPlainText("最佳，治疗仪，ｓｐｆ100");
        QCOMPARE(f.window->tryText(), 1);
        struct Case {
            int position;
            QStringList parts; // in the tip
        } cases[] = {
            {0, {"<b>最佳</b>（编号 1）", "类别：绝对化用语", "说明：不得使用“最佳”"}},
            {4, {"<b>例外用法</b>：治疗仪", "<b>治疗</b>（编号 2）"}},
            {8, {"<b>疑似变体</b>：ｓｐｆ100", "<b>SPF100</b>（编号 3）"}},
            {2, {}},
        };
        for (const Case& c : cases) {
            const QString tip = f.window->tryExplanationAt(c.position);
            QCOMPARE(tip.isEmpty(), c.parts.isEmpty());
            for (const QString& part : c.parts)
                QVERIFY2(tip.contains(part), qPrintable(tip));
        }
        // Through the mouse: the tip of the character under it.
        auto* tabs = f.find<QTabWidget>("sideTabs");
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(edit))
                tabs->setCurrentIndex(i);
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        QTRY_VERIFY(edit->isVisible());
        QTextCursor at(edit->document());
        at.setPosition(1);
        const QPoint point = edit->cursorRect(at).center() - QPoint(2, 0);
        QHelpEvent help(QEvent::ToolTip, point, edit->viewport()->mapToGlobal(point));
        QApplication::sendEvent(edit->viewport(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QVERIFY2(QToolTip::text().contains("<b>最佳</b>（编号 1）"), qPrintable(QToolTip::text()));
        QToolTip::hideText();
        model.undoStack()->setClean();
    }

    // A save that fails says so in the status bar, and the window keeps the
    // list as edited, unsaved.
    void aFailedSaveSaysSoAndKeepsTheChanges() {
        Fixture f;
        QVERIFY(f.window->openFile(QString::fromStdString(f.list)));
        f.window->pasteRows("美白\n");
        QVERIFY(f.window->save());
        QVERIFY(f.window->statusBar()->currentMessage().startsWith("已保存到"));
        f.window->pasteRows("祛斑\n");
        // The folder is gone.
        const std::string moved = f.dir.file("gone");
        std::filesystem::create_directory(moved);
        const std::string inside = moved + "/check.mdb";
        f.asked.fileName = QString::fromStdString(inside);
        QVERIFY(f.window->saveAs());
        f.window->pasteRows("第一\n");
        std::filesystem::remove_all(moved);
        f.boxes.boxes.clear();
        QVERIFY(!f.window->save());
        QCOMPARE(f.boxes.boxes.size(), 1u);
        const QString status = f.window->statusBar()->currentMessage();
        QVERIFY2(status.startsWith("没有保存到“check.mdb”：") &&
                     status.endsWith("修改仍在窗口中，尚未保存。"),
                 qPrintable(status));
        QVERIFY(f.window->isWindowModified());
        QCOMPARE(f.window->model().rowCount(), 6);
        f.window->model().undoStack()->setClean();
    }

    void lintPanelSelectsAndFixes() {
        Fixture f;
        writeWordDatabase(f.list, {{1, "最佳"}, {2, "治疗"}, {3, "最佳"}});
        QVERIFY(f.window->openFile(QString::fromStdString(f.list)));
        auto* tree = f.find<QTreeWidget>("findingsTree");
        QCOMPARE(tree->topLevelItemCount(), 1);
        QCOMPARE(tree->topLevelItem(0)->text(2), QStringLiteral("词“最佳”出现了 2 次。"));
        tree->setCurrentItem(tree->topLevelItem(0));
        auto* table = f.find<QTableView>("tableView");
        QCOMPARE(table->selectionModel()->selectedRows().size(), 2);
        auto* fix = f.find<QPushButton>("fixButton");
        QVERIFY(fix->isEnabled());
        fix->click();
        QCOMPARE(f.window->model().rowCount(), 2);
        QCOMPARE(tree->topLevelItemCount(), 0);
        // Findings follow edits, after a pause.
        f.window->model().setData(f.window->model().index(1, wordlist::Mc), QStringLiteral("最"),
                                  Qt::EditRole);
        QTRY_COMPARE(tree->topLevelItemCount(), 2); // one character; contained in 最佳
        f.window->model().undoStack()->setClean();
    }

    void tryPaneUsesTheUnsavedList() {
        Fixture f;
        QVERIFY(f.window->openFile(QString::fromStdString(f.list)));
        f.find<QTextEdit>("tryEdit")->setPlainText(QStringLiteral("最佳的美白效果，ｓｐｆ100"));
        QCOMPARE(f.window->tryText(), 1);
        f.window->pasteRows(QStringLiteral("美白\n"));
        QCOMPARE(f.window->tryText(), 2);
        QCOMPARE(f.find<QLabel>("tryCount")->text(),
                 QStringLiteral("系统共查出违禁词汇 2 个，另有疑似变体 1 处"));
        QCOMPARE(f.find<QTextEdit>("tryEdit")->extraSelections().size(), 3);
        // The checker's variants, a word broken by a line among them.
        f.find<QTextEdit>("tryEdit")->setPlainText(QStringLiteral("美\n白"));
        QCOMPARE(f.window->tryText(), 0);
        QCOMPARE(f.find<QLabel>("tryCount")->text(),
                 QStringLiteral("系统共查出违禁词汇 0 个，另有疑似变体 1 处"));
        // Allowed uses typed in the list: the check's own semantics.
        const int white = 3; // 美白, pasted above
        QVERIFY(f.window->model().setData(f.window->model().index(white, wordlist::Lw),
                                          QStringLiteral("美白霜"), Qt::EditRole));
        f.find<QTextEdit>("tryEdit")->setPlainText(QStringLiteral("美白霜，美白"));
        QCOMPARE(f.window->tryText(), 1);
        QCOMPARE(f.find<QLabel>("tryCount")->text(),
                 QStringLiteral("系统共查出违禁词汇 1 个，另有例外用法 1 处"));
        f.window->model().undoStack()->setClean();
    }

    // The checker's 加为例外用法: the phrase goes into the word's 例外用法 as an
    // edit to save or undo, once however often it is proposed; its row is
    // selected. An unknown number changes nothing.
    void proposedAllowedUseIsAnEdit() {
        Fixture f;
        QVERIFY(f.window->openFile(QString::fromStdString(f.list)));
        const auto allowed = [&](int row) {
            return f.window->model().index(row, wordlist::Lw).data().toString();
        };
        QVERIFY(f.window->proposeAllowedUse("2", QStringLiteral("治疗仪")));
        QVERIFY(f.window->proposeAllowedUse("2", QStringLiteral("治疗仪")));
        QVERIFY(f.window->proposeAllowedUse("2", QStringLiteral("治疗师")));
        QCOMPARE(allowed(1), QStringLiteral("治疗仪\n治疗师"));
        QVERIFY(f.window->isWindowModified());
        const QModelIndexList selected =
            f.find<QTableView>("tableView")->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected[0].data().toString(), QStringLiteral("2"));
        QVERIFY(f.window->statusBar()->currentMessage().contains("治疗师"));
        f.window->model().undoStack()->undo();
        QCOMPARE(allowed(1), QStringLiteral("治疗仪"));
        QVERIFY(!f.window->proposeAllowedUse("99", QStringLiteral("x")));
        QCOMPARE(allowed(1), QStringLiteral("治疗仪"));
        f.window->model().undoStack()->setClean();
    }

    void passwordAskedAndStoredOnRequest() {
        Fixture f(false);
        f.asked.passwords = {ui::WordListDialogs::PasswordAnswer{QStringLiteral("wrong"), false},
                             ui::WordListDialogs::PasswordAnswer{QString(testPassword), true}};
        QVERIFY(f.window->openFile(QString::fromStdString(f.list)));
        QCOMPARE(f.asked.passwordRefused, (std::vector<bool>{false, true}));
        QCOMPARE(f.window->model().rowCount(), 3);
        QCOMPARE(testsupport::readFile(f.dir.file("quillora.ini")),
                 std::string("[database]\nDatabasePassword=") + testPassword + "\n");
        for (const auto& box : f.boxes.boxes)
            QVERIFY(!box.text.contains(QString(testPassword)));
        // Cancelled: nothing opened.
        Fixture g(false);
        QVERIFY(!g.window->openFile(QString::fromStdString(g.list)));
        QCOMPARE(g.window->model().rowCount(), 0);
        QVERIFY(!std::filesystem::exists(g.dir.file("quillora.ini")));
    }

    void closingWithUnsavedChangesAsks() {
        Fixture f;
        QVERIFY(f.window->openFile(QString::fromStdString(f.list)));
        f.window->pasteRows(QStringLiteral("美白\n"));
        f.asked.choices = {2}; // 取消
        QVERIFY(!f.window->close());
        QVERIFY(f.window->isVisible());
        QCOMPARE(f.asked.questions.back().buttons,
                 QStringList(
                     {QStringLiteral("保存"), QStringLiteral("不保存"), QStringLiteral("取消")}));
        f.asked.choices = {0}; // 保存
        QVERIFY(f.window->close());
        QCOMPARE(f.saved(f.list).size(), 4u);
        QVERIFY(std::filesystem::exists(f.dir.file("check.备份.mdb")));

        Fixture g;
        QVERIFY(g.window->openFile(QString::fromStdString(g.list)));
        g.window->pasteRows(QStringLiteral("美白\n"));
        g.asked.choices = {1}; // 不保存
        QVERIFY(g.window->close());
        QCOMPARE(g.saved(g.list).size(), 3u);
    }

    void aFileHoldingMoreIsNeverOverwritten() {
        Fixture f;
        // Ours with another table: said on opening, refused on saving.
        const std::string more = f.dir.file("more.mdb");
        jet::TableDef list{"wjck",
                           {{"bh", jet::ColumnType::Long, 0}, {"mc", jet::ColumnType::Text, 255}},
                           {{std::int64_t{1}, std::string("最佳")}}};
        jet::TableDef other{"客户", {{"名称", jet::ColumnType::Text, 50}}, {{std::string("甲")}}};
        jet::writeDatabase(more, {list, other}, testPassword);
        QVERIFY(f.window->openFile(QString::fromStdString(more)));
        auto* banner = f.find<QLabel>("otherContentsLabel");
        QVERIFY(banner->isVisible());
        QVERIFY(banner->text().contains(QStringLiteral("表“客户”")));
        const std::string before = testsupport::readFile(more);
        f.window->pasteRows(QStringLiteral("美白\n"));
        f.asked.choices = {1}; // 取消
        QVERIFY(!f.window->save());
        QCOMPARE(f.asked.questions.back().buttons,
                 QStringList({QStringLiteral("另存为…"), QStringLiteral("取消")}));
        QCOMPARE(testsupport::readFile(more), before);

        // 另存为 onto an Access-made file with other tables: refused too.
        const std::string access = f.dir.file("access.mdb");
        std::filesystem::copy_file(std::string(QUILLORA_CORPUS_DIR) + "/compIndexTestV2000.mdb",
                                   access);
        const std::string accessBefore = testsupport::readFile(access);
        f.asked.fileName = QString::fromStdString(access);
        f.asked.choices = {1};
        QVERIFY(!f.window->saveAs());
        QVERIFY(f.asked.questions.back().text.contains(QStringLiteral("表“Table1”")));
        QCOMPARE(testsupport::readFile(access), accessBefore);

        // 另存为 a new file: written, and from now on the window edits it.
        const std::string fresh = f.dir.file("new.mdb");
        f.asked.fileName = QString::fromStdString(fresh);
        QVERIFY(f.window->saveAs());
        QCOMPARE(f.saved(fresh).size(), 2u);
        QVERIFY(!banner->isVisible());
        QVERIFY(!f.window->isWindowModified());
        QCOMPARE(f.window->windowTitle(), QStringLiteral("new.mdb[*] - 词库维护"));

        // Opening the Access file itself: it has no list.
        f.boxes.boxes.clear();
        QVERIFY(!f.window->openFile(QString::fromStdString(access)));
        QCOMPARE(f.boxes.boxes.size(), 1u);
        QVERIFY(f.boxes.boxes[0].text.contains(QStringLiteral("wjck")));
    }

    void importWithPreviewAndExport() {
        Fixture f;
        QVERIFY(f.window->openFile(QString::fromStdString(f.list)));
        const std::string file = f.dir.file("new.tsv");
        testsupport::writeFile(file, "mc\tlb\n美白\t功效\n治疗\t医疗\n");
        f.asked.fileName = QString::fromStdString(file);
        f.asked.choices = {0};          // 追加
        f.asked.importAccepted = false; // the preview, declined: nothing changes
        f.find<QAction>("importAction")->trigger();
        QCOMPARE(f.window->model().rowCount(), 3);
        f.asked.choices = {0};
        f.asked.importAccepted = true;
        f.find<QAction>("importAction")->trigger();
        QCOMPARE(f.window->model().rowCount(), 4);
        QCOMPARE(QString::fromStdString(f.window->model().entry(3).mc), QStringLiteral("美白"));
        QCOMPARE(f.window->model().entry(3).bh, std::optional<std::int64_t>(4));
        // The file's own errors were said in the preview (each category used once).
        QCOMPARE(f.asked.importWarnings,
                 QStringList(QStringLiteral(
                     "2 处 category-single（如：类别“功效”只有这一条在用（是否写错了？）。）")));
        QCOMPARE(QString::fromStdString(f.window->model().entry(1).lb),
                 QStringLiteral("医疗")); // listed: updated
        f.window->model().undoStack()->undo();
        QCOMPARE(f.window->model().rowCount(), 3);
        QVERIFY(QString::fromStdString(f.window->model().entry(1).lb).isEmpty());
        f.asked.choices = {1}; // 替换
        f.find<QAction>("importAction")->trigger();
        QCOMPARE(f.window->model().rowCount(), 2);

        // A file build refuses is refused whole, with its line.
        testsupport::writeFile(file, "mc\tbh\n美白\tx\n");
        f.boxes.boxes.clear();
        f.find<QAction>("importAction")->trigger();
        QCOMPARE(f.boxes.boxes.size(), 1u);
        QVERIFY(f.boxes.boxes[0].text.contains(QStringLiteral("第 2 行")));
        QCOMPARE(f.window->model().rowCount(), 2);

        // Export: a list build reads back.
        const std::string out = f.dir.file("out.tsv");
        f.asked.fileName = QString::fromStdString(out);
        f.find<QAction>("exportAction")->trigger();
        // build numbers a list without bh by its lines; the file had no sm or jy.
        QCOMPARE(testsupport::readFile(out),
                 std::string("bh\tmc\tlb\n2\t美白\t功效\n3\t治疗\t医疗\n"));
        f.window->model().undoStack()->setClean();
    }

    void aFileChangedOnDiskAsks() {
        Fixture f;
        QVERIFY(f.window->openFile(QString::fromStdString(f.list)));
        f.window->pasteRows(QStringLiteral("美白\n"));
        writeWordDatabase(f.list, {{1, "别人的词"}}); // another maintainer saved
        f.asked.choices = {2};                        // 取消
        QVERIFY(!f.window->save());
        QCOMPARE(f.asked.questions.back().buttons,
                 QStringList(
                     {QStringLiteral("另存为…"), QStringLiteral("覆盖"), QStringLiteral("取消")}));
        QCOMPARE(f.saved(f.list).size(), 1u);
        f.asked.choices = {1}; // 覆盖
        QVERIFY(f.window->save());
        QCOMPARE(f.saved(f.list).size(), 4u);
    }

    // What quillora-words build would refuse is not saved: the box names the
    // rows; someone else's file is replaced only when asked, and kept.
    void savingRefusesWhatAListCannotHold() {
        Fixture f;
        QVERIFY(f.window->openFile(QString::fromStdString(f.list)));
        const std::string before = testsupport::readFile(f.list);
        QVERIFY(f.window->model().setData(f.window->model().index(1, wordlist::Mc), QString(),
                                          Qt::EditRole));
        f.boxes.boxes.clear();
        QVERIFY(!f.window->save());
        QCOMPARE(f.boxes.boxes.size(), 1u);
        QVERIFY2(f.boxes.boxes[0].text.contains(QStringLiteral("第 2 行没有词")),
                 qPrintable(f.boxes.boxes[0].text));
        QCOMPARE(testsupport::readFile(f.list), before);
        QVERIFY(f.window->isWindowModified());

        f.window->model().undoStack()->undo();
        const std::string zip = f.dir.file("archive.mdb");
        testsupport::writeFile(zip, std::string("PK\x03\x04", 4) + "someone else's");
        f.asked.fileName = QString::fromStdString(zip);
        f.asked.choices = {2}; // 取消
        QVERIFY(!f.window->saveAs());
        QCOMPARE(f.asked.questions.back().buttons,
                 QStringList(
                     {QStringLiteral("另存为…"), QStringLiteral("覆盖"), QStringLiteral("取消")}));
        QCOMPARE(testsupport::readFile(zip).substr(4), std::string("someone else's"));
        f.asked.choices = {1}; // 覆盖
        QVERIFY(f.window->saveAs());
        QCOMPARE(f.saved(zip).size(), 3u);
        QCOMPARE(testsupport::readFile(f.dir.file("archive.备份.mdb")).substr(4),
                 std::string("someone else's"));
    }

    // A file whose reading stalls (a network folder that hangs) does not
    // freeze the window: after a moment 正在读取… offers 取消, which gives up.
    void aStalledReadCanBeCancelled() {
        Fixture f;
        const std::string helper = f.dir.file("stalled.sh");
        testsupport::writeFile(helper, "#!/bin/sh\nexec sleep 30\n");
        std::filesystem::permissions(helper, std::filesystem::perms(0755));
        ui::WordListWindow window(f.dir.path() + "/", jet::IsolatedReader(helper));
        window.show();
        bool offered = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (auto* progress : window.findChildren<QProgressDialog*>())
                if (progress->isVisible()) {
                    offered = progress->labelText().contains(QStringLiteral("正在读取"));
                    progress->cancel();
                }
        });
        poll.start(50);
        QElapsedTimer took;
        took.start();
        QVERIFY(!window.openFile(QString::fromStdString(f.list)));
        QVERIFY(offered);
        QVERIFY2(took.elapsed() < 5000, "the window waited for the stalled read");
        QCOMPARE(window.model().rowCount(), 0);
    }
};

QTEST_MAIN(TestWordList)
#include "tests/support/helper_paths.h"
#include "tst_wordlist.moc"
