#include "list/listfile.h"

#include "sys/decoding.h"
#include "sys/error.h"
#include "sys/utf8.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace quillora::list {

namespace {

constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";
constexpr char hexDigits[] = "0123456789ABCDEF";

void appendHexEscape(std::string& out, unsigned char byte) {
    out += "\\x";
    out += hexDigits[byte >> 4];
    out += hexDigits[byte & 0xF];
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The character that the escape \`letter` stands for, other than \xHH.
std::optional<char> namedEscape(char letter) {
    switch (letter) {
    case '\\':
        return '\\';
    case 't':
        return '\t';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case '"':
        return '"';
    default:
        return std::nullopt;
    }
}

// The escape that begins at the backslash s[at], as a message shows it: the
// backslash and the character after it (and the two after \x), whole.
BadEscape badEscapeAt(std::string_view s, std::size_t at) {
    std::size_t end = at + 1;
    for (int characters = s.substr(at + 1, 1) == "x" ? 3 : 1; characters > 0 && end < s.size();
         --characters)
        if (!sys::utf8::next(s, end))
            ++end;
    return {std::string(s.substr(at, end - at))};
}

std::string_view trimmedBlanks(std::string_view s) {
    const std::size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string lineAt(std::size_t line) {
    return "第 " + std::to_string(line) + " 行";
}

} // namespace

// ---------------------------------------------------------------------------
// Escaping

std::string lineEscaped(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (u < 0x20 || u == 0x7F)
                appendHexEscape(out, u);
            else
                out += c;
        }
    }
    return out;
}

std::string tableField(std::string_view s, char delimiter) {
    const bool control = std::any_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 || u == 0x7F) && c != '\t' && c != '\r' && c != '\n';
    });
    // A TSV field with other control characters is escaped, so that the text
    // shown on a terminal cannot steer it; a leading quote is then \".
    if (control && delimiter == '\t')
        return s.starts_with('"') ? "\\\"" + lineEscaped(s.substr(1)) : lineEscaped(s);
    const bool quote = s.find_first_of(std::string{delimiter, '"', '\r', '\n'}) != s.npos ||
                       (delimiter == '\t' && s.find('\\') != s.npos) || control;
    if (!quote)
        return std::string(s);
    std::string out = "\"";
    for (const char c : s)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + '"';
}

Unescaped unescapedLeniently(std::string_view field) {
    Unescaped out;
    out.value.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out.value += field[i];
            continue;
        }
        const std::optional<char> e =
            i + 1 < field.size() ? std::optional<char>(field[i + 1]) : std::nullopt;
        if (const auto c = e ? namedEscape(*e) : std::nullopt) {
            out.value += *c;
            ++i;
        } else if (e == 'x' && i + 3 < field.size() && hexValue(field[i + 2]) >= 0 &&
                   hexValue(field[i + 3]) >= 0) {
            out.value += static_cast<char>(hexValue(field[i + 2]) * 16 + hexValue(field[i + 3]));
            i += 3;
        } else {
            out.literal.push_back(badEscapeAt(field, i));
            out.value += '\\';
        }
    }
    return out;
}

std::variant<std::string, BadEscape> unescapedField(std::string_view field) {
    Unescaped read = unescapedLeniently(field);
    if (!read.literal.empty())
        return std::move(read.literal.front());
    return std::move(read.value);
}

// ---------------------------------------------------------------------------
// Encodings

const std::string_view saveAsUtf8Advice =
    "请在表格软件中另存为“CSV UTF-8（逗号分隔）”，或在文本编辑器中以 UTF-8 编码保存。";

namespace {

// Whether bytes that are not all UTF-8 are UTF-8 text with a few damaged
// places: more well-formed multi-byte sequences than bytes that are none. Text
// in another encoding has almost none of the former (GBK's 最佳 is D7 EE BC D1).
bool mostlyUtf8(std::string_view bytes) {
    std::size_t wellFormed = 0, malformed = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80)
            ++i;
        else if (sys::utf8::next(bytes, i))
            ++wellFormed;
        else
            ++malformed, ++i;
    }
    return wellFormed > malformed;
}

