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
#include <optional>
#include <string>
#include <vector>

class QPrinter;
class QWidget;

namespace quillora::ui {

// The choices the reviewer makes to save or print a record. One application-wide
// instance asks them; tests replace it to answer without a person.
class RecordPrompts {
public:
    virtual ~RecordPrompts() = default;
    // The file to save the record in, PDF by default and HTML as the other
    // choice; an existing file is chosen only after the reviewer confirmed
    // replacing it. Empty when the reviewer cancels.
    virtual QString saveFileName(QWidget* parent);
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
    std::size_t allowed = 0; // allowed uses of the same check (no hits)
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

// Asks for a file and saves `record` there; errors are shown in an error box.
void saveRecord(QWidget* parent, const report::Record& record);
// Asks for a printer and prints `record` on it; errors are shown in an error box.
void printRecord(QWidget* parent, const report::Record& record);

} // namespace quillora::ui
