#include "tools/words_tool.h"

#include "check/settings.h"
#include "check/wordstore.h"
#include "jet/error.h"
#include "jet/isolated.h"
#include "jet/order.h"
#include "jet/writer.h"
#include "tools/escape.h"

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
    "  quillora-words list [数据库文件] [--tsv] [--password-stdin]\n"
    "      按 bh 顺序列出词库中的词，每行一个；--tsv 同时输出编号。\n"
    "      不给文件时读取程序目录下的 system/check.mdb。\n"
    "  quillora-words dump 数据库文件 表名 [--order-by 列名] [--password-stdin]\n"
    "      以制表符分隔的形式输出任意一张表（第一行为列名，NULL 为空）。\n"
    "      列名不区分大小写。\n"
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
    ParsedList list = parseList(content);
    if (!list.problems.empty()) {
        for (const std::string& p : list.problems)
            err << "词表" << inQuotes(listPath) << p << "\n";
        err << "词表中有 " << list.problems.size() << " 行不能使用，没有写入数据库。\n";
        return exitError;
    }
    jet::TableDef table{
        "wjck", {{"bh", jet::ColumnType::Long}, {"mc", jet::ColumnType::Text, wordLength}}, {}};
    table.rows = std::move(list.rows);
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
    std::string buffer;
    for (const check::StoredWord& word : store.loadStored().words) {
        if (a.tsv) {
            buffer += lineEscaped(word.key) + "\t" + lineEscaped(word.text.value_or("")) + "\n";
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
