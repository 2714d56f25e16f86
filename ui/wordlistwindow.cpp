/*
 * Runs the window in which a word list is opened, edited with undo, merged with other lists,
 * checked for problems, tried on a text, saved and exported. The model holds the entries and the
 * table sees them through a filter, so rows are kept as the model's own numbers and mapped when
 * they meet the table. A change of the list starts pause timers, after which the findings and the
 * trial are worked out again. path_, sha256_ and otherContents_ describe the file behind the list
 * and change only once an open or a save has succeeded. File work runs in the background on
 * copies, and its errors come back as exceptions.
 */
#include "ui/wordlistwindow.h"

#include "check/checkrun.h"
#include "check/matcher.h"
#include "check/variants.h"
#include "jet/error.h"
#include "list/database.h"
#include "list/listfile.h"
#include "list/settings.h"
#include "sys/file.h"
#include "ui/background.h"
#include "ui/dialogs.h"
#include "ui/explanation.h"
#include "ui/variantlook.h"
#include "ui/wordlistdialogs.h"
#include "ui_wordlistwindow.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScopeGuard>
#include <QShortcut>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolTip>
#include <QUndoStack>
#include <algorithm>
#include <iterator>
#include <set>
#include <variant>

namespace quillora::ui {

namespace {

// Shared by the list check and the trial. Each further change starts the pause afresh, so quick
// typing leads to one run after the last key and not to one for each.
constexpr int lintPauseMs = 300;
// More findings than this are not listed (the count says how many there are).
constexpr int findingsShown = 5000;

QString windowName() {
    return QStringLiteral("词库维护");
}

// Canonical paths see through links and “..”, but Qt gives an empty one for a file that does not
// exist; then the absolute paths are compared. An empty path matches nothing, so a list without a
// file is not taken for the target of a save.
bool sameFile(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    return ca.isEmpty() || cb.isEmpty()
               ? QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath()
               : ca == cb;
}

// What an import or a paste (`what`) did, for the status bar.
QString mergedMessage(const QString& what, const wordlist::ImportPreview& preview) {
    return QStringLiteral("已%1：新增 %2 条，修改 %3 条，重复 %4 条，删除 %5 条。")
        .arg(what)
        .arg(preview.added.size())
        .arg(preview.changed.size())
        .arg(preview.unchanged.size())
        .arg(preview.removed.size());
}

// Rows count from 0 in the model and from 1 for the reader, and five at most are named: rows 0 to
// 5 give “1、2、3、4、5…”.
QString shortRows(const std::vector<int>& rows) {
    QStringList parts;
    for (std::size_t i = 0; i < rows.size() && i < 5; ++i)
        parts << QString::number(rows[i] + 1);
    QString text = parts.join(QStringLiteral("、"));
    if (rows.size() > 5)
        text += QStringLiteral("…");
    return text;
}

} // namespace

WordListWindow::WordListWindow(std::string programDir, jet::IsolatedReader reader, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::WordListWindow>()),
      programDir_(std::move(programDir)), reader_(std::move(reader)) {
    ui_->setupUi(this);
    // The table is sorted through the filter, so its order on the screen can differ from the order
    // of rows in model_. A row number taken from the table has to go through mapToSource before
    // the model is asked for it, and back through mapFromSource.
    filter_.setSourceModel(&model_);
    ui_->tableView->setModel(&filter_);
    ui_->tableView->sortByColumn(wordlist::Bh, Qt::AscendingOrder);
    QHeaderView* header = ui_->tableView->horizontalHeader();
    header->setStretchLastSection(true);
    const int widths[] = {70, 170, 110, 300};
    for (int c = 0; c < 4; ++c)
        ui_->tableView->setColumnWidth(c, widths[c]);
    ui_->tableView->verticalHeader()->setDefaultSectionSize(ui_->tableView->fontMetrics().height() +
                                                            6);
    ui_->splitter->setStretchFactor(0, 3);
    ui_->splitter->setStretchFactor(1, 2);
    ui_->findingsTree->setColumnWidth(0, 70);
    ui_->findingsTree->setColumnWidth(1, 40);

    // Undo and redo of every change of the list, at the top of the edit menu.
    QUndoStack* undo = model_.undoStack();
    QAction* undoAction = undo->createUndoAction(this, QStringLiteral("撤销"));
    undoAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
    QAction* redoAction = undo->createRedoAction(this, QStringLiteral("重做"));
    redoAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    // Both inserts go in front of addAction, so the separator, inserted second, ends up between
    // redo and it.
    ui_->editMenu->insertActions(ui_->addAction, {undoAction, redoAction});
    ui_->editMenu->insertSeparator(ui_->addAction);
    // The stack reports only the step between clean and modified, which is all that the mark in
    // the title depends on. Undoing back to the saved state takes the mark away again.
    connect(undo, &QUndoStack::cleanChanged, this, &WordListWindow::updateTitle);

    // Not wrapped like the actions below, since openFile does its work under runGuarded itself.
    connect(ui_->openAction, &QAction::triggered, this, [this] { openDialog(); });
    connect(ui_->saveAction, &QAction::triggered, this,
            [this] { runGuarded(this, [this] { save(); }); });
    connect(ui_->saveAsAction, &QAction::triggered, this,
            [this] { runGuarded(this, [this] { saveAs(); }); });
    connect(ui_->importAction, &QAction::triggered, this,
            [this] { runGuarded(this, [this] { importList(); }); });
    connect(ui_->exportAction, &QAction::triggered, this,
            [this] { runGuarded(this, [this] { exportList(); }); });
    connect(ui_->quitAction, &QAction::triggered, this, &QWidget::close);
    connect(ui_->addAction, &QAction::triggered, this, [this] { addEntry(); });
    connect(ui_->duplicateAction, &QAction::triggered, this, [this] { duplicateRows(); });
    connect(ui_->deleteAction, &QAction::triggered, this, [this] { deleteRows(); });
    connect(ui_->pasteRowsAction, &QAction::triggered, this,
            [this] { pasteRows(QGuiApplication::clipboard()->text()); });
    // Ctrl+V in the table (not while a cell is edited) pastes rows.
    auto* paste = new QShortcut(QKeySequence::Paste, ui_->tableView);
    // Ties the key to focus on the table itself. A cell editor is a child widget with the focus of
    // its own, so Ctrl+V there goes into the cell's text.
    paste->setContext(Qt::WidgetShortcut);
    connect(paste, &QShortcut::activated, this,
            [this] { pasteRows(QGuiApplication::clipboard()->text()); });
    connect(ui_->findAction, &QAction::triggered, this, [this] {
        ui_->filterEdit->setFocus();
        ui_->filterEdit->selectAll();
    });

    connect(ui_->filterEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        filter_.setNeedle(text);
        updateCount();
    });
    // The counts follow the rows shown and the list's own rows, hidden ones
    // too (an edit may add or remove a row the filter hides, or hide a row).
    for (const QAbstractItemModel* m :
         {static_cast<QAbstractItemModel*>(&filter_), static_cast<QAbstractItemModel*>(&model_)}) {
        connect(m, &QAbstractItemModel::rowsInserted, this, &WordListWindow::updateCount);
        connect(m, &QAbstractItemModel::rowsRemoved, this, &WordListWindow::updateCount);
        connect(m, &QAbstractItemModel::modelReset, this, &WordListWindow::updateCount);
        connect(m, &QAbstractItemModel::layoutChanged, this, &WordListWindow::updateCount);
    }