// A workbook saved as it is rather than as text: its first bytes say so.
std::optional<std::string> workbookKind(std::string_view bytes) {
    if (bytes.starts_with("PK\x03\x04"))
        return "Excel 工作簿（.xlsx）或其他压缩文件";
    if (bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return "Excel 97-2003 工作簿（.xls）";
    return std::nullopt;
}

// Bytes without a byte order mark that are not UTF-8: read as GB18030 when the
// label decoder weighs that reading best and is certain of it; otherwise as
// damaged UTF-8, refused line by line.
ListText notUtf8(std::string_view bytes) {
    if (!mostlyUtf8(bytes)) {
        try {
            sys::DecodedLabel d = sys::decodeLabel(bytes);
            if (!d.encoding.uncertain && d.encoding.name == "GB18030")
                return {std::move(d.utf8), d.encoding.name, false};
        } catch (const sys::DecodeError&) {
            // not GB18030 either: refused line by line below
        }
    }
    return {std::string(bytes), "UTF-8", true};
}

} // namespace

std::variant<ListText, UnreadableList> decodeListFile(std::string_view bytes) {
    ListText t;
    if (const auto workbook = workbookKind(bytes)) {
        return UnreadableList{"是" + *workbook + "，不是文本文件。" +
                              std::string(saveAsUtf8Advice)};
    } else if (bytes.starts_with(utf8Bom)) {
        const std::string_view rest = bytes.substr(utf8Bom.size());
        t = {std::string(rest), "UTF-8", sys::invalidUtf8At(rest) != std::string_view::npos};
    } else if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        const std::string encoding = bytes.starts_with("\xFF\xFE") ? "UTF-16LE" : "UTF-16BE";
        try {
            sys::DecodedLabel d = sys::decodeLabel(bytes);
            t = {std::move(d.utf8), d.encoding.name, false};
        } catch (const sys::DecodeError& e) {
            return UnreadableList{"是 " + encoding + " 文本，但" + e.what() + "。" +
                                  std::string(saveAsUtf8Advice)};
        }
    } else if (sys::invalidUtf8At(bytes) == std::string_view::npos) {
        t = {std::string(bytes), "UTF-8", false};
    } else {
        t = notUtf8(bytes);
    }
    // Lines that end in CR alone, as older spreadsheets save them.
    if (t.text.find('\n') == std::string::npos)
        std::replace(t.text.begin(), t.text.end(), '\r', '\n');
    return t;
}

// ---------------------------------------------------------------------------
// Forms

namespace {

bool isBlank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// The first line of `text` that is not blank, without its line end.
std::string_view firstNonBlankLine(std::string_view text) {
    for (;;) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (!isBlank(line) || end == std::string_view::npos)
            return line;
        text.remove_prefix(end + 1);
    }
}

// Whether `line`, split at `delimiter`, is at least `minFields` names of ASCII
// letters, one of them a column's.
bool namesColumns(std::string_view line, char delimiter, std::size_t minFields) {
    std::size_t fields = 0;
    bool known = false;
    for (std::string_view rest = line;;) {
        ++fields;
        const std::size_t end = rest.find(delimiter);
        const std::string_view field = rest.substr(0, end);
        if (field.empty() || !std::all_of(field.begin(), field.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            }))
            return false;
        known = known || columnNamed(field).has_value();
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return known && fields >= minFields;
}

} // namespace

ListForm listForm(std::string_view fileName, std::string_view text) {
    const std::string lowered = lowerAscii(fileName);
    if (lowered.ends_with(".csv"))
        return ListForm::Csv;
    const std::string_view first = firstNonBlankLine(text);
    if (lowered.ends_with(".tsv"))
        return namesColumns(first, '\t', 1) ? ListForm::Tsv : ListForm::Plain;
    if (namesColumns(first, '\t', 2))
        return ListForm::Tsv;
    if (namesColumns(first, ',', 2))
        return ListForm::Csv;
    return ListForm::Plain;
}

// ---------------------------------------------------------------------------
// Reading: values

