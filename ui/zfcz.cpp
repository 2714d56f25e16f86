#include "ui/zfcz.h"

#include "check/texts.h"
#include "sys/error.h"
#include "sys/helper_process.h"
#include "ui/artworkimport.h"
#include "ui/dialogs.h"
#include "ui/findinglist.h"
#include "ui/findings.h"
#include "ui/findingsview.h"
#include "ui/findingswindow.h"
#include "ui_zfcz.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QScopeGuard>
#include <QShortcut>
#include <QTextDocument>
#include <QWheelEvent>

namespace quillora::ui {

namespace {
const QString candidates = QStringLiteral("1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ");

QChar accessLetter(const QString& caption) {
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption.at(i) == u'&') {
            if (caption.at(i + 1) != u'&')
                return caption.at(i + 1).toUpper();
            ++i;
        }
    }
    return {};
}
} // namespace

QStringList withAccessLetters(const QStringList& captions) {
    QString used;
    for (const QString& c : captions)
        if (const QChar letter = accessLetter(c); !letter.isNull())
            used.append(letter);
    QStringList out = captions;
    qsizetype next = candidates.size() - 1;
    for (qsizetype i = out.size() - 1; i >= 0; --i) {
        if (!accessLetter(out[i]).isNull() || out[i].isEmpty())
            continue;
        while (next >= 0 && used.contains(candidates.at(next)))
            --next;
        if (next < 0)
            break;
        out[i] += QStringLiteral("(&") + candidates.at(next) + u')';
        used.append(candidates.at(next--));
    }
    return out;
}