    // The list check runs a moment after the last edit.
    lintTimer_.setSingleShot(true);
    lintTimer_.setInterval(lintPauseMs);
    connect(&lintTimer_, &QTimer::timeout, this, &WordListWindow::refreshFindings);
    // start() on a running timer begins the interval again, which makes this a pause after the
    // last change. The overload without an argument has to be picked by hand, as start also exists
    // with an interval.
    connect(&model_, &wordlist::WordListModel::listChanged, &lintTimer_,
            qOverload<>(&QTimer::start));
    connect(ui_->showInfoBox, &QCheckBox::toggled, this, &WordListWindow::showFindings);
    connect(ui_->findingsTree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) {
                // The item carries its index in findings_, and no item counts as -1. The range is
                // checked because refreshFindings replaces findings_ while the tree still holds
                // the items of the old one.
                const int i = item ? item->data(0, Qt::UserRole).toInt() : -1;
                const wordlist::Finding* f = i >= 0 && i < static_cast<int>(findings_.size())
                                                 ? &findings_[static_cast<std::size_t>(i)]
                                                 : nullptr;
                ui_->fixButton->setEnabled(f && f->fix);
                ui_->fixButton->setText(f && f->fix ? QStringLiteral("修复：") + f->fix->label
                                                    : QStringLiteral("修复"));
                if (f)
                    selectSourceRows(f->rows);
            });
    connect(ui_->fixButton, &QPushButton::clicked, this, &WordListWindow::applySelectedFix);

    connect(ui_->tryButton, &QPushButton::clicked, this, [this] { tryText(); });
    // A text edit is a scroll area, and the tool tip events over its text arrive at the viewport,
    // not at the edit itself.
    ui_->tryEdit->viewport()->installEventFilter(this);
    // 试查 follows the pasted text and the list as they change, after a pause.
    tryTimer_.setSingleShot(true);
    tryTimer_.setInterval(lintPauseMs);
    connect(&tryTimer_, &QTimer::timeout, this, [this] { tryText(); });
    connect(ui_->tryEdit, &QTextEdit::textChanged, &tryTimer_, qOverload<>(&QTimer::start));
    connect(&model_, &wordlist::WordListModel::listChanged, this, [this] {
        if (!ui_->tryEdit->document()->isEmpty())
            tryTimer_.start();
    });

    // The password of a file opened or saved as: the setting, until asked.
    try {
        // Gives a list that is started here and saved without any file having been opened its
        // password. openFile reads the setting again, so a failure passed over here is reported
        // there.
        password_ = list::passwordSetting(programDir_).value;
    } catch (const jet::Error&) {
        // Shown when a file is opened.
    }
    updateTitle();
    updateCount();
    showFindings();
}

WordListWindow::~WordListWindow() {
    // The undo stack announces its clearing while the model goes; nothing of
    // the window may hear it then.
    model_.undoStack()->disconnect(this);
    // Without arguments this cuts every connection from the model's signals, those to the timers
    // and the filter included; the line above cuts only the undo stack's connections to the
    // window.
    model_.disconnect();
}

void WordListWindow::updateTitle() {
    const QString name = path_.isEmpty() ? QStringLiteral("未命名") : QFileInfo(path_).fileName();
    // Qt shows [*] as an asterisk while the window is marked modified and as nothing otherwise.
    // The title with the placeholder is set first, as setWindowModified looks for it there.
    setWindowTitle(name + QStringLiteral("[*] - ") + windowName());
    setWindowModified(!model_.undoStack()->isClean());
}

