#pragma once

#include "check/allowed.h"
#include "check/matcher.h"
#include "check/variants.h"
#include "jet/isolated.h"
#include "list/store.h"
#include "sys/error.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillora::report {

// An error of making or saving a record: a complete Chinese sentence for the
// reviewer.
class ReportError : public sys::UserError {
public:
    using UserError::UserError;
};

// What the record says about the word database a check read.
struct DatabaseFacts {
    QString fileName;   // the file's name, without its folder
    QDateTime modified; // its modification time (local time)
    std::size_t wordCount = 0;
    QString shortSha256; // the first 16 hex digits of the SHA-256 of the file
    bool known = false;  // false: the check's words came from elsewhere
};

// The facts of the database at `path` whose list `wordCount` words make up,
// read from bytes of SHA-256 `snapshot` (the copy the check read: the file may
// have been replaced since). Throws ReportError when the file cannot be looked at.
DatabaseFacts databaseFacts(const std::string& path, std::size_t wordCount,
                            const jet::Digest& snapshot);

// One row of the hit table.
struct HitRow {
    std::uint32_t line = 0;   // 1-based
    std::uint32_t column = 0; // 1-based, in Unicode code points
    QString word;
    QString key;      // bh
    QString category; // empty when the list has none for the word
    QString reason;
    QString suggestion;
    // The reviewer's decision on this occurrence and its note, as the record
    // shows it in its 核对 column; empty when nobody decided.
    QString review;
};

// One row of the table of allowed uses: an occurrence of a word inside a phrase
// its row allows (check/allowed.h).
struct AllowedRow {
    std::uint32_t line = 0;   // 1-based
    std::uint32_t column = 0; // 1-based, in Unicode code points
    QString word;
    QString key; // bh
    QString phrase;
};

// One row of the variant table: a word of the list written in another form.
struct VariantRow {
    std::uint32_t line = 0;   // 1-based
    std::uint32_t column = 0; // 1-based, in Unicode code points
    QString form;             // the original text, what cannot be seen named (check::visibleForm)
    QString word;
    QString key;   // bh
    QString kinds; // how the two differ, in Chinese (check::variantKindNames)
    // Of kind Ocr: another reading of the recognised picture holds the word
    // (check/disputed.h).
    bool disputed = false;
    QString category;
    QString reason;
    QString suggestion;
    QString review; // as HitRow::review
};

// The hits of one category.
struct CategoryCount {
    QString category; // uncategorisedName for words without one
    std::int64_t count = 0;
};

inline const QString uncategorisedName = QStringLiteral("未分类");
inline const QString pastedTextSource = QStringLiteral("粘贴文本");

// The record of one checked label.
struct Section {
    QString source;                        // a file name, or pastedTextSource
    bool fromImage = false;                // the text was recognised from an image
    std::u16string text;                   // as checked; lines end in U+2029
    std::vector<check::Range> red;         // the characters the check's hits cover
    std::vector<HitRow> rows;              // in text order
    std::int64_t count = 0;                // the number of hits, as the result line has it
    std::vector<CategoryCount> categories; // categories in list order, then 未分类
    std::vector<VariantRow> variants;      // in text order; not counted in `count`
    // Occurrences of words inside a phrase their row allows (check/allowed.h):
    // no hits, not counted in `count`, named in the totals.
    std::size_t allowed = 0;
    std::vector<AllowedRow> allowedRows; // in text order, when known
    // Parts of the artwork that looked like text but gave none: what they hold
    // was not checked.
    std::size_t unread = 0;

    // The variant rows of kind Ocr.
    std::size_t disputedVariants() const;
};

// A record: the facts of the check, then one section per label.
struct Record {
    QDateTime checkedAt;
    DatabaseFacts database;
    QString version;    // the program's version
    QString reviewer;   // optional: who reviewed the label
    QString conclusion; // optional: 通过, 修改后通过 or 不通过
    std::vector<Section> sections;
};

// The section of `text` with the hits `hits`, the variants `variants` and the
// allowed uses `allowed` of a check of `words` (each in any order). Throws
// ReportError when a finding lies outside the text or names no word (or
// phrase) of the list.
Section makeSection(QString source, bool fromImage, std::u16string text,
                    const std::vector<list::Word>& words, std::vector<check::Hit> hits,
                    std::vector<check::Variant> variants = {},
                    std::vector<check::AllowedUse> allowed = {});
// The same from a check's result.
Section makeSection(QString source, bool fromImage, std::u16string text,
                    const std::vector<list::Word>& words, const check::MatchResult& result,
                    std::vector<check::Variant> variants = {},
                    std::vector<check::AllowedUse> allowed = {});

// A record with the program's version and the facts given.
Record makeRecord(QDateTime checkedAt, DatabaseFacts database);

} // namespace quillora::report
