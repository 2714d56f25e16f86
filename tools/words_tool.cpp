#include "tools/words_tool.h"

#include "check/settings.h"
#include "jet/error.h"
#include "jet/isolated.h"
#include "jet/order.h"
#include "jet/writer.h"
#include "tools/escape.h"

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
    "\n"
    "数据库密码取自设置 DatabasePassword（环境变量 QUILLORA_DATABASE_PASSWORD，\n"
    "否则程序目录下 quillora.ini 的 [database] 节），或用 --password-stdin 从标准输入\n"
    "的第一行读取；不接受命令行中的密码。\n"
    "\n"
    "退出码：0 成功，1 出错，2 用法错误。\n";

const char* wordQuery = "SELECT bh,mc from wjck order by bh";
constexpr int wordLength = 255;

using jet::inQuotes;

struct UsageError {
    std::string message;
};

// The command line after the command name: positional arguments and options.
struct Arguments {
    std::vector<std::string> positional;
    std::optional<std::string> output;
    std::optional<std::string> orderBy;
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
        if (arg == "--password-stdin") {
            a.passwordStdin = true;
        } else if (arg.starts_with("--password")) {
            throw UsageError{
                "不接受命令行中的密码：请用设置 DatabasePassword 或 --password-stdin。"};
        } else if (command == "build" && (arg == "-o" || arg == "--output")) {
            a.output = value("-o");
        } else if (command == "list" && arg == "--tsv") {
            a.tsv = true;
        } else if (command == "dump" && arg == "--order-by") {
            a.orderBy = value("--order-by");
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError{"未知的选项 " + arg + "。"};
        } else {
            a.positional.push_back(arg);
        }
    }
    return a;
}

std::string password(const Arguments& a, std::istream& in, const WordsToolContext& context) {
    if (!a.passwordStdin)
        return check::databasePassword(context.programDir);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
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
    jet::writeDatabase(*a.output, {table}, password(a, in, context));
    out << "已把 " << count << " 个词写入" << inQuotes(*a.output) << "。\n";
    return exitOk;
}

// ---------------------------------------------------------------------------
// list and dump

jet::OpenOptions openOptions(const Arguments& a, std::istream& in,
                             const WordsToolContext& context) {
    jet::OpenOptions options;
    options.password = password(a, in, context);
    return options;
}

int list(const Arguments& a, std::istream& in, std::ostream& out, const WordsToolContext& context) {
    if (a.positional.size() > 1)
        throw UsageError{"list 最多接受一个数据库文件。"};
    const std::string path =
        a.positional.empty() ? check::wordDatabasePath(context.programDir) : a.positional[0];
    const jet::IsolatedReader reader(context.readerHelper);
    const jet::ResultSet result = reader.runQuery(path, wordQuery, openOptions(a, in, context));
    std::string buffer;
    for (const jet::Row& row : result.rows) {
        const std::string word = row.size() > 1 ? jet::valueText(row[1]) : std::string();
        if (a.tsv) {
            buffer += jet::valueText(row[0]) + "\t" + word + "\n";
        } else if (!word.empty()) {
            // The check skips NULL and empty words; so does the plain list.
            buffer += word + "\n";
        }
    }
    out << buffer;
    return exitOk;
}

int dump(const Arguments& a, std::istream& in, std::ostream& out, std::ostream& err,
         const WordsToolContext& context) {
    if (a.positional.size() != 2)
        throw UsageError{"dump 需要一个数据库文件和一个表名。"};
    const std::string& path = a.positional[0];
    const std::string& table = a.positional[1];
    const jet::IsolatedReader reader(context.readerHelper);
    jet::ResultSet result = reader.readTable(path, table, {}, openOptions(a, in, context));
    if (a.orderBy) {
        std::size_t column = result.columns.size();
        for (std::size_t i = 0; i < result.columns.size(); ++i) {
            if (result.columns[i] == *a.orderBy)
                column = i;
        }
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

} // namespace

int runWordsTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err, const WordsToolContext& context) {
    try {
        if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
            out << usageText;
            return exitOk;
        }
        if (args.empty())
            throw UsageError{"缺少命令。"};
        const std::string& command = args[0];
        if (command != "build" && command != "list" && command != "dump")
            throw UsageError{"未知的命令 " + command + "。"};
        const Arguments a = parse(args, command);
        if (command == "build")
            return build(a, in, out, err, context);
        if (command == "list")
            return list(a, in, out, context);
        return dump(a, in, out, err, context);
    } catch (const UsageError& e) {
        err << e.message << "\n\n" << usageText;
        return exitUsage;
    } catch (const jet::Error& e) {
        err << e.what() << "\n";
        return exitError;
    }
}

} // namespace quillora::tools