namespace {
// A key of this window: it acts while the focus is in this window, not in the
// findings window, whose menus name the same keys for the same commands.
QShortcut* windowKey(const QKeySequence& key, QWidget* window) {
    return new QShortcut(key, window, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
}
} // namespace

bool eastAsianUiLanguage() {
    switch (QLocale().language()) {
    case QLocale::Chinese:
    case QLocale::Japanese:
    case QLocale::Korean:
        return true;
    default:
        return false;
    }
}

TForm1::TForm1(list::WordStore store, QWidget* parent) : TForm1(WordSource(), parent) {
    databasePath_ = store.databasePath();
    // The record names the bytes whose words were checked.
    words_ = [store, snapshot = snapshot_] {
        jet::Digest digest{};
        std::vector<list::Word> words = store.load(&digest);
        *snapshot = digest;
        return words;
    };
}

TForm1::TForm1(WordSource words, QWidget* parent)
    : TForm1(std::move(words), isolatedExtractor(), parent) {}

TForm1::TForm1(WordSource words, std::shared_ptr<const Extractor> extractor, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::TForm1>()), words_(std::move(words)) {
    ui_->setupUi(this);
    move(332, 126);
    setUpStatusBar();
    // The headline reads right to left where the UI language does.
    if (QLocale().textDirection() == Qt::RightToLeft) {
        ui_->Label1->setLayoutDirection(Qt::RightToLeft);
        ui_->Label1->setAlignment(Qt::AlignRight | Qt::AlignTop);
    }
    findingsView_ = new FindingsView(ui_->richedit);
    setUpFindingsWindow();
    connectControls();
    setUpArtwork(std::move(extractor));
    ui_->richedit->setFocus(Qt::OtherFocusReason);
}

// The reading ends (its thread waited for) while the editor still exists.
TForm1::~TForm1() {
    ui_->richedit->setArtworkHandler({});
    artwork_.reset();
}

void TForm1::setUpStatusBar() {
    // The status bar's one panel spans the bar; the bar draws in the system's
    // font rather than the window's.
    QStatusBar* bar = ui_->StatusBar1;
    bar->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    statusPanel_ = new QLabel(bar->property("panelText").toString(), bar);
    statusPanel_->setObjectName(QStringLiteral("StatusPanel1"));
    statusPanel_->setMinimumWidth(50);
    bar->addWidget(statusPanel_, 1);
    // A second field for what the last check found besides its hits; empty
    // (and out of the way) until a check has something to say there.
    statusNotes_ = new QLabel(bar);
    statusNotes_->setObjectName(QStringLiteral("StatusPanel2"));
    statusNotes_->setVisible(false);
    bar->addPermanentWidget(statusNotes_);
}

void TForm1::setUpFindingsWindow() {
    findingsWindow_ = new FindingsWindow(this);
    findingsWindow_->setAttribute(Qt::WA_ShowWithoutActivating);
    findingsWindow_->setDatabase(QString::fromStdString(databasePath_), 0);
    FindingsWindow* w = findingsWindow_;
    connect(w, &FindingsWindow::findingChosen, this, [this](check::Range range, bool focus) {
        if (focus) {
            activateWindow();
            ui_->richedit->setFocus(Qt::OtherFocusReason);
        }
        findingsView_->select(range);
    });
    connect(w, &FindingsWindow::applySuggestionRequested, this, &TForm1::applySuggestion);
    connect(w, &FindingsWindow::allowRequested, this, &TForm1::proposeAllowedUse);
    connect(w, &FindingsWindow::saveRequested, this, &TForm1::saveRecordOfLastCheck);
    connect(w, &FindingsWindow::printRequested, this, &TForm1::printRecordOfLastCheck);
    connect(w, &FindingsWindow::checkRequested, this, &TForm1::Button1Click);
    connect(w, &FindingsWindow::zoomRequested, this, &TForm1::zoomEditor);
    connect(w, &FindingsWindow::wordlistRequested, this, [this] { startWorkbench({}); });
    // The list's findings follow the edits as the editor's do.
    connect(&Findings::of(*ui_->richedit->document()), &Findings::edited, this,
            [this](Findings::Edit e) {
                findingsWindow_->model().list().edit(
                    static_cast<std::uint32_t>(e.from),
                    static_cast<std::uint32_t>(std::max(e.removed, 0)),
                    static_cast<std::uint32_t>(std::max(e.added, 0)));
                findingsWindow_->refresh();
            });
}

void TForm1::connectControls() {
    connect(ui_->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ui_->richedit, &RichEdit::mouseDown, this, &TForm1::richeditMouseDown);
    connect(ui_->N1, &QAction::triggered, this, &TForm1::N1Click);
    connect(ui_->N2, &QAction::triggered, this, &TForm1::N2Click);
    connect(ui_->N3, &QAction::triggered, this, &TForm1::N3Click);
    connect(ui_->PopupMenu1, &QMenu::aboutToShow, this, &TForm1::assignAccessLetters);
    connect(windowKey(QKeySequence(Qt::Key_F3), this), &QShortcut::activated, this,
            &TForm1::nextHit);
    connect(windowKey(QKeySequence(Qt::SHIFT | Qt::Key_F3), this), &QShortcut::activated, this,
            &TForm1::previousHit);
    connect(windowKey(QKeySequence::Save, this), &QShortcut::activated, this,
            &TForm1::saveRecordOfLastCheck);
    connect(windowKey(QKeySequence::Print, this), &QShortcut::activated, this,
            &TForm1::printRecordOfLastCheck);
    connect(windowKey(QKeySequence(Qt::Key_F4), this), &QShortcut::activated, this,
            &TForm1::showFindingsWindow);
    connect(windowKey(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, findingsWindow_,
            &FindingsWindow::showHelp);
    // 点击查询 from the keyboard: keys the editor does not take.
    for (const QKeySequence& key :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter),
          QKeySequence(Qt::Key_F5)})
        connect(windowKey(key, this), &QShortcut::activated, this, &TForm1::Button1Click);
    ui_->Button1->setToolTip(QStringLiteral("查询编辑框中的文字（Ctrl+Enter 或 F5）；"
                                            "F3/Shift+F3 逐个查看结果，F4 打开审查结果，F1 帮助"));
    for (const auto& [key, step] : {std::pair(QKeySequence(Qt::CTRL | Qt::Key_Equal), 1),
                                    std::pair(QKeySequence(Qt::CTRL | Qt::Key_Plus), 1),
                                    std::pair(QKeySequence(Qt::CTRL | Qt::Key_Minus), -1),
                                    std::pair(QKeySequence(Qt::CTRL | Qt::Key_0), 0)})
        connect(windowKey(key, this), &QShortcut::activated, this,
                [this, step] { zoomEditor(step); });
    // Ctrl+wheel over the text zooms too.
    ui_->richedit->viewport()->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && watched == ui_->richedit->viewport()) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            if (const int dy = wheel->angleDelta().y(); dy != 0)
                zoomEditor(dy > 0 ? 1 : -1);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::zoomEditor(int step) {
    // The steps stay within what can still be read and laid out.
    const int target = step == 0 ? 0 : std::clamp(zoom_ + step * 2, -6, 40);
    const int change = target - zoom_;
    if (change > 0)
        ui_->richedit->zoomIn(change);
    else if (change < 0)
        ui_->richedit->zoomOut(-change);
    zoom_ = target;
}

