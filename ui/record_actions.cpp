#include "ui/record_actions.h"

#include "report/render.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QScopeGuard>

namespace quillora::ui {

namespace {

const QString pdfFilter = QStringLiteral("PDF 文件 (*.pdf)");
const QString htmlFilter = QStringLiteral("HTML 网页 (*.html *.htm)");

RecordPrompts defaultPrompts;
RecordPrompts* currentPrompts = &defaultPrompts;

} // namespace

QString RecordPrompts::saveFileName(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("保存审查记录"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({pdfFilter, htmlFilter});
    dialog.selectNameFilter(pdfFilter);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.selectFile(QStringLiteral("审查记录.pdf"));
    // A name typed without an extension gets the chosen format's.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& f) {
        dialog.setDefaultSuffix(f == htmlFilter ? QStringLiteral("html") : QStringLiteral("pdf"));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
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
    currentPrompts = replacement ? replacement : &defaultPrompts;
    return previous;
}

report::DatabaseFacts databaseFactsOrUnknown(const std::string& path, std::size_t wordCount,
                                             const std::optional<jet::Digest>& snapshot) {
    if (!path.empty() && snapshot) {
        try {
            return report::databaseFacts(path, wordCount, *snapshot);
        } catch (const report::ReportError&) {
        }
    }
    report::DatabaseFacts facts;
    facts.wordCount = wordCount;
    return facts;
}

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
                                                  last->words, last->hits, last->variants));
    record.sections.back().allowed = last->allowed;
    return record;
}

void saveRecord(QWidget* parent, const report::Record& record) {
    runGuarded(parent, [&] {
        const QString path = recordPrompts().saveFileName(parent);
        if (path.isEmpty())
            return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        report::save(record, path);
    });
}

void printRecord(QWidget* parent, const report::Record& record) {
    runGuarded(parent, [&] {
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
