#pragma once

#include "check/checkrun.h"
#include "check/matcher.h"
#include "list/store.h"
#include "ui/artwork.h"
#include "ui/record_actions.h"

#include <QDateTime>
#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;

namespace Ui {
class TForm1;
}

namespace quillora::ui {

class ArtworkImport;
class FindingsView;
class FindingsWindow;

// The main window: the label-text editor, the check button, the result line and
// the editor's context menu. Its layout is the design file zfcz.ui, whose
// controls are found by their object names there ("richedit", "Button1",
// "Label2", ...); this class adds the behaviour.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // Where each check reads the word list.
    using WordSource = std::function<std::vector<list::Word>()>;
    // Which kinds of variants each check looks for, read afresh at every check
    // (the program's: the setting Variants, check::variantSetting).
    using VariantSource = std::function<check::VariantKinds()>;

    // `store` is where each check reads the word list. Artwork dropped or
    // pasted on the editor is read by `extractor`, by default the isolated
    // helper beside the executable.
    explicit TForm1(list::WordStore store, QWidget* parent = nullptr);
    explicit TForm1(WordSource words, QWidget* parent = nullptr);
    TForm1(WordSource words, std::shared_ptr<const Extractor> extractor, QWidget* parent = nullptr);
    ~TForm1() override;

    // Reads the artwork dropped or pasted on the editor.
    ArtworkImport& artworkImport() { return *artwork_; }

    // Besides the exact check, each check looks for variants of the kinds
    // `variants` gives (none until this is called): they are underlined in
    // orange, explained and visited like hits, listed in the findings window
    // and counted in the status bar's second field. The exact check stays as
    // it is; when `variants` throws, it runs alone and the findings window and
    // the status bar say why.
    void setVariantSource(VariantSource variants);

    // The folder of the settings file that 设置 shows and changes (none: 设置
    // changes nothing).
    void setSettingsDir(const QString& dir);

    // The findings window 审查结果: every finding of the last check, the
    // decisions on them and the program's commands.
    FindingsWindow& findingsWindow() { return *findingsWindow_; }

    // Where the text of the next checks comes from, for their record: a file
    // name (empty: pasted text), and whether it was recognised from an image,
    // until the editor is emptied. Artwork put in names itself while its text
    // is in the editor.
    void setLabelSource(const QString& name, bool fromImage);
    // The source the record of a check now would name: the artwork whose
    // text is in the editor, else the name set, else report::pastedTextSource.
    QString labelSource() const;

public slots:
    // Checks the editor's text against the word list: colours every occurrence
    // red, reports completion and writes the hit count under the editor.
    void Button1Click();
    // Opens the context menu at the mouse cursor on a right-button press.
    void richeditMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint position);
    void N1Click(); // copy
    void N2Click(); // paste
    void N3Click(); // cut
    // F3 and Shift+F3: the next or previous hit of the last check, selected in
    // the editor with its explanation beside it.
    void nextHit();
    void previousHit();
    // Ctrl+S and Ctrl+P: the review record of the last check, saved to a file
    // or printed; refused with a message when there was no check or the text
    // has changed since.
    void saveRecordOfLastCheck();
    void printRecordOfLastCheck();
    // The record that Ctrl+S saves and Ctrl+P prints, with the reviewer's
    // decisions; nothing, after telling the reviewer why, when there was no
    // check or the text has changed since.
    std::optional<report::Record> recordOfLastCheck();
    // F4: shows the findings window beside this one.
    void showFindingsWindow();
    // 采用建议 on row `row` of the findings window's list: that occurrence
    // replaced by its word's suggestion, one undo step, the finding 已修改.
    void applySuggestion(std::size_t row);
    // 加为例外用法 on row `row`: the workbench opens at its word with the
    // phrase around the occurrence proposed as an allowed use.
    void proposeAllowedUse(std::size_t row);
    // The editor's text larger (+1), smaller (-1) or as designed (0), for
    // reading only.
    void zoomEditor(int step);

signals:
    // A record of the last check was saved at `path`.
    void recordSaved(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The phases of making the window.
    void setUpStatusBar();
    void connectControls();
    void setUpArtwork(std::shared_ptr<const Extractor> extractor);
    // The phases of a check.
    std::vector<list::Word> readWords();
    void showHits(const std::u16string& text, const check::MatchResult& result);
    // The variants of a check, or why they could not be looked for.
    struct VariantOutcome {
        std::vector<check::Variant> variants;
        std::optional<std::string> failure; // a Chinese sentence
    };
    VariantOutcome findVariants(const std::vector<list::Word>& words, std::u16string_view text);
    void keepFindings(const QDateTime& checkedAt, std::u16string text,
                      std::vector<list::Word> words, const check::MatchResult& result,
                      const VariantOutcome& variants,
                      const std::vector<check::AllowedUse>& allowed);
    void reportCount(std::int64_t count);
    // The status bar's notes of the variants and of `allowed` allowed uses.
    void reportVariants(const VariantOutcome& outcome, std::size_t allowed);
    void setUpFindingsWindow();
    void listFindings(const VariantOutcome& variants);
    // Starts the workbench on the database in use with `arguments` after it.
    void startWorkbench(const QStringList& arguments);

    void assignAccessLetters();
    void selectAdjacentFinding(bool forward);

    std::unique_ptr<Ui::TForm1> ui_;
    FindingsView* findingsView_ = nullptr; // a child of the editor
    QLabel* statusPanel_ = nullptr;        // the status bar's one panel
    QLabel* statusNotes_ = nullptr;        // its second field: the last check's notes
    FindingsWindow* findingsWindow_ = nullptr;
    int zoom_ = 0; // the steps the editor's text is enlarged by
    WordSource words_;
    VariantSource variantKinds_;
    check::CheckEngine engine_;
    bool accessLettersAssigned_ = false;
    // For the record: the word database's file (empty when the list comes from
    // elsewhere), the source of the label text, and the last check.
    std::string databasePath_;
    // The SHA-256 of the database copy the last list was read from (the program's
    // own store only).
    std::shared_ptr<std::optional<jet::Digest>> snapshot_ =
        std::make_shared<std::optional<jet::Digest>>();
    QString labelSource_;
    bool labelFromImage_ = false;
    std::optional<CheckedLabel> lastCheck_;
    std::unique_ptr<ArtworkImport> artwork_;
};

// Gives the captions of menu items without an access letter one each, appended
// in brackets ("复制" -> "复制(&X)"), taking the candidates
// "1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ" from the end, last item first, and
// skipping letters already in use. This is what menus do on East-Asian systems,
// whose captions have no Latin letter to mark.
QStringList withAccessLetters(const QStringList& captions);

// Whether the UI language writes with East-Asian characters (Chinese, Japanese,
// Korean), where menus carry appended access letters.
bool eastAsianUiLanguage();

} // namespace quillora::ui
