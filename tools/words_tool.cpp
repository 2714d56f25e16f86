#include "tools/words_tool.h"

#include "check/settings.h"
#include "check/wordstore.h"
#include "jet/error.h"
#include "jet/isolated.h"
#include "jet/order.h"
#include "jet/writer.h"
#include "tools/escape.h"
#include "tools/lint_command.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <optional>
#include <ostream>

namespace quillora::tools {

namespace {

constexpr const char* usageText =
    "用法：\n"
    "  quillora-words build 词表文件 -o 数据库文件 [--password-stdin]\n"
    "      由 UTF-8 词表生成词库（表 wjck：bh 长整型，mc 文本(255)）。\n"
    "      每行一个词，或“编号<TAB>词”；空行跳过；没有编号的词以行号为编号。\n"
    "      带表头的词表（.csv、.tsv 文件，或第一行是以制表符或逗号分隔的列名且含 mc）\n"
    "      按列名读取：mc 词（必需），bh 编号，lb 类别（文本(255)），sm 说明、jy 建议用语\n"
    "      （备注）；CSV 按电子表格导出的格式（引号、字段内的逗号和换行），空字段为 NULL。\n"
    "  quillora-words list [数据库文件] [--tsv] [--password-stdin]\n"
    "      按 bh 顺序列出词库中的词，每行一个；--tsv 同时输出编号，\n"
    "      词库有 lb、sm、jy 列时还输出这些列，第一行为列名。\n"
    "      不给文件时读取程序目录下的 system/check.mdb。\n"
    "  quillora-words dump 数据库文件 表名 [--order-by 列名] [--password-stdin]\n"
    "      以制表符分隔的形式输出任意一张表（第一行为列名，NULL 为空）。\n"
    "      列名不区分大小写。\n"
    "  quillora-words lint 数据库文件或词表文件 [--format json] [--password-stdin]\n"
    "      检查词库本身：空词、重复、同词异形、空白和看不见的字符、编号重复或缺少、\n"
    "      类别写法不一、没有说明、单字词、超长，以及包含在更长词中的词（提示）。\n"
    "      每行一条，带行号；--format json 输出 JSON Lines。有错误时退出码为 1。\n"
    "  quillora-words set-password [--settings 设置文件]\n"
    "      把从标准输入读到的密码（一行）原样写入设置文件的 [database] 节\n"
    "      DatabasePassword=；默认写入程序目录下的 quillora.ini，文件的其余内容保留。\n"
    "\n"
    "list 和 dump 输出中的控制字符写作 \\t \\n \\r \\xHH，反斜杠写作 \\\\。\n"
    "\n"
    "数据库密码取自设置 DatabasePassword（非空的环境变量 QUILLORA_DATABASE_PASSWORD，\n"
    "否则程序目录下 quillora.ini 的 [database] 节），或用 --password-stdin 从标准输入\n"
    "的第一行读取；不接受命令行中的密码。\n"
    "\n"
    "退出码：0 成功，1 出错，2 用法错误。\n";

constexpr int wordLength = 255;
// A password on standard input is one short line; more than this is not one.
constexpr std::size_t passwordInputLimit = 4096;

using jet::inQuotes;

// The command line after the command name: positional arguments and options.
struct Arguments {
    std::vector<std::string> positional;
    std::optional<std::string> output;
    std::optional<std::string> orderBy;
    std::optional<std::string> settings;
    bool tsv = false;
    bool passwordStdin = false;
};

Arguments parse(const std::vector<std::string>& args, const std::string& command) {
    Arguments a;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](const char* option) {
            if (i + 1 >= args.size())
                throw UsageError{std::string("选项 ") + option + " 后面缺少参数。"};
            return args[++i];
        };
        refusePasswordArgument(arg);
        if (arg == passwordStdinOption) {
            a.passwordStdin = true;
        } else if (command == "build" && (arg == "-o" || arg == "--output")) {
            a.output = value("-o");
        } else if (command == "list" && arg == "--tsv") {
            a.tsv = true;
        } else if (command == "dump" && arg == "--order-by") {
            a.orderBy = value("--order-by");
        } else if (command == "set-password" && arg == "--settings") {
            a.settings = value("--settings");
        } else if (arg.size() > 1 && arg[0] == '-') {
            // Only the name: what follows "=" might be a secret typed in the wrong place.
            throw UsageError{"未知的选项 " + shownArgument(arg.substr(0, arg.find('='))) + "。"};
        } else {
            a.positional.push_back(arg);
        }
    }
    return a;
}