void WordListWindow::updateCount() {
    ui_->countLabel->setText(
        QStringLiteral("显示 %1 条，共 %2 条").arg(filter_.rowCount()).arg(model_.rowCount()));
}

// True means that the list in the window may go. Choosing 保存 passes on what save() returns, so a
// save that fails or is cancelled also stops the closing or opening that asked; 取消 and a closed
// box do the same.
bool WordListWindow::confirmDiscard() {
    if (model_.undoStack()->isClean())
        return true;
    const int choice = wordListDialogs().choose(
        this, windowName(), QStringLiteral("词库有尚未保存的修改。要保存吗？"),
        {QStringLiteral("保存"), QStringLiteral("不保存"), QStringLiteral("取消")});
    if (choice == 0)
        return save();
    return choice == 1;
}

void WordListWindow::closeEvent(QCloseEvent* event) {
    // Starts as false, so that an error on the way keeps the window open with its changes.
    bool close = false;
    runGuarded(this, [&] { close = confirmDiscard(); });
    if (close)
        event->accept();
    else
        event->ignore();
}

void WordListWindow::openDialog() {
    const QString path = wordListDialogs().openFileName(
        this, QStringLiteral("打开词库"), QStringLiteral("词库数据库 (*.mdb);;所有文件 (*)"));
    if (!path.isEmpty())
        openFile(path);
}

// Asks about unsaved changes, reads the file with as many passwords as it takes, and only then
// touches the window. Until the loop has a list, every way out leaves the old list, its path and
// its password as they were, and the result false.
bool WordListWindow::openFile(const QString& path) {
    bool done = false;
    runGuarded(this, [&] {
        if (!confirmDiscard())
            return;
        list::PasswordSetting setting;
        try {
            setting = list::passwordSetting(programDir_);
        } catch (const jet::Error& e) {
            // Settings that cannot be read do not end the opening: the first try goes on with what
            // a default setting holds, and the question for a password can still follow.
            dialogs().error(this, windowName(), QString::fromUtf8(e.what()));
        }
        std::string password = setting.value;
        // Chooses the wording of the first question. A password from the settings has already been
        // tried when the question comes, so it is called wrong; with none set, the file is said to
        // need one. After an answer the next question is always about a wrong one.
        bool refused = setting.origin != list::PasswordOrigin::None;
        bool store = false;
        std::optional<list::OpenedList> opened;
        while (!opened) {
            try {
                // Read in the background: a file on a stalled folder must not
                // freeze the window; 取消 gives up waiting.
                opened = runInBackground<list::OpenedList>(
                    this, QStringLiteral("正在读取“%1”…").arg(QFileInfo(path).fileName()),
                    [file = path.toStdString(), password, reader = reader_] {
                        // Path, password and reader are copies in the lambda, so the worker uses
                        // nothing that belongs to the window.
                        return list::openList(file, password, reader);
                    },
                    true);
                if (!opened)
                    return;
            } catch (const jet::Error& e) {
                // Another password can help with this error alone; any other is shown and ends the
                // opening.
                if (e.code() != jet::ErrorCode::WrongPassword) {
                    dialogs().error(this, windowName(), QString::fromUtf8(e.what()));
                    return;
                }
                const auto answer =
                    wordListDialogs().password(this, QFileInfo(path).fileName(), refused);
                if (!answer)
                    return;
                refused = true;
                password = answer->password.toStdString();
                store = answer->store;
            }
        }
        // Reached only with the password that has just opened the file, so a mistyped one is not
        // stored. If the settings cannot hold it, that is said and the file still opens.
        if (store) {
            // Through the settings writer of quillora-words set-password.
            if (const auto problem = list::passwordProblem(password))
                dialogs().error(this, windowName(),
                                QString::fromStdString(*problem) +
                                    QStringLiteral("没有保存密码。"));
            else
                list::storePassword(list::settingsFilePath(programDir_), password);
        }
        password_ = password;
        path_ = path;
        sha256_ = opened->sha256;
        otherContents_.clear();
        for (const std::string& other : opened->otherContents)
            otherContents_ << QString::fromStdString(other);
        // A filter left from the last file would hide rows of the new one.
        ui_->filterEdit->clear();
        model_.load(std::move(opened->entries), opened->shape);
        ui_->otherContentsLabel->setVisible(!otherContents_.isEmpty());
        ui_->otherContentsLabel->setText(
            QStringLiteral(
                "此文件中除了词库还有%1。保存只写入词库，会丢失这些内容，所以不能覆盖此文件；"
                "请用“另存为”保存到新文件。")
                .arg(otherContents_.join(QStringLiteral("、"))));
        // After the load, as the title reads the new path and the undo stack's state, and the
        // count reads the new rows.
        updateTitle();
        updateCount();
        // Checked at once instead of after the pause, so the findings beside the new list are not
        // those of the old one.
        refreshFindings();
        statusBar()->showMessage(
            QStringLiteral("已打开“%1”，共 %2 条。").arg(path).arg(model_.rowCount()));
        done = true;
    });
    return done;
}

bool WordListWindow::save() {
    if (path_.isEmpty())
        return saveAs();
    return saveTo(path_, true);
}

// Choosing the file that is open counts as an ordinary save of it, with the same look at its other
// contents and its changes on disk. An empty path is a cancelled box.
bool WordListWindow::saveAs() {
    const QString path = wordListDialogs().saveFileName(
        this, QStringLiteral("另存为"), QStringLiteral("词库数据库 (*.mdb)"),
        path_.isEmpty() ? QStringLiteral("check.mdb") : path_);
    if (path.isEmpty())
        return false;
    return saveTo(path, sameFile(path, path_));
}

