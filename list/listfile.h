#pragma once

// Word-list files: the forms a list is read and written in (a plain list, TSV,
// CSV), the encodings it may be saved in, the rows pasted from a spreadsheet,
// and the one escaping that every writer and reader share, so that every list
// written reads back into the same rows, byte for byte.
//
// Forms:
//   - plain: one word per line, or `bh<TAB>word` (the word is everything after
//     the first tab). A word without a number gets its line number as bh.
//     Blank lines (spaces and tabs only) are skipped.
//   - TSV: a header line naming columns (bh, mc, lb, sm, jy), fields separated
//     by tabs.
//   - CSV: the same with commas, as spreadsheets save it.
// Quoting (TSV and CSV, as RFC 4180 has it): a field that begins with `"` runs
// to the closing quote and may hold the delimiter, line breaks and doubled
// quotes (""); its text is taken as it stands. A quote inside an unquoted field
// is an ordinary character.
// Escaping (a plain list, and the unquoted fields of TSV): a backslash begins
// one of \\ \t \n \r \" or \xHH (HH two hexadecimal digits: that byte); any other
// backslash stands for itself (as lists written for other programs hold them:
// 外\挂), and the reader notes the place. CSV has no escapes: its quoting is enough. Pasted rows
// have none either: a spreadsheet's cells hold their text as it stands.
// Lines are counted from 1 over the whole file, blank lines included.
//
// What the writers write:
//   - `quillora-words list`: the plain form, each word escaped.
//   - the workbench's export, `quillora-words list --tsv` and `--csv`: a header
//     line, then one record per entry; a field is quoted when it holds the
//     delimiter, a quote, a line break (CR or LF) or, in TSV, a backslash, so
//     that its text needs no escape and reads the same pasted and read from a
//     file. A TSV field holding another control character (ESC, say) is
//     escaped instead, so that printing it cannot steer a terminal: a file
//     reads it back, a paste takes the escape as written. An empty optional
//     field stands for NULL.
//
// Worked examples (→ marks a field's value; <TAB> a tab):
//   plain    `7<TAB>无添加`                    → bh 7, mc 无添加
//   plain    `A\\B` (on line 3)               → bh 3, mc A\B
//   plain    `C:\temp`                        → mc C:<TAB>emp; `C:\\temp` is C:\temp
//   plain    `A\B`                            → mc A\B (\B is no escape: noted)
//   TSV      `bh<TAB>mc` / `1<TAB>"C:\temp"`   → mc C:\temp (quoted: taken as it stands)
//   TSV      `1<TAB>C:\\temp`                 → mc C:\temp (unquoted: escapes read)
//   CSV      `bh,mc,jy` / `2,"a,b","说""好"""` → mc a,b, jy 说"好"
//   CSV      `3,最佳,`                         → jy NULL (an empty optional field)
//   pasted   `最佳<TAB>绝对化用语`              → mc 最佳, lb 绝对化用语 (no header: 词 类别 说明
//   建议)

#include "jet/value.h"
#include "jet/writer.h"
#include "list/columns.h"
#include "list/entry.h"
#include "list/store.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillora::list {

// ---------------------------------------------------------------------------
// Escaping

// A value made safe for one line of output: backslash, tab, line feed and
// carriage return become \\ \t \n \r, other control characters \xHH;
// everything else, UTF-8 included, stays as it is.
std::string lineEscaped(std::string_view s);

// A field of a table with a header line (TSV or CSV) as the writers write it:
// quoted when it must be (see above), else as it stands.
std::string tableField(std::string_view s, char delimiter);

// An escape sequence that is not one of the list escapes, as written ("\q").
struct BadEscape {
    std::string sequence;
};

// The value a field of a plain list or TSV holds: its escapes read back; the
// first backslash that begins no escape, when there is one.
std::variant<std::string, BadEscape> unescapedField(std::string_view field);

// The same, a backslash that begins no escape taken as itself: the value, and
// each such place.
struct Unescaped {
    std::string value;
    std::vector<BadEscape> literal;
};
Unescaped unescapedLeniently(std::string_view field);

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
    // What was read in a way the writer may not have meant (a backslash that
    // begins no escape, taken as itself), one sentence per place, each
    // completing "词表“…”".
    std::vector<std::string> notes{};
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

// The entries of rows copied from a spreadsheet (tab-separated, quoted fields
// as above, no escapes). A first line naming the columns (bh mc lb sm jy, or
// 编号 词 类别 说明 建议) says which column is which; without one, the columns
// are 编号 词 类别 说明 建议 when every first field is a number, else 词 类别 说明
// 建议. Rows whose fields are all empty are skipped; fields beyond the columns
// are ignored; entries without a number keep none (the caller numbers them).
std::vector<Entry> pastedEntries(std::string_view text);

// The same with the optional columns the rows have: those the first line
// names, else those any row has a field in (so that rows of words alone
// change nothing of the words' other columns when they are merged).
struct PastedRows {
    std::vector<Entry> entries;
    Shape shape;
};
PastedRows pastedRows(std::string_view text);

// The entries of a list read, the optional columns it has, and the line of the
// file each entry stands on (from 1).
struct FileList {
    std::vector<Entry> entries;
    Shape shape;
    std::vector<std::size_t> lines;
};
FileList fileList(const WordList& list);

// ---------------------------------------------------------------------------
// Writing

// The list as a table with a header line (`form` Tsv or Csv): bh, mc and the
// optional columns `shape` has. UTF-8 without BOM; lines end in LF.
std::string tableText(const std::vector<Entry>& entries, const Shape& shape, ListForm form);

// The words the check looks for, in list order, one per line (`quillora-words list`).
std::string plainListText(const StoredList& list);

// The list as stored, as a table with a header line (`form` Tsv or Csv): bh and
// mc, and lb, sm, jy where the table has them (NULL as an empty field).
std::string tableText(const StoredList& list, ListForm form);

} // namespace quillora::list