check::PasswordSetting password(const Arguments& a, std::istream& in,
                                const WordsToolContext& context) {
    return passwordSource(a.passwordStdin, in, context.programDir)();
}

// ---------------------------------------------------------------------------
// build

struct ParsedList {
    std::vector<jet::Row> rows;
    std::vector<std::string> problems; // one sentence per refused line
};

std::optional<std::int64_t> parseNumber(std::string_view s) {
    std::int64_t n = 0;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (first != last && *first == '+')
        ++first;
    const auto r = std::from_chars(first, last, n);
    if (first == last || r.ec != std::errc() || r.ptr != last || n < INT32_MIN || n > INT32_MAX)
        return std::nullopt;
    return n;
}

ParsedList parseList(const std::string& content) {
    ParsedList list;
    std::string_view rest(content);
    if (rest.starts_with("\xEF\xBB\xBF"))
        rest.remove_prefix(3);
    for (std::size_t lineNumber = 1; !rest.empty(); ++lineNumber) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        const std::string where = "第 " + std::to_string(lineNumber) + " 行";
        std::int64_t bh = static_cast<std::int64_t>(lineNumber);
        std::string_view word = line;
        if (const std::size_t tab = line.find('\t'); tab != std::string_view::npos) {
            const std::string_view number = line.substr(0, tab);
            word = line.substr(tab + 1);
            const auto n = parseNumber(number);
            if (!n) {
                list.problems.push_back(where + "的编号" + inQuotes(std::string(number)) +
                                        "不是 -2147483648 到 2147483647 之间的整数。");
                continue;
            }
            if (word.empty()) {
                list.problems.push_back(where + "的编号后面没有词。");
                continue;
            }
            bh = *n;
        }
        if (const auto problem = jet::textProblem(word, wordLength)) {
            list.problems.push_back(where + "的词" + *problem + "。");
            continue;
        }
        list.rows.push_back({bh, std::string(word)});
    }
    return list;
}

// A word list with a header line: TSV, or CSV as spreadsheets export it.
//
// The header names the columns (ASCII case ignored, as Jet matches names): mc,
// the word, is required; bh, lb, sm and jy are optional. Records are read as
// RFC 4180 has them, with the tab for the comma in TSV: a field that begins
// with a double quote runs to the closing quote and may hold the delimiter, line
// breaks and doubled quotes (""); a quote inside an unquoted field is an ordinary
// character. Records end in LF or CR LF; a record whose fields are all empty is
// skipped.

enum class ListForm { Plain, Tsv, Csv };

struct ListColumn {
    std::string_view name;
    jet::ColumnType type;
    std::size_t maxLength; // Text: UTF-16 code units; Memo: no limit of ours
    const char* what;      // as messages name the field
};