// Asks first if the file holds more than the list, then tries to save until it works or is given
// up; each refusal that can be overridden sets one flag and goes round again. The state of the
// window changes only below the loop, after a success.
bool WordListWindow::saveTo(const QString& path, bool sameFileAsOpened) {
    // However it fails or is given up, the status bar says so; the list in the
    // window stays as it is, unsaved. Going on with 另存为 leaves it to that.
    QString why = QStringLiteral("保存失败");
    // Runs on every way out that does not dismiss it, exceptions included. It reads `why` at that
    // moment, so each branch sets its reason before it returns.
    auto notSaved = qScopeGuard([&] {
        // The message puts its own full stop after the reason, so those at its end come off:
        // “文件已更改。” goes in as “文件已更改”.
        QString reason = why;
        while (reason.endsWith(u'。'))
            reason.chop(1);
        statusBar()->showMessage(QStringLiteral("没有保存到“%1”：%2。修改仍在窗口中，尚未保存。")
                                     .arg(QFileInfo(path).fileName(), reason));
    });
    auto saveElsewhere = [&] {
        // saveAs comes back to saveTo, which reports its own result; this guard, running later,
        // would write “没有保存” over the message of a save that worked.
        notSaved.dismiss();
        return saveAs();
    };
    if (sameFileAsOpened && !otherContents_.isEmpty()) {
        // Known since it was opened: ask before the file is even looked at again.
        const int choice = wordListDialogs().choose(
            this, windowName(),
            QStringLiteral("“%1”中除了词库还有%2。保存只写入词库，会丢失这些内容，所以不覆盖它。")
                .arg(QFileInfo(path).fileName(), otherContents_.join(QStringLiteral("、"))),
            {QStringLiteral("另存为…"), QStringLiteral("取消")});
        // Set after the question but before the return, in time for the guard. With 另存为 the guard
        // is dismissed and the reason is not used.
        why = QStringLiteral("文件中还有词库以外的内容");
        return choice == 0 && saveElsewhere();
    }
    const std::vector<list::Entry> entries = model_.entries();
    list::SaveRequest request;
    request.path = path.toStdString();
    request.password = password_;
    request.entries = &entries;
    request.shape = model_.shape();
    // The digest tells whether the file is still the one that was opened. For another path there
    // is nothing to compare with, so none is given.
    request.expectedSha256 = sameFileAsOpened ? sha256_ : std::nullopt;
    list::SaveResult result;
    // Goes round again only after 覆盖. The flags stay set in `request`, so a second try that meets
    // the other kind of refusal asks about that one without losing the first answer.
    for (;;) {
        try {
            // Saved in the background, so that a stalled folder does not freeze
            // the window; the entries are the worker's own copy.
            result = *runInBackground<list::SaveResult>(
                this, QStringLiteral("正在保存“%1”…").arg(QFileInfo(path).fileName()),
                [request, entries, reader = reader_]() mutable {
                    // The copied request still points at the entries of this function, so the
                    // pointer is moved to the lambda's own copy; changing it is why the lambda is
                    // mutable.
                    request.entries = &entries;
                    return list::saveList(request, reader);
                },
                false);
            break;
        } catch (const list::SaveRefused& e) {
            const QString text = QString::fromUtf8(e.what());
            // The first line is enough for the status bar; the box shows the whole text.
            why = text.section(u'\n', 0, 0);
            // The fault lies in the entries and not in the place, so saving elsewhere is not
            // offered.
            if (e.reason() == list::SaveRefused::Reason::FaultyEntries) {
                dialogs().error(this, windowName(), text);
                return false;
            }
            // A file changed since it was opened, or someone else's file (kept
            // as a backup): replaced only when asked.
            const bool changed = e.reason() == list::SaveRefused::Reason::ChangedOnDisk;
            if (changed || e.reason() == list::SaveRefused::Reason::NotDatabase) {
                const int choice = wordListDialogs().choose(
                    this, windowName(),
                    text + (changed ? QStringLiteral("\n\n另存为新文件，还是覆盖它？")
                                    : QStringLiteral(
                                          "\n\n另存为新文件，还是覆盖它（原文件保留为备份）？")),
                    {QStringLiteral("另存为…"), QStringLiteral("覆盖"), QStringLiteral("取消")});
                if (choice == 0)
                    return saveElsewhere();
                // Only button 1, 覆盖, goes on. 取消 and a closed box leave the file alone.
                if (choice != 1)
                    return false;
                (changed ? request.overwriteChanged : request.force) = true;
                continue;
            }
            // For the remaining reasons overwriting is not offered: another file or nothing.
            const int choice = wordListDialogs().choose(
                this, windowName(), text, {QStringLiteral("另存为…"), QStringLiteral("取消")});
            return choice == 0 && saveElsewhere();
        } catch (const jet::Error& e) {
            why = QString::fromUtf8(e.what()).section(u'\n', 0, 0);
            dialogs().error(this, windowName(), QString::fromUtf8(e.what()));
            return false;
        }
    }
    notSaved.dismiss();
    // Set before setClean, whose signal already redraws the title and needs the new name.
    path_ = path;
    // The digest of what was just written becomes the one to expect, so the next save does not
    // take this one for a change by someone else.
    sha256_ = result.sha256;
    // The file now holds the list alone, so the next save has nothing to ask about and the notice
    // goes.
    otherContents_.clear();
    ui_->otherContentsLabel->hide();
    model_.undoStack()->setClean();
    // Called besides the signal because a stack that was clean already sends none: saving an
    // unchanged list under a new name would otherwise keep the old title.
    updateTitle();
    statusBar()->showMessage(
        QStringLiteral("已保存到“%1”，共 %2 条。").arg(path).arg(entries.size()) +
        (result.backupPath.empty()
             ? QString()
             : QStringLiteral("原来的文件保留为“%1”。")
                   .arg(QFileInfo(QString::fromStdString(result.backupPath)).fileName())));
    return true;
}

