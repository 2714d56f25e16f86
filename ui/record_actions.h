#pragma once

// The review record from the window: the last check kept for its record, the
// refusal when there is none or the text has changed since, saving through a
// file dialog and printing through the print dialog.

#include "check/matcher.h"
#include "check/variants.h"
#include "list/store.h"
#include "report/record.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

class QPrinter;
class QWidget;

namespace quillora::ui {

// What the reviewer may add to the head of a record at saving: who reviewed
// the label and the conclusion (empty, or one of conclusions()).
struct ReviewHead {
    QString reviewer;
    QString conclusion;
};

// The conclusions a record can name: 通过, 修改后通过, 不通过.
const QStringList& conclusions();

// The choices the reviewer makes to save or print a record. One application-wide
// instance asks them; tests replace it to answer without a person.
class RecordPrompts {
public:
    virtual ~RecordPrompts() = default;
    // The file to save the record in, PDF by default and HTML as the other
    // choice, proposed as `proposedPath`; an existing file is chosen only
    // after the reviewer confirmed replacing it. Empty when the reviewer
    // cancels. The same dialog asks for the reviewer and the conclusion,
    // starting from `head` and leaving the answers there.
    virtual QString saveFileName(QWidget* parent);

    // Set before each save question: the folder of the last record saved in
    // this run (at first the working folder) and a name from the label's
    // source and the check's date.
    QString proposedPath;
    // The answers of the save question: the reviewer stays for the next
    // record of this run, the conclusion is asked afresh.
    ReviewHead head;
    // Lets the reviewer choose and set up `printer`; false when cancelled.
    virtual bool choosePrinter(QWidget* parent, QPrinter& printer);
};

// The instance in use; the real dialogs by default.
RecordPrompts& recordPrompts();
// Replaces it (nullptr restores the default); returns the one it replaces.
RecordPrompts* setRecordPrompts(RecordPrompts* replacement);

// What the record of a check needs, kept when the check runs.
struct CheckedLabel {
    QDateTime checkedAt;
    std::u16string text; // the editor's text as checked
    std::vector<list::Word> words;
    std::vector<check::Hit> hits;
    std::vector<check::Variant> variants; // of the same check, in text order
    report::DatabaseFacts database;
    QString source; // a file name, or report::pastedTextSource
    bool fromImage = false;
    std::vector<check::AllowedUse> allowed; // of the same check (no hits)
    std::size_t unread = 0;                 // parts of the artwork that gave no text
};

// The facts of the database at `path` (empty: not known) for a list of
// `wordCount` words; a database that cannot be read again is named as unknown.
report::DatabaseFacts databaseFactsOrUnknown(const std::string& path, std::size_t wordCount,
                                             const std::optional<jet::Digest>& snapshot);

// The record of `last` when the editor still holds the text it checked
// (`currentText`); otherwise tells the reviewer to check first and gives nothing.
std::optional<report::Record> recordOfLastCheck(QWidget* parent,
                                                const std::optional<CheckedLabel>& last,
                                                const std::u16string& currentText);

// The name a record's file is proposed under: 审查记录, the source of its
// (first) label without its extension, and the day of the check, as a PDF;
// characters no file name may hold are replaced.
QString proposedRecordName(const report::Record& record);

// Asks for a file, the reviewer and the conclusion, and saves `record` with
// them there; errors are shown in an error box. The path saved to, empty when
// nothing was saved.
QString saveRecord(QWidget* parent, report::Record record);
// Asks for a printer and prints `record` on it; errors are shown in an error box.
void printRecord(QWidget* parent, const report::Record& record);

} // namespace quillora::ui