void TForm1::setSettingsDir(const QString& dir) {
    findingsWindow_->setSettingsDir(dir);
}

void TForm1::showFindingsWindow() {
    // The focus stays in this window (in the editor after a check), also when
    // the completion box just closed and no window is active yet.
    const QWidget* active = QApplication::activeWindow();
    const bool keepFocus = active == this || active == nullptr;
    if (!findingsWindow_->isVisible())
        findingsWindow_->placeBeside(*this);
    findingsWindow_->show();
    findingsWindow_->raise();
    if (keepFocus)
        activateWindow();
}

void TForm1::setUpArtwork(std::shared_ptr<const Extractor> extractor) {
    // Artwork dropped or pasted on the editor is read in the background and its
    // text goes where it was dropped or pasted.
    RichEdit* editor = ui_->richedit;
    artwork_ = std::make_unique<ArtworkImport>(std::move(extractor), editor, this);
    editor->setArtworkHandler(
        [this](const Artwork& artwork, const QTextCursor& at) { artwork_->start(artwork, at); });
    // A source named for the label is forgotten when the editor is emptied for
    // another label (the artwork's pieces follow their own text).
    connect(editor->document(), &QTextDocument::contentsChanged, this, [this, editor] {
        if (!labelSource_.isEmpty() && editor->document()->isEmpty())
            setLabelSource({}, false);
    });
}

void TForm1::closeEvent(QCloseEvent* event) {
    artwork_->cancel();
    QMainWindow::closeEvent(event);
}

void TForm1::Button1Click() {
    runGuarded(this, [this] {
        // Reading the list comes first: if the database cannot be read, nothing
        // else changes.
        std::vector<list::Word> words = readWords();
        const QDateTime checkedAt = QDateTime::currentDateTime();
        std::u16string text = ui_->richedit->documentText();
        std::vector<check::AllowedUse> allowed;
        const check::MatchResult result = engine_.check(words, text, &allowed);
        const VariantOutcome variants = findVariants(words, text);
        showHits(text, result);
        keepFindings(checkedAt, std::move(text), std::move(words), result, variants, allowed);
        reportCount(result.hitCount());
        reportVariants(variants, allowed.size());
        // The findings window shows what the check found, beside this window.
        if (!findingsWindow_->model().list().empty() || variants.failure)
            showFindingsWindow();
    });
}

void TForm1::setVariantSource(VariantSource variants) {
    variantKinds_ = std::move(variants);
}

// The setting is read afresh; a setting that cannot be read, or a folding that
// fails, leaves the exact check to run alone.
TForm1::VariantOutcome TForm1::findVariants(const std::vector<list::Word>& words,
                                            std::u16string_view text) {
    VariantOutcome outcome;
    if (!variantKinds_)
        return outcome;
    try {
        const check::VariantKinds kinds = variantKinds_();
        if (!kinds.empty())
            outcome.variants = engine_.variants(words, text, kinds);
        // Words that another reading of recognised artwork holds: reported
        // whatever kinds are set, a misread word is never dropped.
        if (const auto lines = artwork_->recognisedLines(); !lines.empty())
            check::addVariants(outcome.variants,
                               check::disputedReadings(engine_.matcherFor(words), text, lines));
    } catch (...) {
        outcome.failure = sys::userMessage(std::current_exception());
    }
    return outcome;
}

std::vector<list::Word> TForm1::readWords() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    return words_();
}