// Gives the model's rows in rising order and each once, however many of its cells are selected:
// cells in rows 4, 2 and 2 give 2 and 4. Without a selection the current cell's row counts, and
// without that the result is empty.
std::vector<int> WordListWindow::selectedSourceRows() const {
    std::set<int> rows;
    for (const QModelIndex& index : ui_->tableView->selectionModel()->selectedIndexes())
        rows.insert(filter_.mapToSource(index).row());
    if (rows.empty() && ui_->tableView->currentIndex().isValid())
        rows.insert(filter_.mapToSource(ui_->tableView->currentIndex()).row());
    return {rows.begin(), rows.end()};
}

// Looks for the row by the text of its number and adds the phrase on a line of its own, as a
// change that can be undone and is not yet saved. The first matching row is used; false means that
// there was none.
bool WordListWindow::proposeAllowedUse(const QString& key, const QString& phrase) {
    const int lw = static_cast<int>(wordlist::Lw);
    for (int row = 0; row < model_.rowCount(); ++row) {
        const wordlist::Entry& entry = model_.entry(row);
        if (wordlist::text(entry, static_cast<int>(wordlist::Bh)) != key)
            continue;
        const QString phrases = wordlist::text(entry, lw);
        const QString word = wordlist::text(entry, static_cast<int>(wordlist::Mc));
        // Compared line by line, so a phrase that is merely part of a listed one is still added:
        // beside “甲乙”, “甲” is new. A phrase already listed changes nothing, yet its row is
        // selected and the message shown all the same.
        if (!phrases.split(u'\n').contains(phrase))
            model_.setCells({{row, lw, phrases.isEmpty() ? phrase : phrases + u'\n' + phrase}},
                            QStringLiteral("建议例外用法"));
        selectSourceRows({row});
        statusBar()->showMessage(QStringLiteral("已把“%1”建议为“%2”的例外用法：核对后按 Ctrl+S "
                                                "保存，下次查询生效。")
                                     .arg(phrase, word));
        return true;
    }
    statusBar()->showMessage(QStringLiteral("词库中没有编号为 %1 的词。").arg(key));
    return false;
}

// Takes the model's rows, brings them into view and selects them whole. An empty list leaves the
// selection as it is.
void WordListWindow::selectSourceRows(const std::vector<int>& rows) {
    if (rows.empty())
        return;
    // A row the filter hides has no index in the table. Clearing the box resets the filter through
    // textChanged, so this has to come before the rows are mapped for the selection.
    const bool hidden = std::any_of(rows.begin(), rows.end(), [&](int r) {
        return r < model_.rowCount() && !filter_.mapFromSource(model_.index(r, 0)).isValid();
    });
    if (hidden)
        ui_->filterEdit->clear();
    QItemSelection selection;
    for (int r : rows) {
        // Findings can be older than the list by the length of the pause, and may name rows that
        // have been deleted since.
        if (r >= model_.rowCount())
            continue;
        const QModelIndex first = filter_.mapFromSource(model_.index(r, 0));
        const QModelIndex last = filter_.mapFromSource(model_.index(r, wordlist::columnCount - 1));
        selection.select(first, last);
    }
    auto* selectionModel = ui_->tableView->selectionModel();
    selectionModel->select(selection, QItemSelectionModel::ClearAndSelect);
    const QModelIndex current = filter_.mapFromSource(model_.index(rows.front(), wordlist::Mc));
    // NoUpdate moves the current cell without touching the selection just made, which may span
    // several rows.
    selectionModel->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    ui_->tableView->scrollTo(current);
}

// Puts an entry with a free number at the end of the model, which may be anywhere in the sorted
// table, and opens its word for typing.
void WordListWindow::addEntry() {
    const int row = model_.rowCount();
    list::Entry entry;
    entry.bh = wordlist::nextFreeNumber(model_.entries());
    model_.insertEntries(row, {entry}, QStringLiteral("添加"));
    // Needed before the edit: it clears a filter that hides the new, still empty row, which
    // otherwise would have no index to edit.
    selectSourceRows({row});
    ui_->tableView->edit(filter_.mapFromSource(model_.index(row, wordlist::Mc)));
}

void WordListWindow::duplicateRows() {
    const std::vector<int> rows = selectedSourceRows();
    if (rows.empty())
        return;
    std::int64_t next = wordlist::nextFreeNumber(model_.entries());
    std::vector<list::Entry> copies;
    for (int r : rows) {
        list::Entry copy = model_.entry(r);
        // Each copy takes over every field but the number. Counting on from the first free one
        // keeps the copies' numbers apart, as the model does not hold them yet.
        copy.bh = next++;
        copies.push_back(copy);
    }
    // The rows are in rising order, so the copies stand together after the last one: copies of
    // rows 2 and 5 become rows 6 and 7.
    const int at = rows.back() + 1;
    model_.insertEntries(at, copies, QStringLiteral("复制 %1 行").arg(copies.size()));
    std::vector<int> added;
    for (int i = 0; i < static_cast<int>(copies.size()); ++i)
        added.push_back(at + i);
    selectSourceRows(added);
}

