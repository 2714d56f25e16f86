#pragma once

// 检查词库: the list's own mistakes, found without a window, for the
// workbench's panel and for `quillora-words lint`.

#include "wordlist/qtentry.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace quillora::wordlist {

enum class Severity { Error, Info };

// One change a fix makes: a cell set to a value.
struct CellEdit {
    int row = 0;
    int column = 0;
    QString value;
    friend bool operator==(const CellEdit&, const CellEdit&) = default;
};

// The obvious repair of a finding: cells to set, then rows to delete.
struct Fix {
    QString label; // what the fix does, for its button ("删除重复的 2 行")
    std::vector<CellEdit> edits;
    std::vector<int> removeRows; // ascending
};

// Finding kinds (their ids, stable for scripts; all errors but `contained` and
// `allowed-holds-other`):
//   empty-word         an entry without a word
//   duplicate-word     the same word in several entries
//   variant-twins      entries that are one word in different forms (foldKey)
//   space-at-end       white space before or after the word
//   space-inside       white space inside the word (one space between two
//                      ASCII letters or digits is a Latin phrase and allowed)
//   line-break         a line break in the word
//   invisible          an invisible or control character in the word
//   duplicate-number   several entries with the same bh
//   missing-number     an entry without bh
//   category-variant   one category spelled in several ways
//   category-single    a category only one entry has
//   no-reason          an entry without 说明 (when the list has the column)
//   single-character   a word of one character: every occurrence turns red
//   too-long           a value longer than its column allows
//   looks-like-comment a word that is a comment line of another program (#…, //…)
//   looks-like-pattern a word in a pattern matcher's syntax (a|b, x{3}, .*, [..], \d)
//   contained (info)   a word contained in longer words of the list
//   allowed-without-word  an allowed use (lw) that does not hold its word: it
//                      can never apply
//   allowed-is-word    an allowed use equal to its word: the word would never
//                      be red
//   allowed-twice      the same allowed use twice on a row
//   allowed-holds-other (info)  an allowed use that holds another row's word:
//                      that word stays red there
struct Finding {
    QString kind;
    Severity severity = Severity::Error;
    std::vector<int> rows; // ascending, 0-based positions in the list
    QString message;       // one Chinese sentence, without the row numbers
    std::optional<Fix> fix;
};

// Every finding of `entries`, errors before information, each kind in the
// order of its first row.
std::vector<Finding> lint(const std::vector<Entry>& entries, const Shape& shape);

// The number bh a new entry gets: one above the highest in use (1 for none).
std::int64_t nextFreeNumber(const std::vector<Entry>& entries);

// The errors of `findings` in brief, one line a kind in the order of the
// kinds' first findings: "2 处 duplicate-word（如：词“第一”出现了 2 次。）".
// What `quillora-words build` and the import preview say of a list they take
// as it is.
QStringList errorSummary(const std::vector<Finding>& findings);

// "第 3、5 行" for the 0-based `rows`.
QString rowsText(const std::vector<int>& rows);

} // namespace quillora::wordlist
