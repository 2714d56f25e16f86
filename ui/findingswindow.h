#pragma once

#include "check/matcher.h"
#include "ui/findinglist.h"

#include <QMainWindow>
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>

class QItemSelection;

namespace Ui {
class FindingsWindow;
}

namespace quillora::ui {

// The tool window 审查结果 beside the main window: every finding of the last
// check in a table (FindingsModel), filtered by kind and category, with the
// reviewer's decisions, and the program's commands in its menus (the main
// window has none by design). What concerns the editor or the check it asks
// for by its signals; the main window answers them.
class FindingsWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit FindingsWindow(QWidget* parent);
    ~FindingsWindow() override;

    FindingsModel& model() { return *model_; }
    // Shows the findings of a new check; `notice` (may be empty) says what the
    // check could not do, such as looking for variants.
    void setFindings(FindingList list, const QString& notice);
    // The list's row the reviewer is at; none before one was chosen.
    std::optional<std::size_t> current() const { return current_; }
    // The finding at `range` became the current one in the editor (F3): the
    // table follows without choosing it again.
    void followEditor(check::Range range);
    // Makes list row `i` the current one and shows it in the editor.
    void choose(std::size_t i, bool focusEditor);

    // Records the decision on list row `i` and shows it.
    void decide(std::size_t i, Decision decision, const QString& note);
    // The list changed in place (an edit of the text moved its findings).
    void refresh();

    // For 关于 and the settings: the word database in use (empty: not known)
    // and the number of its words at the last check; the folder of the
    // settings file (empty: the settings cannot be changed here).
    void setDatabase(const QString& path, std::size_t wordCount);
    void setSettingsDir(const QString& dir) { settingsDir_ = dir; }

    // Places the window beside `main` where its screen has room (right, then
    // left), else below or above it, never over it; where no side has room,
    // `main` moves to the screen's left edge to make room on its right.
    void placeBeside(QWidget& main);

    // The window's commands, for the main window's keys and for tests.
    QAction* action(const char* name) const;
    // 帮助: the short guide of the keys, colours and windows.
    void showHelp();

signals:
    // List row `row` was chosen: its characters are to be selected in the
    // editor, which takes the focus when `focusEditor`.
    void findingChosen(check::Range range, bool focusEditor);
    void applySuggestionRequested(std::size_t row);
    void allowRequested(std::size_t row);
    void saveRequested();
    void printRequested();
    void checkRequested();
    // +1 larger, -1 smaller, 0 the designed size.
    void zoomRequested(int step);
    void wordlistRequested();

private:
    void setUpFilters();
    void connectActions();
    void applyFilter();
    void currentChanged(const QModelIndex& index);
    void step(bool forward);
    void updateActions();
    void reviewCurrent();
    void showSettings();
    void showAbout();

    std::unique_ptr<Ui::FindingsWindow> ui_;
    FindingsModel* model_;
    std::optional<std::size_t> current_;
    bool following_ = false; // the table is being set to the editor's finding
    QString databasePath_;
    std::size_t wordCount_ = 0;
    QString settingsDir_;
};

} // namespace quillora::ui