void WordListWindow::deleteRows() {
    const std::vector<int> rows = selectedSourceRows();
    if (!rows.empty())
        model_.removeEntries(rows, QStringLiteral("删除 %1 行").arg(rows.size()));
}

// Reads the text as rows, previews the merge, asks, and applies exactly the result that was
// previewed. Nothing in the list changes before the answer.
void WordListWindow::pasteRows(const QString& text) {
    const list::PastedRows pasted = list::pastedRows(text.toStdString());
    if (pasted.entries.empty()) {
        statusBar()->showMessage(QStringLiteral("剪贴板中没有可以粘贴的行。"));
        return;
    }
    // Merged as an import adds a file: listed words take the pasted columns,
    // new ones the next free numbers where theirs are missing or in use; shown
    // before anything changes.
    const QString what = QStringLiteral("粘贴");
    const wordlist::ImportPreview preview = wordlist::previewImport(
        model_.entries(), pasted.entries, pasted.shape, wordlist::ImportMode::Add);
    if (!wordListDialogs().confirmImport(this, preview, wordlist::ImportMode::Add, what)) {
        statusBar()->showMessage(QStringLiteral("没有粘贴。"));
        return;
    }
    const int before = model_.rowCount();
    // If every pasted row is there already, the list is left alone: no undo step is made and a
    // saved list stays saved.
    if (!preview.added.empty() || !preview.changed.empty())
        model_.replaceAll(preview.result, QStringLiteral("粘贴 %1 行").arg(pasted.entries.size()));
    // Rows beyond the old count are taken as the new ones: 10 rows before and 12 after select rows
    // 10 and 11. A paste that only changes cells selects nothing.
    std::vector<int> added;
    for (int row = before; row < model_.rowCount(); ++row)
        added.push_back(row);
    selectSourceRows(added);
    statusBar()->showMessage(mergedMessage(what, preview));
}

void WordListWindow::refreshFindings() {
    // Called directly as well as by the timer; stopping it saves a second run for changes that
    // this one already covers.
    lintTimer_.stop();
    findings_ = wordlist::lint(model_.entries(), model_.shape());
    showFindings();
}

// Builds the tree from findings_ without checking the list again, so ticking the box for hints
// costs only the redrawing.
void WordListWindow::showFindings() {
    QTreeWidget* tree = ui_->findingsTree;
    tree->setUpdatesEnabled(false);
    tree->clear();
    int errors = 0, infos = 0, shown = 0;
    QList<QTreeWidgetItem*> items;
    for (std::size_t i = 0; i < findings_.size(); ++i) {
        const wordlist::Finding& f = findings_[i];
        const bool error = f.severity == wordlist::Severity::Error;
        (error ? errors : infos)++;
        // Comes after the counting, so the summary includes what is not listed. With 3 errors and
        // 6000 hints, the tree stops at 5000 rows while the summary still says 3 and 6000.
        if ((!error && !ui_->showInfoBox->isChecked()) || shown >= findingsShown)
            continue;
        ++shown;
        auto* item = new QTreeWidgetItem({shortRows(f.rows),
                                          error ? QStringLiteral("错误") : QStringLiteral("提示"),
                                          f.message});
        // The place in findings_, not in the tree: with hints hidden, a hint followed by an error
        // gives one row, and it carries 1.
        item->setData(0, Qt::UserRole, static_cast<int>(i));
        item->setToolTip(2, f.message);
        if (error)
            item->setForeground(1, QColor(Qt::red));
        items << item;
    }
    tree->addTopLevelItems(items);
    tree->setUpdatesEnabled(true);
    // The rebuilt tree has no current item, so there is nothing to fix until one is chosen.
    ui_->fixButton->setEnabled(false);
    ui_->fixButton->setText(QStringLiteral("修复"));
    ui_->lintSummary->setText(
        errors + infos == 0 ? QStringLiteral("没有发现问题。")
                            : QStringLiteral("%1 处错误，%2 条提示。").arg(errors).arg(infos));
}

void WordListWindow::applySelectedFix() {
    QTreeWidgetItem* item = ui_->findingsTree->currentItem();
    if (!item)
        return;
    const int i = item->data(0, Qt::UserRole).toInt();
    if (i < 0 || i >= static_cast<int>(findings_.size()) ||
        !findings_[static_cast<std::size_t>(i)].fix)
        return;
    // The fix is read out of findings_ while the model changes. That works because listChanged
    // only starts timers here, and findings_ is replaced after the call.
    model_.applyFix(*findings_[static_cast<std::size_t>(i)].fix);
    // Without waiting for the pause, as the row numbers in the other findings may no longer fit
    // the list.
    refreshFindings();
}