// The columns a list may name, in the order the table holds them. sm and jy are
// memos: an explanation or a suggested wording can run past 255 characters.
constexpr ListColumn listColumns[] = {
    {"bh", jet::ColumnType::Long, 0, "编号"},
    {"mc", jet::ColumnType::Text, wordLength, "词"},
    {"lb", jet::ColumnType::Text, 255, "类别（lb）"},
    {"sm", jet::ColumnType::Memo, SIZE_MAX, "说明（sm）"},
    {"jy", jet::ColumnType::Memo, SIZE_MAX, "建议用语（jy）"},
};
constexpr std::size_t columnBh = 0, columnMc = 1;
constexpr std::size_t listColumnCount = std::size(listColumns);

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Which form a list is in. A .csv or .tsv file has a header line. Otherwise the
// list has one when its first line, split at tabs (or else at commas), holds only
// names of ASCII letters, one of them mc: no word list begins like that. Any
// other file is a plain list, one word or "bh<TAB>word" per line.
ListForm listForm(const std::string& path, std::string_view content) {
    const std::string lowered = lowerAscii(path);
    if (lowered.ends_with(".csv"))
        return ListForm::Csv;
    if (lowered.ends_with(".tsv"))
        return ListForm::Tsv;
    std::string_view first = content.substr(0, content.find('\n'));
    if (first.ends_with('\r'))
        first.remove_suffix(1);
    for (const char delimiter : {'\t', ','}) {
        if (first.find(delimiter) == std::string_view::npos)
            continue;
        bool names = true, mc = false;
        for (std::string_view rest = first; names;) {
            const std::size_t end = rest.find(delimiter);
            const std::string_view field = rest.substr(0, end);
            names = !field.empty() && std::all_of(field.begin(), field.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            });
            mc = mc || lowerAscii(field) == "mc";
            if (end == std::string_view::npos)
                break;
            rest.remove_prefix(end + 1);
        }
        if (names && mc)
            return delimiter == '\t' ? ListForm::Tsv : ListForm::Csv;
    }
    return ListForm::Plain;
}

// One record of a delimited list: its fields and the line it starts on (1-based).
struct Record {
    std::vector<std::string> fields;
    std::size_t line = 0;
};

// Splits `text` (without its BOM) into records. Returns false with a sentence in
// `problem` for a quoted field that is not closed or is followed by more text.
bool splitRecords(std::string_view text, char delimiter, std::vector<Record>& records,
                  std::string& problem) {
    std::size_t at = 0, line = 1;
    while (at < text.size()) {
        Record record;
        record.line = line;
        for (;;) { // one field
            std::string field;
            bool lineEnd = false;
            if (at < text.size() && text[at] == '"') {
                const std::size_t fieldLine = line;
                ++at;
                for (;;) {
                    if (at == text.size()) {
                        problem =
                            "第 " + std::to_string(fieldLine) + " 行开始的带引号字段没有结束的引号";
                        return false;
                    }
                    const char c = text[at++];
                    if (c == '"') {
                        if (at < text.size() && text[at] == '"') {
                            field += '"';
                            ++at;
                            continue;
                        }
                        break;
                    }
                    if (c == '\n')
                        ++line;
                    field += c;
                }
                if (at < text.size() && text[at] == '\r' && at + 1 < text.size() &&
                    text[at + 1] == '\n')
                    ++at;
                if (at < text.size() && text[at] != delimiter && text[at] != '\n') {
                    problem = "第 " + std::to_string(line) +
                              " 行：带引号的字段在结束的引号后面还有内容（字段中的引号应写成两个引"
                              "号 \"\"）";
                    return false;
                }
            } else {
                const std::size_t end = text.find_first_of(std::string{delimiter, '\n'}, at);
                field =
                    text.substr(at, end == std::string_view::npos ? text.size() - at : end - at);
                at = end == std::string_view::npos ? text.size() : end;
                if (field.ends_with('\r') && (at == text.size() || text[at] == '\n'))
                    field.pop_back();
            }
            record.fields.push_back(std::move(field));
            if (at == text.size()) {
                lineEnd = true;
            } else if (text[at] == '\n') {
                ++at;
                ++line;
                lineEnd = true;
            } else {
                ++at; // the delimiter
            }
            if (lineEnd)
                break;
        }
        if (std::any_of(record.fields.begin(), record.fields.end(),
                        [](const std::string& f) { return !f.empty(); }))
            records.push_back(std::move(record));
    }
    return true;
}

// The table a list with a header line describes, or the reasons it cannot be written.
struct ParsedTable {
    std::vector<std::size_t> columns; // indexes into listColumns, in table order
    std::vector<jet::Row> rows;
    std::vector<std::string> problems;
};

