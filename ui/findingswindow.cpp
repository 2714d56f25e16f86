/*
 * Lists the findings of a check in a filtered table and turns the reviewer's clicks, keys and menu
 * commands into signals or recorded decisions. The state everything hangs on is current_, an index
 * into the full list and not a table row; modelRow() and listRow() of the model translate between
 * the two, and modelRow() gives nothing when the table does not have the finding. Going to a
 * finding from this window passes through choose(), which emits findingChosen, while
 * followEditor() takes the opposite way and emits nothing. While code moves the table itself,
 * following_ is set so that currentChanged() does not choose again.
 */
#include "ui/findingswindow.h"

#include "report/version.h"
#include "ui/placement.h"
#include "ui/reviewdialog.h"
#include "ui/settingsdialog.h"
#include "ui/userguide.h"
#include "ui_findingswindow.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>

namespace quillora::ui {

namespace {

// The smallest room beside the main window worth placing the window in.
constexpr int roomWidth = 360;
constexpr int roomHeight = 220;

} // namespace

FindingsWindow::FindingsWindow(QWidget* parent)
    : QMainWindow(parent, Qt::Tool), ui_(std::make_unique<Ui::FindingsWindow>()),
      model_(new FindingsModel(this)) {
    ui_->setupUi(this);
    // The model has to be set before selectionModel() is connected below: setModel() gives the
    // table a new selection model, and a connection to an earlier one would not hear of its rows.
    ui_->table->setModel(model_);
    ui_->table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    ui_->table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    ui_->table->setColumnWidth(FindingsModel::Type, 96);
    ui_->table->setColumnWidth(FindingsModel::Position, 56);
    ui_->table->setColumnWidth(FindingsModel::Context, 220);
    ui_->table->setColumnWidth(FindingsModel::Word, 90);
    ui_->table->setColumnWidth(FindingsModel::Number, 48);
    setUpFilters();
    connectActions();
    connect(ui_->table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& index) { currentChanged(index); });
    // A click shows the row's characters in the editor and keeps the focus
    // here, for the decisions' keys; Enter or a double click goes to the editor.
    connect(ui_->table, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // A click on the row that is already current changes no current row, so without this
        // connection it would not show the characters again.
        if (index.isValid())
            choose(model_->listRow(index.row()), false);
    });
    connect(ui_->table, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        if (index.isValid())
            choose(model_->listRow(index.row()), true);
    });
    // Brings labels, filters and actions into their empty state by the same path as a real check.
    // It comes after setUpFilters(), because applyFilter() reads the chosen type from the filter
    // box.
    setFindings({}, {});
}

// Defined here, where Ui::FindingsWindow is a complete type; the unique_ptr cannot delete it with
// only the header's forward declaration.
FindingsWindow::~FindingsWindow() = default;

// Looks the action up by its object name among all descendants; the result is null for a name that
// none of them has.
QAction* FindingsWindow::action(const char* name) const {
    return findChild<QAction*>(QString::fromLatin1(name));
}

void FindingsWindow::setUpFilters() {
    // Each entry carries a bit mask of types. If there were 4 types, the first entry would hold 15
    // (all bits) and the type numbered 2 would hold 4.
    ui_->typeFilter->addItem(QStringLiteral("全部"), (1u << findingTypeCount) - 1);
    for (int t = 0; t < findingTypeCount; ++t)
        ui_->typeFilter->addItem(findingTypeName(static_cast<FindingType>(t)), 1u << t);
    // Connected only after the entries are in: the first addItem() changes the current index and
    // would run applyFilter() too early.
    connect(ui_->typeFilter, &QComboBox::currentIndexChanged, this, &FindingsWindow::applyFilter);
    connect(ui_->categoryFilter, &QComboBox::currentIndexChanged, this,
            &FindingsWindow::applyFilter);
}