namespace {

std::string notANumber(const std::string& where, std::string_view field) {
    return where + "的编号" + sys::inQuotes(std::string(field)) + "不是 " +
           std::to_string(minWordNumber) + " 到 " + std::to_string(maxWordNumber) + " 之间的整数。";
}

// The note for a backslash that begins no escape and was taken as itself.
std::string literalBackslash(const std::string& where, std::string_view what, const BadEscape& e) {
    // As written; a control character after the backslash shown escaped.
    const std::string shown = "\\" + lineEscaped(std::string_view(e.sequence).substr(1));
    return where + "的" + std::string(what) + "中" + sys::inQuotes(shown) +
           "不是转义，已按反斜杠本身读取（要写转义时，反斜杠本身写作 \\\\）。";
}

// `field`'s escapes read back; a backslash that begins none taken as itself,
// with a note in `notes`.
std::string unescapedNoting(std::string_view field, const std::string& where, std::string_view what,
                            std::vector<std::string>& notes) {
    Unescaped read = unescapedLeniently(field);
    for (const BadEscape& e : read.literal)
        notes.push_back(literalBackslash(where, what, e));
    return std::move(read.value);
}

// The value of a text field of `column`, or why it cannot be stored.
std::variant<jet::Value, std::string> textValue(const std::string& where, WordColumn column,
                                                std::string field, ReadMode mode) {
    const WordColumnSpec& s = spec(column);
    if (mode == ReadMode::KeepFaultyValues)
        return jet::Value(std::move(field));
    if (const auto problem = jet::textProblem(field, s.maxLength))
        return where + "的" + std::string(s.what) + *problem + "。";
    return jet::Value(std::move(field));
}

// ---------------------------------------------------------------------------
// Reading: plain lists

// One line of a plain list that is not blank: a row (bh, mc), or why not.
std::variant<jet::Row, std::string> plainRow(std::string_view line, std::size_t lineNumber,
                                             ReadMode mode, std::vector<std::string>& notes) {
    const bool keep = mode == ReadMode::KeepFaultyValues;
    const std::string where = lineAt(lineNumber);
    jet::Value bh = static_cast<std::int64_t>(lineNumber);
    std::string_view word = line;
    const std::size_t tab = line.find('\t');
    const auto number = tab == std::string_view::npos ? std::variant<std::string, BadEscape>()
                                                      : unescapedField(line.substr(0, tab));
    const auto* digits = std::get_if<std::string>(&number);
    const auto n =
        tab == std::string_view::npos || !digits ? std::nullopt : parseWordNumber(*digits);
    if (tab + 1 == line.size() && !n) {
        // A word and the tab of an empty neighbouring cell (a spreadsheet column
        // copied with the one beside it): the word.
        notes.push_back(where + "末尾的制表符已忽略（词是" +
                        sys::inQuotes(std::string(line.substr(0, tab))) + "）。");
        word = line.substr(0, tab);
    } else if (tab != std::string_view::npos) {
        if (!n && !keep)
            return notANumber(where, line.substr(0, tab));
        word = line.substr(tab + 1);
        if (word.empty() && !keep)
            return where + "的编号后面没有词。";
        bh = n ? jet::Value(*n) : jet::Value();
    }
    auto value = textValue(where, WordColumn::Mc, unescapedNoting(word, where, "词", notes), mode);
    if (auto* problem = std::get_if<std::string>(&value))
        return std::move(*problem);
    return jet::Row{std::move(bh), std::move(std::get<jet::Value>(value))};
}

std::variant<WordList, RefusedList> readPlain(std::string_view text, ReadMode mode) {
    WordList list{ListForm::Plain, {WordColumn::Bh, WordColumn::Mc}, {}, {}};
    RefusedList refused{ListForm::Plain, {}};
    for (std::size_t lineNumber = 1; !text.empty(); ++lineNumber) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (isBlank(line))
            continue;
        auto row = plainRow(line, lineNumber, mode, list.notes);
        if (auto* problem = std::get_if<std::string>(&row))
            refused.problems.push_back(std::move(*problem));
        else {
            list.rows.push_back(std::move(std::get<jet::Row>(row)));
            list.lines.push_back(lineNumber);
        }
    }
    if (!refused.problems.empty())
        return refused;
    return list;
}