// Checks the text in the box against the list as it stands in the window, saved or not, marks what
// it finds and returns the number of exact hits. Everything is gathered in `tried` and handed to
// tried_ at the end for the tool tips.
int WordListWindow::tryText() {
    tryTimer_.stop();
    QTextEdit* edit = ui_->tryEdit;
    Tried tried;
    // UTF-16 with one unit for each position of the document, so the offsets that the engines
    // return serve as cursor positions.
    tried.text = edit->toPlainText().toStdU16String();
    std::vector<std::u16string> texts;
    texts.reserve(model_.entries().size());
    tried.words.reserve(model_.entries().size());
    for (const list::Entry& e : model_.entries()) {
        QString word = wordlist::qt(e.mc);
        // The box's text breaks its lines with \n alone, so a word with another kind of break
        // could not match. The pair is replaced first, so that “a\r\nb” becomes “a\nb” with one
        // break and not two.
        word.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        word.replace(u'\r', u'\n');
        texts.push_back(word.toStdU16String());
        // `words` and `texts` are filled in step with the entries, so an index that the checker or
        // the variant finder returns fits all three.
        list::Word& w = tried.words.emplace_back();
        w.text = texts.back();
        w.key = e.text(list::WordColumn::Bh);
        w.category = e.lb;
        w.reason = e.sm;
        w.suggestion = e.jy;
        w.allowedUses = list::allowedPhrases(e.lw);
    }
    // The checker's own engines: the exact check less the allowed uses, and its
    // variants of every kind.
    const check::MatchResult found =
        check::CheckEngine().check(tried.words, tried.text, &tried.allowed);
    tried.hits = found.hits();
    // The finder is kept while the words stay the same, so changing only the text does not build
    // it again. A new, removed, moved or altered word makes the lists differ and replaces it.
    if (!tryVariants_ || tryVariants_->words() != texts)
        tryVariants_ = std::make_unique<check::VariantFinder>(texts, check::VariantKinds::all());
    tried.variants = tryVariants_->find(tried.text);

    // Extra selections are drawn over the document without changing it, so marking neither sets
    // off textChanged and another run nor enters the text's own undo.
    QList<QTextEdit::ExtraSelection> selections;
    auto select = [&](std::uint32_t start, std::uint32_t length, const QTextCharFormat& format) {
        QTextEdit::ExtraSelection s;
        s.cursor = QTextCursor(edit->document());
        s.cursor.setPosition(static_cast<int>(start));
        s.cursor.setPosition(static_cast<int>(start + length), QTextCursor::KeepAnchor);
        s.format = format;
        selections << s;
    };
    QTextCharFormat red;
    red.setForeground(QColor(Qt::red));
    for (const check::Range& r : found.coveredRanges())
        select(r.start, r.length, red);
    // Variants as the checker's window shows them: underlined in orange;
    // allowed uses with a grey dotted line.
    for (const check::Variant& v : tried.variants)
        select(v.start, v.length, variantUnderline());
    for (const check::AllowedUse& a : tried.allowed)
        select(a.start, a.length, allowedUnderline());
    // Replaces all earlier marks at once; a text without finds ends up with none.
    edit->setExtraSelections(selections);
    const auto count = static_cast<int>(found.hitCount());
    ui_->tryCount->setText(
        QStringLiteral("系统共查出违禁词汇 %1 个").arg(count) +
        (tried.variants.empty()
             ? QString()
             : QStringLiteral("，另有疑似变体 %1 处").arg(tried.variants.size())) +
        (tried.allowed.empty() ? QString()
                               : QStringLiteral("，另有例外用法 %1 处").arg(tried.allowed.size())));
    // Moved last, as the label above still reads its counts. Marks and tool tips come from the
    // same run this way.
    tried_ = std::move(tried);
    return count;
}

// Joins the explanations of everything that covers the character: hits first, then variants, then
// allowed uses. A position below 0, or one that nothing covers, gives an empty text where
// explainHits has nothing to say.
QString WordListWindow::tryExplanationAt(int position) const {
    if (position < 0)
        return {};
    const auto at = static_cast<std::uint32_t>(position);
    // The end is not included: a find at 3 with length 2 covers 3 and 4, so two that touch do not
    // both answer for 5.
    auto covers = [at](const auto& f) { return f.start <= at && at < f.start + f.length; };
    std::vector<check::Hit> hits;
    std::copy_if(tried_.hits.begin(), tried_.hits.end(), std::back_inserter(hits), covers);
    QString tip = explainHits(tried_.words, hits);
    // The text that was tried, not what the box holds now: the offsets belong to it, and the box
    // may have changed during the pause.
    const std::u16string_view text(tried_.text);
    for (const check::Variant& v : tried_.variants)
        if (covers(v) && v.word < tried_.words.size())
            tip += explainVariant(tried_.words[v.word], text.substr(v.start, v.length), v.kinds);
    for (const check::AllowedUse& a : tried_.allowed)
        if (covers(a) && a.word < tried_.words.size() &&
            a.phrase < tried_.words[a.word].allowedUses.size())
            tip +=
                explainAllowedUse(tried_.words[a.word], tried_.words[a.word].allowedUses[a.phrase]);
    return tip;
}

// Answers tool tips over the trial text and leaves every other event to the base class. True is
// returned with or without a tip, so the edit does not handle the event again.
bool WordListWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip || watched != ui_->tryEdit->viewport())
        return QMainWindow::eventFilter(watched, event);
    auto& help = *static_cast<QHelpEvent*>(event);
    const QString tip = tryExplanationAt(characterAt(*ui_->tryEdit, help.pos()));
    if (tip.isEmpty()) {
        // A tip still showing from another word would otherwise stay up over text it does not
        // explain.
        QToolTip::hideText();
        help.ignore();
    } else {
        QToolTip::showText(help.globalPos(), tip, ui_->tryEdit->viewport());
    }
    return true;
}