void FindingsWindow::connectActions() {
    connect(ui_->actionSave, &QAction::triggered, this, &FindingsWindow::saveRequested);
    connect(ui_->actionPrint, &QAction::triggered, this, &FindingsWindow::printRequested);
    connect(ui_->actionClose, &QAction::triggered, this, &QWidget::close);
    connect(ui_->actionNext, &QAction::triggered, this, [this] { step(true); });
    connect(ui_->actionPrevious, &QAction::triggered, this, [this] { step(false); });
    connect(ui_->actionApply, &QAction::triggered, this, [this] {
        // The signals carry the row in the full list, so the receiver need not know the filter.
        if (current_)
            emit applySuggestionRequested(*current_);
    });
    connect(ui_->actionReview, &QAction::triggered, this, &FindingsWindow::reviewCurrent);
    connect(ui_->actionAllow, &QAction::triggered, this, [this] {
        if (current_)
            emit allowRequested(*current_);
    });
    connect(ui_->actionCheck, &QAction::triggered, this, &FindingsWindow::checkRequested);
    connect(ui_->actionZoomIn, &QAction::triggered, this, [this] { emit zoomRequested(1); });
    connect(ui_->actionZoomOut, &QAction::triggered, this, [this] { emit zoomRequested(-1); });
    connect(ui_->actionZoomReset, &QAction::triggered, this, [this] { emit zoomRequested(0); });
    connect(ui_->actionWordlist, &QAction::triggered, this, &FindingsWindow::wordlistRequested);
    connect(ui_->actionSettings, &QAction::triggered, this, &FindingsWindow::showSettings);
    connect(ui_->actionHelp, &QAction::triggered, this, &FindingsWindow::showHelp);
    connect(ui_->actionAbout, &QAction::triggered, this, &FindingsWindow::showAbout);
    // Ctrl+Enter as well as F5 checks, as in the main window.
    ui_->actionCheck->setShortcuts({QKeySequence(Qt::Key_F5),
                                    QKeySequence(Qt::CTRL | Qt::Key_Return),
                                    QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    // Where plus is typed with Shift and the equals key, Ctrl with that key alone enlarges too.
    ui_->actionZoomIn->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)});
}

void FindingsWindow::setFindings(FindingList list, const QString& notice) {
    // The old index would point at some other finding of the new list, or past its end.
    current_.reset();
    // The categories of this check; the one chosen stays chosen while it has findings.
    const QString category = ui_->categoryFilter->currentData().toString();
    // Clearing and refilling the box changes its index several times, and each change would filter
    // the old list. The block lasts to the end of the method, which is why applyFilter() is called
    // by hand at the end.
    const QSignalBlocker block(ui_->categoryFilter);
    ui_->categoryFilter->clear();
    ui_->categoryFilter->addItem(QStringLiteral("全部"), QString());
    for (const QString& c : list.categories())
        ui_->categoryFilter->addItem(c, c);
    // findData() gives -1 for a category that the new check does not have; max() turns that into
    // 0, the entry for all categories.
    ui_->categoryFilter->setCurrentIndex(std::max(ui_->categoryFilter->findData(category), 0));
    // The list is moved from here, so its categories had to be read before.
    model_->setList(std::move(list));
    ui_->noticeLabel->setText(notice);
    ui_->noticeLabel->setVisible(!notice.isEmpty());
    applyFilter();
}

void FindingsWindow::applyFilter() {
    model_->setFilter(ui_->typeFilter->currentData().toUInt(),
                      ui_->categoryFilter->currentData().toString());
    ui_->countsLabel->setText(model_->countsText());
    if (current_)
        if (const auto row = model_->modelRow(*current_)) {
            // Puts the table back on the current finding without telling the editor to select it
            // again. A finding hidden by the filter stays the current one, though no table row
            // stands for it.
            following_ = true;
            ui_->table->setCurrentIndex(model_->index(*row, 0));
            following_ = false;
        }
    refresh();
}