// ---------------------------------------------------------------------------
// Reading: tables with a header line
//
// Records are read as RFC 4180 has them, with the tab for the comma in TSV: a
// field that begins with a double quote runs to the closing quote and may hold
// the delimiter, line breaks and doubled quotes (""); a quote inside an
// unquoted field is an ordinary character. Records end in LF or CR LF; a record
// whose fields are all empty is skipped.

// One record: its fields as written (TSV escapes not yet read), which of them
// were quoted, and the line it starts on.
struct Record {
    std::vector<std::string> fields;
    std::vector<bool> quoted;
    std::size_t line = 0;
};

// How a reader takes quoting that is not well formed: as an error (a file), or
// as well as it can without one (pasted cells: text after a closing quote
// belongs to the field, a quote never closed runs to the end).
enum class Quoting { Strict, Lenient };

// Reads the records of a text one after another.
class RecordReader {
public:
    RecordReader(std::string_view text, char delimiter, Quoting quoting = Quoting::Strict)
        : text_(text), delimiter_(delimiter), lenient_(quoting == Quoting::Lenient) {}

    bool done() const { return at_ == text_.size(); }

    // The next record, or the sentence why the text cannot be split.
    std::variant<Record, std::string> next() {
        Record record;
        record.line = line_;
        for (;;) {
            const bool isQuoted = at_ < text_.size() && text_[at_] == '"';
            auto field = isQuoted ? quoted() : unquoted();
            if (!field)
                return std::move(problem_);
            record.fields.push_back(std::move(*field));
            record.quoted.push_back(isQuoted);
            if (at_ == text_.size())
                return record;
            if (text_[at_++] == '\n') {
                ++line_;
                return record;
            }
        }
    }

private:
    // A quoted field; std::nullopt, with the sentence in problem_, when it is malformed.
    std::optional<std::string> quoted() {
        const std::size_t startLine = line_;
        std::string field;
        for (++at_;;) {
            if (at_ == text_.size() && lenient_)
                return field;
            if (at_ == text_.size()) {
                problem_ = lineAt(startLine) + "开始的带引号字段没有结束的引号。";
                return std::nullopt;
            }
            const char c = text_[at_++];
            if (c == '"' && at_ < text_.size() && text_[at_] == '"') {
                field += '"';
                ++at_;
            } else if (c == '"') {
                break;
            } else {
                line_ += c == '\n';
                field += c;
            }
        }
        if (text_.substr(at_).starts_with("\r\n"))
            ++at_;
        if (lenient_) {
            if (auto rest = unquoted())
                field += *rest;
            return field;
        }
        if (at_ < text_.size() && text_[at_] != delimiter_ && text_[at_] != '\n') {
            problem_ = lineAt(line_) + "：带引号的字段在结束的引号后面还有内容（字段中的引号应写成"
                                       "两个引号 \"\"）。";
            return std::nullopt;
        }
        return field;
    }

    std::optional<std::string> unquoted() {
        const std::size_t end = text_.find_first_of(std::string{delimiter_, '\n'}, at_);
        std::string field(text_.substr(at_, end == std::string_view::npos ? end : end - at_));
        at_ = end == std::string_view::npos ? text_.size() : end;
        if (field.ends_with('\r') && (at_ == text_.size() || text_[at_] == '\n'))
            field.pop_back();
        return field;
    }

    std::string_view text_;
    char delimiter_;
    bool lenient_;
    std::size_t at_ = 0, line_ = 1;
    std::string problem_;
};

// The records of `text` that are not empty, or the sentence why it cannot be split.
std::variant<std::vector<Record>, std::string> splitRecords(std::string_view text, char delimiter,
                                                            Quoting quoting = Quoting::Strict) {
    std::vector<Record> records;
    for (RecordReader reader(text, delimiter, quoting); !reader.done();) {
        auto record = reader.next();
        if (auto* problem = std::get_if<std::string>(&record))
            return std::move(*problem);
        Record& r = std::get<Record>(record);
        if (std::any_of(r.fields.begin(), r.fields.end(),
                        [](const std::string& f) { return !f.empty(); }))
            records.push_back(std::move(r));
    }
    return records;
}

// What the header line says: the column of each field.
struct Header {
    std::vector<WordColumn> fieldColumns;
    std::vector<WordColumn> tableColumns; // bh, mc, then the optional ones named, in table order
};