// Reads a list file, stops if it has problems, asks whether to add or replace, shows the preview
// and applies it. Each step can end the import, and the list changes only in the last.
void WordListWindow::importList() {
    const QString path = wordListDialogs().openFileName(
        this, QStringLiteral("导入词表"), QStringLiteral("词表 (*.csv *.tsv *.txt);;所有文件 (*)"));
    if (path.isEmpty())
        return;
    // Read in the background, as a list on a stalled folder must not freeze the window.
    std::optional<std::variant<list::ListFile, QString>> bytesRead;
    try {
        bytesRead = runInBackground<std::variant<list::ListFile, QString>>(
            this, QStringLiteral("正在读取“%1”…").arg(QFileInfo(path).fileName()),
            [path]() -> std::variant<list::ListFile, QString> {
                // A file that cannot be opened comes back as its error text, the variant's other
                // case, while an empty optional means that waiting was given up.
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly))
                    return file.errorString();
                return list::readListFile(path.toStdString(), file.readAll().toStdString());
            },
            true);
    } catch (const std::exception& e) {
        // Errors thrown while reading become text too, so both kinds of failure share the message
        // below.
        bytesRead = QString::fromUtf8(e.what());
    }
    if (!bytesRead)
        return;
    if (const auto* failed = std::get_if<QString>(&*bytesRead)) {
        dialogs().error(this, windowName(),
                        QStringLiteral("无法读取词表文件“%1”：%2").arg(path, *failed));
        return;
    }
    const list::ListFile& parsed = std::get<list::ListFile>(*bytesRead);
    const std::vector<std::string> problems = list::problemsOf(parsed);
    // A single problem stops the whole import, so no part of a faulty file gets in. The box lists
    // 20 at most: 23 problems give 20 lines and “……共 23 处”.
    if (!problems.empty()) {
        QStringList lines;
        for (std::size_t i = 0; i < problems.size() && i < 20; ++i)
            lines << QStringLiteral("词表“%1”").arg(QFileInfo(path).fileName()) +
                         QString::fromStdString(problems[i]);
        if (problems.size() > 20)
            lines << QStringLiteral("……共 %1 处").arg(problems.size());
        dialogs().error(this, windowName(), lines.join(u'\n') + QStringLiteral("\n没有导入。"));
        return;
    }
    // std::get throws if parsed.list holds something else, so the list is taken out only after the
    // problems have been dealt with.
    const list::FileList read = list::fileList(std::get<list::WordList>(parsed.list));
    const std::vector<list::Entry>& imported = read.entries;
    const list::Shape& fileColumns = read.shape;
    const int choice = wordListDialogs().choose(
        this, QStringLiteral("导入词表"),
        QStringLiteral("“%1”中有 %2 条。追加到词库，还是替换整个词库？")
            .arg(QFileInfo(path).fileName())
            .arg(imported.size()),
        {QStringLiteral("追加"), QStringLiteral("替换"), QStringLiteral("取消")});
    // 取消 is 2 and a closed box -1; neither may fall through to the line below, which takes all but
    // 0 for replacing.
    if (choice != 0 && choice != 1)
        return;
    const auto mode = choice == 0 ? wordlist::ImportMode::Add : wordlist::ImportMode::Replace;
    wordlist::ImportPreview preview =
        wordlist::previewImport(model_.entries(), imported, fileColumns, mode);
    // What the reader took as it stands, as build says it.
    for (const std::string& note : std::get<list::WordList>(parsed.list).notes)
        preview.warnings << QStringLiteral("词表“%1”").arg(QFileInfo(path).fileName()) +
                                QString::fromStdString(note);
    const QString what = QStringLiteral("导入");
    if (!wordListDialogs().confirmImport(this, preview, mode, what))
        return;
    // The result the preview was made from goes in as it is, so what was confirmed is what the
    // list becomes. The text names the step for undo.
    model_.replaceAll(preview.result, QStringLiteral("导入“%1”").arg(QFileInfo(path).fileName()));
    statusBar()->showMessage(mergedMessage(what, preview));
}

// Writes a copy of the list as it stands in the window. The path, the digest and the undo stack's
// clean state are not touched, so unsaved changes still count as unsaved afterwards.
void WordListWindow::exportList() {
    const QString path = wordListDialogs().saveFileName(
        this, QStringLiteral("导出词表"), QStringLiteral("CSV 文件 (*.csv);;TSV 文件 (*.tsv)"),
        path_.isEmpty() ? QStringLiteral("词库.csv")
                        : QFileInfo(path_).completeBaseName() + QStringLiteral(".csv"));
    if (path.isEmpty())
        return;
    // The name decides, whichever filter was picked: “a.TSV” is written as TSV and any other
    // ending as CSV.
    const list::ListForm form = path.endsWith(QStringLiteral(".tsv"), Qt::CaseInsensitive)
                                    ? list::ListForm::Tsv
                                    : list::ListForm::Csv;
    // Made before the worker starts, so that it writes finished bytes and does not read the model
    // while the window uses it.
    const std::string bytes = list::tableText(model_.entries(), model_.shape(), form);
    try {
        // Written in the background, as a stalled folder must not freeze the window.
        runInBackground<bool>(
            this, QStringLiteral("正在导出“%1”…").arg(QFileInfo(path).fileName()),
            [file = path.toStdString(), bytes] {
                sys::replaceFile(file, bytes);
                return true;
            },
            false);
    } catch (const sys::FileError& e) {
        // Only file errors are put into words here; any other exception goes on to the runGuarded
        // call around the menu action.
        dialogs().error(
            this, windowName(),
            QStringLiteral("无法写入“%1”：%2。").arg(path, QString::fromUtf8(e.what())));
        return;
    }
    statusBar()->showMessage(
        QStringLiteral("已导出 %1 条到“%2”。").arg(model_.rowCount()).arg(path));
}

} // namespace quillora::ui