// The position text and the enabled actions both depend on current_ and on the state of its row,
// so whoever changes either calls this afterwards.
void FindingsWindow::refresh() {
    model_->refresh();
    ui_->positionLabel->setText(model_->positionText(current_));
    updateActions();
}

void FindingsWindow::updateActions() {
    const bool any = current_.has_value();
    // `any` is tested first here and below, because *current_ may be read only when there is a
    // current finding.
    const bool canApply = any && model_->list().canApplySuggestion(*current_);
    ui_->actionApply->setEnabled(canApply);
    // What it would write, where it can.
    ui_->actionApply->setToolTip(
        canApply ? QStringLiteral("把“%1”换成“%2”，可撤销（Ctrl+Shift+A）")
                       .arg(QString::fromStdU16String(model_->list().row(*current_).form),
                            suggestedWording(
                                model_->list().wordOf(model_->list().row(*current_)).suggestion))
                 : QStringLiteral("把这一处换成词库中建议的用语，可撤销（Ctrl+Shift+A）"));
    // A decision can be recorded for a finding of any type, even for one whose text is gone.
    ui_->actionReview->setEnabled(any);
    // Allowed uses are already allowed; a disputed reading is no use of the word.
    ui_->actionAllow->setEnabled(any && !model_->list().row(*current_).gone &&
                                 (model_->list().row(*current_).type == FindingType::Hit ||
                                  model_->list().row(*current_).type == FindingType::Variant));
}

void FindingsWindow::currentChanged(const QModelIndex& index) {
    // The index is invalid when the table has no current row left; current_ then keeps its value.
    if (following_ || !index.isValid())
        return;
    choose(model_->listRow(index.row()), false);
}

void FindingsWindow::choose(std::size_t i, bool focusEditor) {
    // A row outside the list is ignored and the current finding stays.
    if (i >= model_->list().size())
        return;
    current_ = i;
    // The table is moved only if it shows the finding and is not on it yet, as it already is after
    // a click or an arrow key.
    if (const auto row = model_->modelRow(i); row && ui_->table->currentIndex().row() != *row) {
        following_ = true;
        ui_->table->setCurrentIndex(model_->index(*row, 0));
        following_ = false;
    }
    refresh();
    const FindingRow& r = model_->list().row(i);
    // The range of a changed finding no longer stands for the characters that were found, so the
    // editor is not sent there. Otherwise the signal goes out last, and a slot that asks for
    // current() gets the new row.
    if (r.gone)
        statusBar()->showMessage(QStringLiteral("这一处的文字在查询后改动过。"), 5000);
    else
        emit findingChosen(r.range, focusEditor);
}

// Emits nothing, since the editor is already at the range. Where the list has no row for it, the
// current finding and the table stay as they were.
void FindingsWindow::followEditor(check::Range range) {
    const std::optional<std::size_t> i = model_->list().rowAt(range);
    if (!i)
        return;
    current_ = i;
    if (const auto row = model_->modelRow(*i)) {
        following_ = true;
        ui_->table->setCurrentIndex(model_->index(*row, 0));
        ui_->table->scrollTo(model_->index(*row, 0));
        following_ = false;
    }
    refresh();
}

void FindingsWindow::step(bool forward) {
    const int rows = model_->rowCount();
    if (rows == 0)
        return;
    const std::optional<int> at = current_ ? model_->modelRow(*current_) : std::nullopt;
    // Steps go by table rows, so they keep to the filter. Adding rows - 1 is a step back that
    // never turns negative: with 5 rows, back from row 0 is (0 + 4) % 5 = 4. Without a current
    // finding in the table, the walk starts at the first or the last row.
    int next = at ? (*at + (forward ? 1 : rows - 1)) % rows : (forward ? 0 : rows - 1);
    // Findings whose text was changed have no place to go to.
    for (int tried = 0; tried < rows && model_->list().row(model_->listRow(next)).gone; ++tried)
        next = (next + (forward ? 1 : rows - 1)) % rows;
    choose(model_->listRow(next), false);
}