ParsedTable parseTable(std::string_view content, char delimiter) {
    ParsedTable table;
    std::vector<Record> records;
    std::string problem;
    if (!splitRecords(content, delimiter, records, problem)) {
        table.problems.push_back(problem + "。");
        return table;
    }
    if (records.empty()) {
        table.problems.push_back("没有表头行（应有列名，如 bh、mc、lb、sm、jy）。");
        return table;
    }
    // The header: which list column each field holds.
    const Record& header = records.front();
    const std::string where = "第 " + std::to_string(header.line) + " 行的表头";
    std::vector<std::size_t> fieldColumn;
    bool seen[listColumnCount] = {};
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        const std::string name = lowerAscii(header.fields[i]);
        std::size_t c = 0;
        while (c < listColumnCount && listColumns[c].name != name)
            ++c;
        if (c == listColumnCount) {
            table.problems.push_back(where + "中第 " + std::to_string(i + 1) + " 列" +
                                     inQuotes(header.fields[i]) +
                                     "不是可用的列名（可用：bh、mc、lb、sm、jy）。");
            continue;
        }
        if (seen[c]) {
            table.problems.push_back(where + "中列" + inQuotes(header.fields[i]) +
                                     "出现了不止一次。");
            continue;
        }
        seen[c] = true;
        fieldColumn.push_back(c);
    }
    if (!seen[columnMc])
        table.problems.push_back(where + "中没有 mc 列（词）。");
    if (!table.problems.empty())
        return table;
    table.columns.push_back(columnBh); // written even when the list has no numbers
    for (std::size_t c = columnMc; c < listColumnCount; ++c)
        if (c == columnMc || seen[c])
            table.columns.push_back(c);

    for (std::size_t r = 1; r < records.size(); ++r) {
        const Record& record = records[r];
        const std::string at = "第 " + std::to_string(record.line) + " 行";
        if (record.fields.size() != header.fields.size()) {
            table.problems.push_back(at + "有 " + std::to_string(record.fields.size()) +
                                     " 个字段，表头有 " + std::to_string(header.fields.size()) +
                                     " 个。");
            continue;
        }
        // The values in listColumns order; monostate for an empty optional field.
        jet::Row values(listColumnCount);
        values[columnBh] = static_cast<std::int64_t>(record.line);
        bool refused = false;
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            const std::size_t c = fieldColumn[i];
            const std::string& field = record.fields[i];
            const ListColumn& column = listColumns[c];
            if (c == columnBh) {
                const auto n = parseNumber(field);
                if (!n) {
                    table.problems.push_back(at + "的编号" + inQuotes(field) +
                                             "不是 -2147483648 到 2147483647 之间的整数。");
                    refused = true;
                    continue;
                }
                values[c] = *n;
            } else if (field.empty()) {
                if (c == columnMc) {
                    table.problems.push_back(at + "没有词（mc 为空）。");
                    refused = true;
                }
            } else if (const auto p = jet::textProblem(field, column.maxLength)) {
                table.problems.push_back(at + "的" + column.what + *p + "。");
                refused = true;
            } else {
                values[c] = field;
            }
        }
        if (refused)
            continue;
        jet::Row row;
        for (const std::size_t c : table.columns)
            row.push_back(std::move(values[c]));
        table.rows.push_back(std::move(row));
    }
    return table;
}