// The names of the word table's columns as a message lists them: "bh、mc、lb、sm、jy".
std::string columnNames() {
    std::string names;
    for (const WordColumnSpec& c : wordColumns)
        names += (names.empty() ? "" : "、") + std::string(c.name);
    return names;
}

std::variant<Header, std::vector<std::string>> readHeader(const Record& record) {
    const std::string where = lineAt(record.line) + "的表头";
    std::vector<std::string> problems;
    Header header;
    bool seen[wordColumnCount] = {};
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
        const std::string& name = record.fields[i];
        const auto column = columnNamed(name);
        if (!column) {
            problems.push_back(where + "中第 " + std::to_string(i + 1) + " 列" +
                               sys::inQuotes(name) + "不是可用的列名（可用：" + columnNames() +
                               "）。");
        } else if (seen[static_cast<std::size_t>(*column)]) {
            problems.push_back(where + "中列" + sys::inQuotes(name) + "出现了不止一次。");
        } else {
            seen[static_cast<std::size_t>(*column)] = true;
            header.fieldColumns.push_back(*column);
        }
    }
    if (!seen[static_cast<std::size_t>(WordColumn::Mc)])
        problems.push_back(where + "中没有 mc 列（词）。");
    if (!problems.empty())
        return problems;
    // bh is written even when the list has no numbers.
    for (std::size_t c = 0; c < wordColumnCount; ++c)
        if (c <= static_cast<std::size_t>(WordColumn::Mc) || seen[c])
            header.tableColumns.push_back(static_cast<WordColumn>(c));
    return header;
}

// The value of one field of a record, or why it cannot be used.
std::variant<jet::Value, std::string> fieldValue(const std::string& where, WordColumn column,
                                                 std::string field, bool escaped, ReadMode mode,
                                                 std::vector<std::string>& notes) {
    const bool keep = mode == ReadMode::KeepFaultyValues;
    if (escaped)
        field = unescapedNoting(field, where, spec(column).what, notes);
    if (column == WordColumn::Bh) {
        if (const auto n = parseWordNumber(field))
            return jet::Value(*n);
        if (keep)
            return jet::Value();
        return notANumber(where, field);
    }
    if (field.empty() && column == WordColumn::Mc) {
        if (keep)
            return jet::Value(std::string());
        return where + "没有词（mc 为空）。";
    }
    if (field.empty())
        return jet::Value();
    return textValue(where, column, std::move(field), mode);
}

// One record as a row of the table, or the sentences why not.
std::variant<jet::Row, std::vector<std::string>> recordRow(Record& record, const Header& header,
                                                           bool escaped, ReadMode mode,
                                                           std::vector<std::string>& notes) {
    const std::string where = lineAt(record.line);
    if (record.fields.size() != header.fieldColumns.size())
        return std::vector<std::string>{where + "有 " + std::to_string(record.fields.size()) +
                                        " 个字段，表头有 " +
                                        std::to_string(header.fieldColumns.size()) + " 个。"};
    jet::Row values(wordColumnCount);
    values[0] = static_cast<std::int64_t>(record.line);
    std::vector<std::string> problems;
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
        const WordColumn column = header.fieldColumns[i];
        // A quoted field's text stands as it is; an unquoted TSV field's escapes are read.
        auto value = fieldValue(where, column, std::move(record.fields[i]),
                                escaped && !record.quoted[i], mode, notes);
        if (auto* problem = std::get_if<std::string>(&value))
            problems.push_back(std::move(*problem));
        else
            values[static_cast<std::size_t>(column)] = std::move(std::get<jet::Value>(value));
    }
    if (!problems.empty())
        return problems;
    jet::Row row;
    for (const WordColumn c : header.tableColumns)
        row.push_back(std::move(values[static_cast<std::size_t>(c)]));
    return row;
}