void FindingsWindow::decide(std::size_t i, Decision decision, const QString& note) {
    model_->list().decide(i, decision, note);
    refresh();
}

void FindingsWindow::reviewCurrent() {
    if (!current_)
        return;
    const FindingRow& r = model_->list().row(*current_);
    ReviewDialog dialog(this);
    // An undecided finding is offered as Kept, so accepting the dialog unchanged records that; a
    // decided one is offered with its own decision and note. Cancelling records nothing.
    dialog.setDecision(r.decision == Decision::None ? Decision::Kept : r.decision, r.note);
    if (dialog.exec() == QDialog::Accepted)
        decide(*current_, dialog.decision(), dialog.note());
}

void FindingsWindow::setDatabase(const QString& path, std::size_t wordCount) {
    databasePath_ = path;
    wordCount_ = wordCount;
    // Without a known database there is no word list to open.
    ui_->actionWordlist->setEnabled(!path.isEmpty());
}

void FindingsWindow::showSettings() {
    SettingsDialog dialog(settingsDir_, this);
    dialog.exec();
}

void FindingsWindow::showHelp() {
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("帮助"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* browser = new QTextBrowser(&dialog);
    browser->setObjectName(QStringLiteral("guide"));
    loadUserGuide(*browser->document());
    layout->addWidget(browser);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // The Close button has the reject role, so rejected is the signal it causes. The layout, the
    // browser and the buttons belong to the dialog and go with it when the method returns.
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(760, 600);
    dialog.exec();
}

void FindingsWindow::showAbout() {
    const QString database = databasePath_.isEmpty()
                                 ? QStringLiteral("（未知）")
                                 : QStringLiteral("%1，%2 个词")
                                       .arg(QFileInfo(databasePath_).absoluteFilePath())
                                       .arg(wordCount_);
    // The message is rich text, so the path is escaped; an & or < in a folder name would otherwise
    // be read as markup.
    QMessageBox::about(this, QStringLiteral("关于"),
                       QStringLiteral("<p><b>Quillora</b> 版本 %1</p>"
                                      "<p>化妆品标签用语审查工具。</p>"
                                      "<p>许可：GNU 通用公共许可证第 3 版（GPL-3.0）。</p>"
                                      "<p>正在使用的词库：%2</p>")
                           .arg(QStringLiteral(QUILLORA_VERSION), database.toHtmlEscaped()));
}

void FindingsWindow::placeBeside(QWidget& main) {
    const QScreen* screen = main.screen() ? main.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect avail = screen->availableGeometry();
    // The main window's frame stands for this window's too.
    const QRect outer = main.frameGeometry();
    const QRect inner = main.geometry();
    // How far the frame reaches beyond the content on each side: an outer left edge at 100 and an
    // inner one at 108 give a left margin of 8.
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    // `least` is what the window must have, at least 360 by 220; `wanted` is what it gets where
    // there is room, at least 620 wide and as tall as the main window's content.
    const QSize least = minimumSizeHint().expandedTo(QSize(roomWidth, roomHeight));
    const QSize wanted(std::max(620, least.width()), std::max(inner.height(), least.height()));
    QRect place = ui::placeBeside(wanted, least, outer, frame, avail);
    // A result smaller than `least` means that no side had enough room.
    const bool fits = place.width() >= least.width() && place.height() >= least.height();
    // Moving helps only if both fit side by side: a main window 1200 wide, 360 for this one and 16
    // of frame make 1576, which fits a screen 1920 wide.
    if (!fits && outer.width() + least.width() + frame.left() + frame.right() <= avail.width()) {
        // No room on any side where the main window stands: it moves to the
        // screen's left edge, and this window stands right of it.
        main.move(main.pos() + QPoint(avail.left() - outer.left(), 0));
        // Measured anew, because the main window's frame has just moved.
        place = ui::placeBeside(wanted, least, main.frameGeometry(), frame, avail);
    }
    setGeometry(place);
}

} // namespace quillora::ui