int build(const Arguments& a, std::istream& in, std::ostream& out, std::ostream& err,
          const WordsToolContext& context) {
    if (a.positional.size() != 1 || !a.output)
        throw UsageError{"build 需要一个词表文件和 -o 数据库文件。"};
    const std::string& listPath = a.positional[0];
    std::error_code ec;
    const bool directory = std::filesystem::is_directory(listPath, ec);
    std::ifstream file(listPath, std::ios::binary);
    if (directory || !file) {
        err << "无法读取词表文件" << inQuotes(listPath) << "。\n";
        return exitError;
    }
    const std::string content{std::istreambuf_iterator<char>(file),
                              std::istreambuf_iterator<char>()};
    ListFile parsed = parseListFile(listPath, content);
    jet::TableDef& table = parsed.table;
    const std::vector<std::string>& problems = parsed.problems;
    if (!problems.empty()) {
        for (const std::string& p : problems)
            err << "词表" << inQuotes(listPath) << p << "\n";
        err << "词表中有 " << problems.size() << (parsed.plain ? " 行不能使用" : " 处不能使用")
            << "，没有写入数据库。\n";
        return exitError;
    }
    const std::size_t count = table.rows.size();
    // Through a symbolic link to the file it names: the link stays a link.
    jet::writeDatabase(writeTarget(*a.output), {table}, password(a, in, context).value);
    out << "已把 " << count << " 个词写入" << inQuotes(*a.output) << "。\n";
    return exitOk;
}

// ---------------------------------------------------------------------------
// list and dump

int list(const Arguments& a, std::istream& in, std::ostream& out, const WordsToolContext& context) {
    if (a.positional.size() > 1)
        throw UsageError{"list 最多接受一个数据库文件。"};
    const std::string path =
        a.positional.empty() ? check::wordDatabasePath(context.programDir) : a.positional[0];
    // The check's own reading of the list: the same query, the same rows.
    const check::WordStore store(path, passwordSource(a.passwordStdin, in, context.programDir),
                                 jet::IsolatedReader(context.readerHelper));
    const check::StoredList stored = store.loadStored();
    // With any of the optional columns, a header line names the columns shown, so
    // that the output is itself a list build reads.
    const bool header = stored.hasCategory || stored.hasReason || stored.hasSuggestion;
    std::string buffer;
    if (a.tsv && header)
        buffer += std::string("bh\tmc") + (stored.hasCategory ? "\tlb" : "") +
                  (stored.hasReason ? "\tsm" : "") + (stored.hasSuggestion ? "\tjy" : "") + "\n";
    auto field = [&](bool present, const std::optional<std::string>& value) {
        if (present)
            buffer += "\t" + lineEscaped(value.value_or(""));
    };
    for (const check::StoredWord& word : stored.words) {
        if (a.tsv) {
            buffer += lineEscaped(word.key) + "\t" + lineEscaped(word.text.value_or(""));
            field(stored.hasCategory, word.category);
            field(stored.hasReason, word.reason);
            field(stored.hasSuggestion, word.suggestion);
            buffer += "\n";
        } else if (check::isCheckedWord(word)) {
            // The plain list shows the words the check looks for.
            buffer += lineEscaped(*word.text) + "\n";
        }
    }
    out << buffer;
    return exitOk;
}