std::variant<WordList, RefusedList> readTable(std::string_view text, ListForm form, ReadMode mode) {
    RefusedList refused{form, {}};
    auto split = splitRecords(text, form == ListForm::Csv ? ',' : '\t');
    if (auto* problem = std::get_if<std::string>(&split)) {
        refused.problems.push_back(std::move(*problem));
        return refused;
    }
    auto& records = std::get<std::vector<Record>>(split);
    if (records.empty()) // nothing at all: an empty list
        return WordList{form, {WordColumn::Bh, WordColumn::Mc}, {}, {}};
    auto header = readHeader(records.front());
    if (auto* problems = std::get_if<std::vector<std::string>>(&header)) {
        refused.problems = std::move(*problems);
        return refused;
    }
    WordList list{form, std::get<Header>(header).tableColumns, {}, {}};
    for (std::size_t r = 1; r < records.size(); ++r) {
        auto row = recordRow(records[r], std::get<Header>(header), form == ListForm::Tsv, mode,
                             list.notes);
        if (auto* problems = std::get_if<std::vector<std::string>>(&row))
            refused.problems.insert(refused.problems.end(), problems->begin(), problems->end());
        else {
            list.rows.push_back(std::move(std::get<jet::Row>(row)));
            list.lines.push_back(records[r].line);
        }
    }
    if (!refused.problems.empty())
        return refused;
    return list;
}

} // namespace

std::variant<WordList, RefusedList> readWordList(std::string_view fileName, std::string_view text,
                                                 ReadMode mode) {
    const ListForm form = listForm(fileName, text);
    return form == ListForm::Plain ? readPlain(text, mode) : readTable(text, form, mode);
}

ListFile readListFile(std::string_view fileName, std::string_view bytes, ReadMode mode) {
    auto decoded = decodeListFile(bytes);
    if (auto* unreadable = std::get_if<UnreadableList>(&decoded))
        return {{}, false, std::move(*unreadable)};
    const ListText& text = std::get<ListText>(decoded);
    ListFile file{text.encoding, text.damagedUtf8, RefusedList{}};
    std::visit([&](auto&& read) { file.list = std::move(read); },
               readWordList(fileName, text.text, mode));
    return file;
}

std::vector<std::string> problemsOf(const ListFile& file) {
    if (const auto* unreadable = std::get_if<UnreadableList>(&file.list))
        return {unreadable->message};
    if (const auto* refused = std::get_if<RefusedList>(&file.list))
        return refused->problems;
    return {};
}

jet::TableDef tableOf(const WordList& list) {
    jet::TableDef table{std::string(wordTableName), {}, list.rows};
    for (const WordColumn c : list.columns)
        table.columns.push_back(columnDefinition(c));
    return table;
}

// ---------------------------------------------------------------------------
// Pasted rows

std::vector<Entry> pastedEntries(std::string_view text) {
    return pastedRows(text).entries;
}

PastedRows pastedRows(std::string_view text) {
    auto split = splitRecords(text, '\t', Quoting::Lenient);
    std::vector<Record> rows = std::move(std::get<std::vector<Record>>(split));
    PastedRows out;
    out.shape = Shape::bare();
    if (rows.empty())
        return out;
    std::vector<WordColumn> columns;
    bool headed = false;
    const std::vector<std::string>& first = rows.front().fields;
    auto named = [](const std::string& f) { return columnNamed(trimmedBlanks(f), true); };
    if (std::all_of(first.begin(), first.end(),
                    [&](const auto& f) { return named(f).has_value(); }) &&
        std::any_of(first.begin(), first.end(),
                    [&](const auto& f) { return named(f) == WordColumn::Mc; })) {
        for (const std::string& f : first)
            columns.push_back(*named(f));
        rows.erase(rows.begin());
        headed = true;
    } else {
        const bool numbered = std::all_of(rows.begin(), rows.end(), [](const Record& r) {
            Entry probe;
            return r.fields.size() > 1 && !trimmedBlanks(r.fields.front()).empty() &&
                   setText(probe, WordColumn::Bh, r.fields.front());
        });
        for (std::size_t c = numbered ? 0 : 1; c < wordColumnCount; ++c)
            columns.push_back(static_cast<WordColumn>(c));
    }
    // The columns named, or those a row reaches.
    std::size_t reached = headed ? columns.size() : 0;
    out.entries.reserve(rows.size());
    for (const Record& r : rows) {
        Entry e;
        for (std::size_t i = 0; i < r.fields.size() && i < columns.size(); ++i)
            setText(e, columns[i], r.fields[i]);
        reached = std::max(reached, std::min(r.fields.size(), columns.size()));
        out.entries.push_back(std::move(e));
    }
    for (std::size_t i = 0; i < reached; ++i)
        out.shape.setHas(columns[i], true);
    return out;
}

