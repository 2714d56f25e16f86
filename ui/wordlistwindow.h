#pragma once

// 词库维护: the window in which the people who keep the prohibited-word list
// see, edit, check, try and save it. Design in wordlistwindow.ui; the list, its
// check and its file handling live in wordlist/ (no widgets).

#include "check/allowed.h"
#include "check/matcher.h"
#include "check/variants.h"
#include "jet/isolated.h"
#include "list/store.h"
#include "wordlist/lint.h"
#include "wordlist/model.h"

#include <QByteArray>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class WordListWindow;
}

namespace quillora::ui {

class WordListWindow : public QMainWindow {
    Q_OBJECT
public:
    // `programDir`: where quillora.ini (the password setting) is.
    WordListWindow(std::string programDir, jet::IsolatedReader reader, QWidget* parent = nullptr);
    ~WordListWindow() override;

    // Opens the database at `path` (the password from the setting, else asked);
    // false when it was not opened (the reason was shown, or the user cancelled).
    bool openFile(const QString& path);
    // Ctrl+S and 另存为; true when the list was saved.
    bool save();
    bool saveAs();

    wordlist::WordListModel& model() { return model_; }
    wordlist::WordFilterModel& filterModel() { return filter_; }
    const std::vector<wordlist::Finding>& findings() const { return findings_; }
    const QString& filePath() const { return path_; }
    // Runs the list check now instead of after the pause that follows an edit.
    void refreshFindings();
    // Rows from the clipboard's text (tab-separated), added as one undo step.
    void pasteRows(const QString& text);
    // Checks the 试查 text against the list as it stands; the hits counted.
    // Resting the mouse on a finding explains it as the checker's window does.
    int tryText();
    // The explanation a tool tip shows at `position` of the 试查 text; empty
    // where there is no finding.
    QString tryExplanationAt(int position) const;
    // Proposes `phrase` as an allowed use of the word numbered `key`: added to
    // its 例外用法 as an edit to save or undo, its row selected. False, with a
    // note in the status bar, when no row has that number.
    bool proposeAllowedUse(const QString& key, const QString& phrase);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool confirmDiscard(); // false: the user keeps the unsaved changes
    bool saveTo(const QString& path, bool sameFile);
    void updateTitle();
    void updateCount();
    void showFindings();
    void selectSourceRows(const std::vector<int>& rows);
    std::vector<int> selectedSourceRows() const;
    void addEntry();
    void duplicateRows();
    void deleteRows();
    void applySelectedFix();
    void importList();
    void exportList();
    void openDialog();

    std::unique_ptr<Ui::WordListWindow> ui_;
    std::string programDir_;
    jet::IsolatedReader reader_;
    wordlist::WordListModel model_;
    wordlist::WordFilterModel filter_;
    std::vector<wordlist::Finding> findings_;
    QTimer lintTimer_;
    QTimer tryTimer_;
    std::unique_ptr<check::VariantFinder> tryVariants_; // of the list as last tried
    // The last 试查: its text, the list as words and what was found.
    struct Tried {
        std::u16string text;
        std::vector<list::Word> words;
        std::vector<check::Hit> hits;
        std::vector<check::Variant> variants;
        std::vector<check::AllowedUse> allowed;
    } tried_;
    QString path_;
    std::string password_;
    std::optional<jet::Digest> sha256_;
    QStringList otherContents_;
};

} // namespace quillora::ui