// Jet compares names without regard to ASCII case, and so does the reader.
bool sameName(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

int dump(const Arguments& a, std::istream& in, std::ostream& out, std::ostream& err,
         const WordsToolContext& context) {
    if (a.positional.size() != 2)
        throw UsageError{"dump 需要一个数据库文件和一个表名。"};
    const std::string& path = a.positional[0];
    const std::string& table = a.positional[1];
    const jet::IsolatedReader reader(context.readerHelper);
    const check::PasswordSetting setting = password(a, in, context);
    jet::OpenOptions options;
    options.password = setting.value;
    jet::ResultSet result;
    try {
        result = reader.readTable(path, table, {}, options);
    } catch (const jet::Error& e) {
        if (e.code() != jet::ErrorCode::WrongPassword)
            throw;
        throw check::explainedPasswordError(e, path, setting);
    }
    if (a.orderBy) {
        // An exact match first: a damaged file may hold names that differ only in case.
        const auto& columns = result.columns;
        auto column = static_cast<std::size_t>(
            std::find(columns.begin(), columns.end(), *a.orderBy) - columns.begin());
        if (column == columns.size())
            column = static_cast<std::size_t>(
                std::find_if(columns.begin(), columns.end(),
                             [&](const std::string& c) { return sameName(c, *a.orderBy); }) -
                columns.begin());
        if (column == result.columns.size()) {
            err << "表" << inQuotes(table) << "中没有列" << inQuotes(*a.orderBy) << "。\n";
            return exitError;
        }
        jet::orderBy(result, column);
    }
    std::string buffer;
    for (std::size_t i = 0; i < result.columns.size(); ++i)
        buffer += (i ? "\t" : "") + lineEscaped(result.columns[i]);
    buffer += "\n";
    for (const jet::Row& row : result.rows) {
        for (std::size_t i = 0; i < row.size(); ++i)
            buffer += (i ? "\t" : "") + lineEscaped(jet::valueText(row[i]));
        buffer += "\n";
    }
    out << buffer;
    return exitOk;
}

// ---------------------------------------------------------------------------
// set-password

int setPassword(const Arguments& a, std::istream& in, std::ostream& out, std::ostream& err,
                const WordsToolContext& context) {
    if (!a.positional.empty())
        throw UsageError{"set-password 不接受参数：密码从标准输入读取。"};
    const std::string named =
        a.settings ? *a.settings : check::settingsFilePath(context.programDir);
    // Standard input up to its end; one line ending at the end belongs to the input, not the
    // password.
    std::string password(passwordInputLimit + 1, '\0');
    in.read(password.data(), static_cast<std::streamsize>(password.size()));
    password.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) {
        err << "无法读取标准输入。\n";
        return exitError;
    }
    if (password.size() > passwordInputLimit) {
        err << "标准输入太长，不是一个密码：没有写入设置文件。\n";
        return exitError;
    }
    if (password.ends_with('\n'))
        password.pop_back();
    if (password.ends_with('\r'))
        password.pop_back();
    if (const auto problem = check::passwordProblem(password)) {
        err << *problem << "没有写入设置文件。\n";
        return exitError;
    }
    // Through a symbolic link to the file it names: the link stays a link.
    check::storePassword(writeTarget(named), password);
    out << "已把密码写入设置文件" << inQuotes(named) << "。\n";
    return exitOk;
}

} // namespace

ListFile parseListFile(const std::string& path, const std::string& content) {
    std::string_view text(content);
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    const ListForm form = listForm(path, text);
    ListFile result;
    result.plain = form == ListForm::Plain;
    jet::TableDef& table = result.table;
    std::vector<std::string>& problems = result.problems;
    if (form == ListForm::Plain) {
        ParsedList list = parseList(content);
        table.columns = {{"bh", jet::ColumnType::Long}, {"mc", jet::ColumnType::Text, wordLength}};
        table.rows = std::move(list.rows);
        problems = std::move(list.problems);
    } else {
        ParsedTable parsed = parseTable(text, form == ListForm::Csv ? ',' : '\t');
        for (const std::size_t c : parsed.columns)
            table.columns.push_back({std::string(listColumns[c].name), listColumns[c].type,
                                     listColumns[c].type == jet::ColumnType::Text
                                         ? static_cast<int>(listColumns[c].maxLength)
                                         : 255});
        table.rows = std::move(parsed.rows);
        problems = std::move(parsed.problems);
    }
    return result;
}

int runWordsTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err, const WordsToolContext& context) {
    return guardedRun(err, exitError, [&] {
        try {
            if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
                out << usageText;
                return exitOk;
            }
            if (args.empty())
                throw UsageError{"缺少命令。"};
            const std::string& command = args[0];
            if (command == "lint")
                return runLint(args, in, out, err, context);
            if (command != "build" && command != "list" && command != "dump" &&
                command != "set-password")
                throw UsageError{"未知的命令 " + shownArgument(command) + "。"};
            const Arguments a = parse(args, command);
            if (command == "build")
                return build(a, in, out, err, context);
            if (command == "list")
                return list(a, in, out, context);
            if (command == "set-password")
                return setPassword(a, in, out, err, context);
            return dump(a, in, out, err, context);
        } catch (const UsageError& e) {
            err << e.message << "\n\n" << usageText;
            return exitUsage;
        }
    });
}

} // namespace quillora::tools
