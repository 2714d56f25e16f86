#pragma once

// Word-list files: the forms a list is read in (a plain list, TSV, CSV), the
// encodings it may be saved in, what `quillora-words list` prints, and the one
// escaping that printing and reading share, so that every list printed reads
// back into the same rows.
//
// Forms:
//   - plain: one word per line, or `bh<TAB>word` (the word is everything after
//     the first tab). A word without a number gets its line number as bh.
//   - TSV: a header line naming columns (bh, mc, lb, sm, jy), fields separated
//     by tabs; a field beginning with `"` is quoted as RFC 4180 has it.
//   - CSV: the same with commas, as spreadsheets save it.
// Escaping (plain lists and TSV, every field, quoted or not): a backslash
// begins one of \\ \t \n \r \" or \xHH (HH two hexadecimal digits: that byte);
// any other backslash is an error. CSV has no escapes: its quoting is enough.
// Lines are counted from 1 over the whole file, blank lines included.

#include "check/wordstore.h"
#include "check/wordtable.h"
#include "jet/value.h"
#include "jet/writer.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillora::check {

// ---------------------------------------------------------------------------
// Escaping

// A value made safe for one line of output: backslash, tab, line feed and
// carriage return become \\ \t \n \r, other control characters \xHH;
// everything else, UTF-8 included, stays as it is.
std::string lineEscaped(std::string_view s);

// A field of a table with a header line as `list --tsv` prints it: lineEscaped,
// and a double quote that begins the field written \" (there it would begin a
// quoted field). A plain list has no quoting, so its fields are lineEscaped.
std::string listField(std::string_view s);

// An escape sequence that is not one of the list escapes, as written ("\q").
struct BadEscape {
    std::string sequence;
};

// The value a field of a plain list or TSV holds: its escapes read back.
std::variant<std::string, BadEscape> unescapedField(std::string_view field);

// ---------------------------------------------------------------------------
// Encodings

// A list file's text.
struct ListText {
    std::string text;     // UTF-8, except for bytes that no encoding explains (see below)
    std::string encoding; // "UTF-8", "UTF-16LE", "UTF-16BE" or "GB18030"
    // The file is UTF-8 with bytes that are not: the lines that hold them are
    // refused one by one, with the advice how to save the file.
    bool damagedUtf8 = false;
};

// A file that cannot be read as text: why and how to save it, as sentences
// completing "词表“…”" ("是 Excel 工作簿（.xlsx）……，不是文本文件。请……").
struct UnreadableList {
    std::string message;
};

// How to save a list so that it reads as UTF-8 (a Chinese sentence).
extern const std::string_view saveAsUtf8Advice;

// Reads a list file's bytes: UTF-8 (a BOM is skipped), UTF-16 with a BOM (as
// spreadsheets save "Unicode text"), and otherwise, for bytes that are not
// UTF-8, the reading the label decoder weighs best (GB18030 as Chinese
// spreadsheets save CSV) when it is certain. A file without any LF whose lines
// end in CR (older spreadsheets) gets LF line ends.
std::variant<ListText, UnreadableList> decodeListFile(std::string_view bytes);

// ---------------------------------------------------------------------------
// Forms

enum class ListForm { Plain, Tsv, Csv };

// The form of a list: a file named *.csv is CSV with a header line. Otherwise
// the first line that is not blank decides: it is the header of a TSV (or, for
// a file not named *.tsv, of a CSV) when, split at tabs (else at commas), every
// field is a name of ASCII letters and one of them names a column of the word
// table. A file not named *.tsv needs two names or more for that. Any other list
// is plain.
ListForm listForm(std::string_view fileName, std::string_view text);

// ---------------------------------------------------------------------------
// Reading

// A list read into the rows of the word table.
struct WordList {
    ListForm form = ListForm::Plain;
    std::vector<WordColumn> columns; // in table order: bh, mc, then the optional ones named
    std::vector<jet::Row> rows;      // one value per column; monostate for an empty optional field
    std::vector<std::size_t> lines;  // the line of the file each row begins on (from 1)
};

// Why a list cannot be written: one sentence per refused line or place, each
// completing "词表“…”" ("第 3 行的词长 256 个字符，超过上限 255 个字符。").
struct RefusedList {
    ListForm form = ListForm::Plain;
    std::vector<std::string> problems;
};

// How strictly values are read. Strict refuses every value the word table
// cannot hold. KeepFaultyValues takes the values a list check reports itself,
// so that it can name them with the rest of the list's mistakes: an empty word
// (an empty string), a number that is no number (NULL), a text too long for
// its column (kept whole). What cannot be read at all (a header, quoting, the
// number of fields, escapes) is refused either way.
enum class ReadMode { Strict, KeepFaultyValues };

// Reads the text of a list file.
std::variant<WordList, RefusedList> readWordList(std::string_view fileName, std::string_view text,
                                                 ReadMode mode = ReadMode::Strict);

// A list file read: how its bytes were decoded, and its rows or why it cannot
// be written.
struct ListFile {
    std::string encoding;     // as decodeListFile read the bytes; empty when unreadable
    bool damagedUtf8 = false; // see ListText
    std::variant<WordList, RefusedList, UnreadableList> list;
};

// Decodes (decodeListFile) and reads (readWordList) the bytes of a list file.
ListFile readListFile(std::string_view fileName, std::string_view bytes,
                      ReadMode mode = ReadMode::Strict);

// Why `file` cannot be written, each sentence completing "词表“…”"; empty when
// it can.
std::vector<std::string> problemsOf(const ListFile& file);

// The table a list builds.
jet::TableDef tableOf(const WordList& list);

// ---------------------------------------------------------------------------
// Printing (quillora-words list)

// The words the check looks for, in list order, one per line.
std::string plainListText(const StoredList& list);

// bh and the word, one entry per line; with any of lb, sm, jy in the table, a
// header line first and those columns too (NULL as an empty field).
std::string tsvListText(const StoredList& list);

} // namespace quillora::check