// Every hit red, the last one selected.
void TForm1::showHits(const std::u16string& text, const check::MatchResult& result) {
    RichEdit* editor = ui_->richedit;
    if (!result.coveredRanges().empty())
        editor->reviewShaping(text); // before the relayout colouring brings
    check::Hit last;
    const bool any = result.lastHit(last);
    // Coloured first about the hit the editor is about to show.
    editor->colourRanges(result.coveredRanges(), QColor(255, 0, 0), any ? last.start : 0);
    if (any) {
        editor->setFocus(Qt::OtherFocusReason);
        editor->setSelectionStart(static_cast<int>(last.start));
        editor->setSelectionLength(static_cast<int>(last.length));
    }
}

// The findings of this check replace those of the one before, in the editor's
// document for their explanations and here for the record.
void TForm1::keepFindings(const QDateTime& checkedAt, std::u16string text,
                          std::vector<list::Word> words, const check::MatchResult& result,
                          const VariantOutcome& variants,
                          const std::vector<check::AllowedUse>& allowed) {
    lastCheck_.reset();
    // The list keeps the decisions on findings found again at the same text.
    FindingList list(words, text, result.hits(), variants.variants, allowed);
    list.keepDecisionsOf(findingsWindow_->model().list());
    findingsWindow_->setFindings(
        std::move(list),
        variants.failure
            ? QString::fromStdString(check::variantsNotSearchedMessage(*variants.failure))
            : QString());
    findingsWindow_->setDatabase(QString::fromStdString(databasePath_), words.size());
    std::unique_ptr<VariantFindings> variantFindings;
    if (!variants.variants.empty())
        variantFindings = std::make_unique<VariantFindings>(words, variants.variants, text);
    std::unique_ptr<AllowedFindings> allowedFindings;
    if (!allowed.empty())
        allowedFindings = std::make_unique<AllowedFindings>(words, allowed);
    CheckedLabel checked{checkedAt,
                         std::move(text),
                         words,
                         result.hits(),
                         variants.variants,
                         databaseFactsOrUnknown(databasePath_, words.size(), *snapshot_),
                         labelSource(),
                         labelFromImage_ || artwork_->fromImage(),
                         allowed,
                         artwork_->unreadParts()};
    Findings& findings = Findings::of(*ui_->richedit->document());
    findings.clear();
    findings.set(FindingKind::Hit,
                 std::make_unique<HitFindings>(std::move(words), check::HitIndex(result)));
    findings.set(FindingKind::Variant, std::move(variantFindings));
    findings.set(FindingKind::Allowed, std::move(allowedFindings));
    lastCheck_ = std::move(checked);
}

// The completion box, then the count under the editor.
void TForm1::reportCount(std::int64_t count) {
    dialogs().information(this, applicationTitle(),
                          QString::fromStdString(check::completionMessage(count)));
    ui_->Label2->setText(QString::fromStdString(check::resultLine(count)));
}

// After the completion box, no other box: the status bar's second field counts
// the variants and allowed uses, or says why variants were not looked for; its
// first field keeps the designed guidance.
void TForm1::reportVariants(const VariantOutcome& outcome, std::size_t allowed) {
    QStringList notes;
    if (outcome.failure)
        notes << QStringLiteral("未查找疑似变体（见审查结果）");
    if (!outcome.variants.empty())
        notes << QString::fromStdString(check::variantsStatusLine(outcome.variants.size()));
    if (allowed > 0)
        notes << QString::fromStdString(check::allowedStatusLine(allowed));
    statusNotes_->setText(notes.join(QStringLiteral("；")));
    statusNotes_->setVisible(!notes.isEmpty());
}

void TForm1::applySuggestion(std::size_t row) {
    runGuarded(this, [this, row] {
        FindingList& list = findingsWindow_->model().list();
        if (row >= list.size() || !list.canApplySuggestion(row))
            return;
        const FindingRow& r = list.row(row);
        const QString suggestion = suggestedWording(list.wordOf(r).suggestion);
        QTextCursor at(ui_->richedit->document());
        at.setPosition(static_cast<int>(r.range.start));
        at.setPosition(static_cast<int>(r.range.end()), QTextCursor::KeepAnchor);
        findingsWindow_->decide(row, Decision::Changed, {});
        ui_->richedit->insertPlainTextAt(at, suggestion);
        findingsWindow_->refresh();
    });
}

