#pragma once

// quillora-check --report FILE.pdf|FILE.html: besides the normal output, one
// review record covering every checked file, one section per file.

#include "check/allowed.h"
#include "check/matcher.h"
#include "check/variants.h"
#include "list/store.h"

#include <QDateTime>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace quillora::report {
struct Record;
}

namespace quillora::tools {

// The record file named by --report; throws UsageError unless it ends in .pdf,
// .html or .htm.
std::string reportPath(const std::string& value);

// Throws UsageError when the record file `record` is one of the label files
// `files` (the same file, also through a link): writing it would replace the
// label being checked.
void refuseInputAsRecord(const std::string& record, const std::vector<std::string>& files);

// Collects the sections of the record while the files are checked and writes
// it at the end.
class ReportCollector {
public:
    // `snapshot`: the SHA-256 of the database bytes `words` were read from.
    ReportCollector(std::string path, const std::string& databasePath,
                    const std::vector<list::Word>& words, const jet::Digest& snapshot);
    ~ReportCollector();
    ReportCollector(const ReportCollector&) = delete;
    ReportCollector& operator=(const ReportCollector&) = delete;

    // The check of one file and its variants; `file` as given on the command
    // line ("-" for standard input); `fromImage` when its text was recognised
    // from an image.
    // `allowed`: the allowed uses the check found (no hits); `unread`: the parts
    // of the artwork that looked like text but gave none.
    void add(const std::string& file, std::u16string text, const check::MatchResult& result,
             std::vector<check::Variant> variants = {}, bool fromImage = false,
             std::vector<check::AllowedUse> allowed = {}, std::size_t unread = 0);

    // Writes the record; on failure writes the message to `err` and returns false.
    bool write(std::ostream& err);

private:
    std::string path_;
    const std::vector<list::Word>& words_;
    std::unique_ptr<report::Record> record_;
};

} // namespace quillora::tools