FileList fileList(const WordList& list) {
    FileList file;
    file.shape = Shape::bare();
    for (const WordColumn c : list.columns)
        file.shape.setHas(c, true);
    file.entries.reserve(list.rows.size());
    for (const jet::Row& row : list.rows) {
        Entry& e = file.entries.emplace_back();
        for (std::size_t i = 0; i < row.size() && i < list.columns.size(); ++i) {
            if (jet::isNull(row[i]))
                continue;
            if (const auto* n = std::get_if<std::int64_t>(&row[i]);
                n && list.columns[i] == WordColumn::Bh)
                e.bh = *n;
            else
                setText(e, list.columns[i], jet::valueText(row[i]));
        }
    }
    file.lines = list.lines;
    return file;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// A list as printed, made to read back as written: a first line that a reader
// would take for a header line, or for a byte order mark, has its first
// character written as \xHH escapes.
std::string readableFirstLine(std::string text) {
    const bool misread = text.starts_with(utf8Bom) ||
                         listForm("list.tsv", text) != ListForm::Plain ||
                         listForm("list", text) != ListForm::Plain;
    if (!misread)
        return text;
    std::size_t end = 0;
    if (!sys::utf8::next(text, end))
        end = 1;
    std::string escaped;
    for (std::size_t i = 0; i < end; ++i)
        appendHexEscape(escaped, static_cast<unsigned char>(text[i]));
    return escaped + text.substr(end);
}

char delimiterOf(ListForm form) {
    return form == ListForm::Csv ? ',' : '\t';
}

// The header line and records of a table: one record a row, each row's fields
// given by `field(row, column)`.
template <typename Rows, typename Field>
std::string writeTable(const Rows& rows, const std::vector<WordColumn>& columns, ListForm form,
                       Field field) {
    const char delimiter = delimiterOf(form);
    std::string out;
    for (std::size_t i = 0; i < columns.size(); ++i)
        (out += i ? std::string(1, delimiter) : std::string()) += spec(columns[i]).name;
    out += '\n';
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i)
                out += delimiter;
            out += tableField(field(row, columns[i]), delimiter);
        }
        out += '\n';
    }
    return out;
}

} // namespace

std::string tableText(const std::vector<Entry>& entries, const Shape& shape, ListForm form) {
    return writeTable(entries, shape.columns(), form,
                      [](const Entry& e, WordColumn c) { return e.text(c); });
}

std::string tableText(const StoredList& list, ListForm form) {
    std::vector<WordColumn> columns{WordColumn::Bh, WordColumn::Mc};
    if (list.hasCategory)
        columns.push_back(WordColumn::Lb);
    if (list.hasReason)
        columns.push_back(WordColumn::Sm);
    if (list.hasSuggestion)
        columns.push_back(WordColumn::Jy);
    if (list.hasAllowed)
        columns.push_back(WordColumn::Lw);
    return writeTable(list.words, columns, form, [](const StoredWord& w, WordColumn c) {
        switch (c) {
        case WordColumn::Bh:
            return w.key;
        case WordColumn::Mc:
            return w.text.value_or("");
        case WordColumn::Lb:
            return w.category.value_or("");
        case WordColumn::Sm:
            return w.reason.value_or("");
        case WordColumn::Jy:
            return w.suggestion.value_or("");
        default:
            return w.allowed.value_or("");
        }
    });
}

std::string plainListText(const StoredList& list) {
    std::string out;
    for (const StoredWord& word : list.words) {
        if (!isCheckedWord(word))
            continue; // the plain list shows the words the check looks for
        std::string field = lineEscaped(*word.text);
        // A word of spaces alone would be a blank line, which a list skips.
        if (field.find_first_not_of(' ') == std::string::npos)
            field.replace(0, 1, "\\x20");
        out += field + "\n";
    }
    return readableFirstLine(std::move(out));
}

} // namespace quillora::list
