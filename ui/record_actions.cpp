/*
 * Carries a finished check into a review record and out to a file or the printer.
 * recordOfLastCheck builds the record or refuses; saveRecord and printRecord then ask through the
 * replaceable RecordPrompts instance and hand the work to the report functions inside runGuarded.
 * The prompts object keeps the reviewer's name and a file-level variable keeps the folder of the
 * last save, so one save sets starting values for the next.
 */
#include "ui/record_actions.h"

#include "report/render.h"
#include "ui/dialogs.h"
#include "ui_recordfields.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QScopeGuard>

namespace quillora::ui {

namespace {

const QString pdfFilter = QStringLiteral("PDF 文件 (*.pdf)");
const QString htmlFilter = QStringLiteral("HTML 网页 (*.html *.htm)");

RecordPrompts defaultPrompts;
RecordPrompts* currentPrompts = &defaultPrompts;

// The folder of the last record saved while the program runs.
QString recordFolder;

} // namespace

const QStringList& conclusions() {
    // The order matters: saveFileName maps an index here to the combo box entry one higher.
    static const QStringList all{QStringLiteral("通过"), QStringLiteral("修改后通过"),
                                 QStringLiteral("不通过")};
    return all;
}

QString RecordPrompts::saveFileName(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("保存审查记录"));
    // Qt's own dialog, which takes the fields of the record's head below the
    // file's name.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QWidget fieldsWidget;
    Ui::RecordFields fields;
    fields.setupUi(&fieldsWidget);
    fields.reviewerEdit->setText(head.reviewer);
    // indexOf gives -1 for an empty conclusion, so the +1 selects entry 0, which stands for none;
    // 修改后通过 at index 1 selects entry 2. The read after the dialog takes the 1 off again.
    fields.conclusionBox->setCurrentIndex(static_cast<int>(conclusions().indexOf(head.conclusion)) +
                                          1);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(&fieldsWidget, grid->rowCount(), 0, 1, grid->columnCount());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({pdfFilter, htmlFilter});
    dialog.selectNameFilter(pdfFilter);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.setDirectory(QFileInfo(proposedPath).absolutePath());
    dialog.selectFile(QFileInfo(proposedPath).fileName());
    // A name typed without an extension gets the chosen format's.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& f) {
        dialog.setDefaultSuffix(f == htmlFilter ? QStringLiteral("html") : QStringLiteral("pdf"));
    });
    const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    // The fields leave the dialog before it goes.
    fieldsWidget.setParent(nullptr);
    // Cancelling returns before head is written, so the reviewer's name from the last accepted
    // dialog stays.
    if (!accepted)
        return {};
    head.reviewer = fields.reviewerEdit->text().trimmed();
    const int conclusion = fields.conclusionBox->currentIndex() - 1;
    head.conclusion = conclusion >= 0 ? conclusions().value(conclusion) : QString();
    return dialog.selectedFiles().constFirst();
}

bool RecordPrompts::choosePrinter(QWidget* parent, QPrinter& printer) {
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("打印审查记录"));
    return dialog.exec() == QDialog::Accepted;
}

RecordPrompts& recordPrompts() {
    return *currentPrompts;
}

RecordPrompts* setRecordPrompts(RecordPrompts* replacement) {
    RecordPrompts* previous = currentPrompts;
    // Only the pointer is kept: the replacement must outlive its use, and passing the returned
    // pointer back restores the former state.
    currentPrompts = replacement ? replacement : &defaultPrompts;
    return previous;
}

report::DatabaseFacts databaseFactsOrUnknown(const std::string& path, std::size_t wordCount,
                                             const std::optional<jet::Digest>& snapshot) {
    if (!path.empty() && snapshot) {
        try {
            // Only a ReportError leads to the fallback below, which fills in the word count alone;
            // other exceptions pass to the caller.
            return report::databaseFacts(path, wordCount, *snapshot);
        } catch (const report::ReportError&) {
        }
    }
    report::DatabaseFacts facts;
    facts.wordCount = wordCount;
    return facts;
}

// The text itself is compared, so an edit that was undone does not count as a change.
std::optional<report::Record> recordOfLastCheck(QWidget* parent,
                                                const std::optional<CheckedLabel>& last,
                                                const std::u16string& currentText) {
    QString refusal;
    if (!last)
        refusal = QStringLiteral("还没有查询过。请先点击“点击查询”，再保存或打印审查记录。");
    else if (last->text != currentText)
        refusal = QStringLiteral("标签文字在上次查询之后改动过。请先点击“点击查询”重新查询，"
                                 "再保存或打印审查记录。");
    if (!refusal.isEmpty()) {
        dialogs().information(parent, applicationTitle(), refusal);
        return std::nullopt;
    }
    report::Record record = report::makeRecord(last->checkedAt, last->database);
    record.sections.push_back(report::makeSection(last->source, last->fromImage, last->text,
                                                  last->words, last->hits, last->variants,
                                                  last->allowed));
    record.sections.back().unread = last->unread;
    return record;
}

QString proposedRecordName(const report::Record& record) {
    QString source =
        record.sections.empty() ? report::pastedTextSource : record.sections.front().source;
    // The pasted-text marker is no path and must skip completeBaseName. For a file only the last
    // extension goes: front.v2.png gives front.v2.
    if (source != report::pastedTextSource)
        source = QFileInfo(source).completeBaseName();
    // What Windows and Linux file names cannot hold, and no name of dots alone.
    source.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]")),
                   QStringLiteral("_"));
    // Trimming follows the cut, since a cut at 60 characters can leave a space at the end.
    source = source.left(60).trimmed();
    if (source.isEmpty() || source.count(u'.') == source.size())
        source = report::pastedTextSource;
    // Both values go into one arg() call, so a source that itself contains %2 is not filled with
    // the date.
    return QStringLiteral("审查记录-%1-%2.pdf")
        .arg(source, record.checkedAt.date().toString(QStringLiteral("yyyy-MM-dd")));
}

QString saveRecord(QWidget* parent, report::Record record) {
    QString saved;
    runGuarded(parent, [&] {
        RecordPrompts& prompts = recordPrompts();
        prompts.proposedPath = QDir(recordFolder.isEmpty() ? QDir::currentPath() : recordFolder)
                                   .filePath(proposedRecordName(record));
        prompts.head.conclusion.clear();
        const QString path = prompts.saveFileName(parent);
        if (path.isEmpty())
            return;
        record.reviewer = prompts.head.reviewer;
        record.conclusion = prompts.head.conclusion;
        // Set only after the dialog has closed, so that it shows the normal pointer; the guard
        // takes the cursor back even when saving throws.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        report::save(record, path);
        // Reached only when save did not throw: a failed save leaves the remembered folder as it
        // was and the returned path empty.
        recordFolder = QFileInfo(path).absolutePath();
        saved = path;
    });
    return saved;
}

void printRecord(QWidget* parent, const report::Record& record) {
    runGuarded(parent, [&] {
        // Name and page size are set before the dialog, which works on this same printer and may
        // change them.
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(QStringLiteral("标签用语审查记录"));
        printer.setPageSize(QPageSize(QPageSize::A4));
        if (!recordPrompts().choosePrinter(parent, printer))
            return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        report::paint(record, printer);
    });
}

} // namespace quillora::ui