void TForm1::proposeAllowedUse(std::size_t row) {
    runGuarded(this, [this, row] {
        const FindingList& list = findingsWindow_->model().list();
        if (row >= list.size())
            return;
        const FindingRow& r = list.row(row);
        const std::u16string phrase = proposedPhrase(r, list.wordOf(r).text);
        if (phrase == list.wordOf(r).text)
            throw sys::UserError("这一处前后没有连着的文字，不能作为例外用法。");
        startWorkbench({QStringLiteral("--word"), QString::fromStdString(list.wordOf(r).key),
                        QStringLiteral("--propose-allowed"), QString::fromStdU16String(phrase)});
    });
}

void TForm1::startWorkbench(const QStringList& arguments) {
    if (databasePath_.empty())
        throw sys::UserError("不知道正在使用哪个词库，无法打开词库维护。");
    const QString program = QDir(QString::fromStdString(sys::executableDirectory()))
                                .filePath(QStringLiteral("quillora-wordlist"));
    // An argument list, no shell: names are passed as they are.
    if (!QProcess::startDetached(program,
                                 QStringList{QString::fromStdString(databasePath_)} + arguments))
        throw sys::UserError("无法启动词库维护程序“" + program.toStdString() + "”。");
}

void TForm1::richeditMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, QPoint) {
    if (button == Qt::RightButton)
        ui_->PopupMenu1->exec(QCursor::pos());
}

void TForm1::N1Click() {
    runGuarded(this, [this] { ui_->richedit->copy(); });
}

void TForm1::N2Click() {
    runGuarded(this, [this] { ui_->richedit->paste(); });
}

void TForm1::N3Click() {
    runGuarded(this, [this] { ui_->richedit->cut(); });
}

void TForm1::nextHit() {
    selectAdjacentFinding(true);
}

void TForm1::previousHit() {
    selectAdjacentFinding(false);
}

void TForm1::selectAdjacentFinding(bool forward) {
    if (Findings::of(*ui_->richedit->document()).empty())
        return;
    ui_->richedit->setFocus(Qt::ShortcutFocusReason);
    if (findingsView_->selectAdjacent(forward)) {
        const auto [start, end] = ui_->richedit->selectionRange();
        findingsWindow_->followEditor(
            {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start)});
    }
}

QString TForm1::labelSource() const {
    if (const QString artwork = artwork_->source(); !artwork.isEmpty())
        return artwork;
    return labelSource_.isEmpty() ? report::pastedTextSource : labelSource_;
}

void TForm1::setLabelSource(const QString& name, bool fromImage) {
    labelSource_ = name;
    labelFromImage_ = fromImage;
}

std::optional<report::Record> TForm1::recordOfLastCheck() {
    std::optional<report::Record> record =
        ui::recordOfLastCheck(this, lastCheck_, ui_->richedit->documentText());
    if (record)
        findingsWindow_->model().list().writeReviews(record->sections.back());
    return record;
}

void TForm1::saveRecordOfLastCheck() {
    runGuarded(this, [this] {
        const auto record = recordOfLastCheck();
        if (!record)
            return;
        const QString path = saveRecord(this, *record);
        if (path.isEmpty())
            return;
        // For a while, then the status bar's line again.
        ui_->StatusBar1->showMessage(
            QStringLiteral("审查记录已保存为“%1”。").arg(QFileInfo(path).fileName()), 15000);
        emit recordSaved(path);
    });
}

void TForm1::printRecordOfLastCheck() {
    runGuarded(this, [this] {
        if (const auto record = recordOfLastCheck())
            printRecord(this, *record);
    });
}

void TForm1::assignAccessLetters() {
    if (accessLettersAssigned_ || !eastAsianUiLanguage())
        return;
    accessLettersAssigned_ = true;
    const QList<QAction*> items = ui_->PopupMenu1->actions();
    QStringList captions;
    for (const QAction* a : items)
        captions << a->text();
    captions = withAccessLetters(captions);
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i]->setText(captions[i]);
}

} // namespace quillora::ui
