/*
 * Turns a command line into one operation on a word database and an exit code. runWordsTool wraps
 * runCommand, which answers help and lint itself and otherwise lets parse sort the words into an
 * Arguments value for the chosen handler. Handlers check their positional arguments before they
 * touch a file or standard input. Wrong usage is thrown as UsageError and caught in one place,
 * while a refused list or password is written to the error stream and returned as Error. Nothing
 * is kept between calls: streams, program folder and helper path come in as parameters.
 */
#include "tools/words_tool.h"

#include "check/listformat.h"
#include "check/settings.h"
#include "check/wordstore.h"
#include "jet/error.h"
#include "jet/isolated.h"
#include "jet/order.h"
#include "jet/writer.h"
#include "tools/escape.h"
#include "tools/lint_command.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <optional>
#include <ostream>
#include <variant>

namespace quillora::tools {

namespace {

// The option names here are repeated by hand in parse, so a new option has to be added in both
// places.
constexpr const char* usageText =
    "用法：\n"
    "  quillora-words build 词表文件 -o 数据库文件 [--allow-empty] [--password-stdin]\n"
    "      由词表生成词库（表 wjck：bh 长整型，mc 文本(255)）。\n"
    "      每行一个词，或“编号<TAB>词”；空行跳过；没有编号的词以行号为编号。\n"
    "      带表头的词表（.csv 文件，或第一个非空行全是以制表符或逗号分隔的列名）\n"
    "      按列名读取：mc 词（必需），bh 编号，lb 类别（文本(255)），sm 说明、jy 建议用语\n"
    "      （备注）；CSV 按电子表格导出的格式（引号、字段内的逗号和换行），空字段为 NULL。\n"
    "      词表可以是 UTF-8（可带 BOM）、带 BOM 的 UTF-16 或 GB18030（GBK），行尾 LF、CR LF 或 "
    "CR。\n"
    "      没有词的词表会生成空词库，只在加上 --allow-empty 时写入。\n"
    "  quillora-words list [数据库文件] [--tsv] [--password-stdin]\n"
    "      按 bh 顺序列出词库中的词，每行一个；--tsv 同时输出编号，\n"
    "      词库有 lb、sm、jy 列时还输出这些列，第一行为列名。\n"
    "      不给文件时读取程序文件夹下的 system/check.mdb。\n"
    "  quillora-words dump 数据库文件 表名 [--order-by 列名] [--password-stdin]\n"
    "      以制表符分隔的形式输出任意一张表（第一行为列名，NULL 为空）。\n"
    "      列名不区分大小写。\n"
    "  quillora-words lint 数据库文件或词表文件 [--format json] [--password-stdin]\n"
    "      检查词库本身：空词、重复、同词异形、空白和看不见的字符、编号重复或缺少、\n"
    "      类别写法不一、没有说明、单字词、超长，以及包含在更长词中的词（提示）。\n"
    "      每行一条，带行号；--format json 输出 JSON Lines。有错误时退出码为 1。\n"
    "  quillora-words set-password [--settings 设置文件]\n"
    "      把从标准输入读到的密码（一行，不能为空）原样写入设置文件的 [database] 节\n"
    "      DatabasePassword=；默认写入程序文件夹下的 quillora.ini，文件的其余内容保留。\n"
    "\n"
    "list 和 dump 输出中的控制字符写作 \\t \\n \\r \\xHH，反斜杠写作 \\\\；带表头的\n"
    "list --tsv 输出中字段开头的双引号写作 \\\"。build 读取普通词表和 TSV 时按同样的转义还原，\n"
    "所以 list 的输出（另存为 .csv 以外的文件）能原样生成同一个词库。\n"
    "\n"
    "数据库密码取自设置 DatabasePassword（非空的环境变量 QUILLORA_DATABASE_PASSWORD，\n"
    "否则程序文件夹下 quillora.ini 的 [database] 节），或用 --password-stdin 从标准输入\n"
    "的第一行读取；不接受命令行中的密码。\n"
    "\n"
    "退出码：0 成功，1 出错，2 用法错误。\n";

// A password on standard input is one short line; more than this is not one.
constexpr std::size_t passwordInputLimit = 4096;

using sys::inQuotes;

// The command line after the command name: positional arguments and options.
struct Arguments {
    // File and table names in the order given; each handler checks how many it got.
    std::vector<std::string> positional;
    // Unset means that no -o was given, which build refuses.
    std::optional<std::string> output;
    // Unset leaves the rows in the order the reader returned them.
    std::optional<std::string> orderBy;
    std::optional<std::string> settings;
    bool tsv = false;
    bool allowEmpty = false;
    bool passwordStdin = false;
};

// Starts at index 1 because index 0 is the command name. An option is recognised only together
// with its command, so `--tsv` after `dump` falls through to the unknown-option error. When an
// option is repeated, its last value wins.
Arguments parse(const std::vector<std::string>& args, const std::string& command) {
    Arguments a;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next word whatever it looks like and moves `i` past it, so that the loop does
        // not read it again as a positional argument. In `build a.txt -o b.mdb`, `i` goes from 2
        // to 3 and positional holds only a.txt.
        auto value = [&](const char* option) {
            if (i + 1 >= args.size())
                throw UsageError{std::string("选项 ") + option + " 后面缺少参数。"};
            return args[++i];
        };
        // Stands before the option tests so that positional words pass through it too.
        refusePasswordArgument(arg);
        if (arg == passwordStdinOption) {
            a.passwordStdin = true;
        } else if (command == "build" && (arg == "-o" || arg == "--output")) {
            a.output = value("-o");
        } else if (command == "build" && arg == "--allow-empty") {
            a.allowEmpty = true;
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
            // A lone `-` also lands here, because the test above asks for more than one character.
            a.positional.push_back(arg);
        }
    }
    return a;
}

// Calls the source at once, whereas list hands the uncalled source to the store. With
// --password-stdin a call takes its line from `in`, so a command must ask only once.
check::PasswordSetting password(const Arguments& a, std::istream& in,
                                const WordsToolContext& context) {
    return passwordSource(a.passwordStdin, in, context.programDir)();
}

// ---------------------------------------------------------------------------
// build

// The bytes of the list file, or std::nullopt when it cannot be read.
std::optional<std::string> listFileBytes(const std::string& path) {
    std::error_code ec;
    // Opening a directory as a stream can succeed on POSIX systems, so it is ruled out first. With
    // the error code, a failed lookup does not throw but goes on to the open below.
    if (std::filesystem::is_directory(path, ec))
        return std::nullopt;
    // Binary mode keeps line ends and UTF-16 bytes as they are, which readListFile needs to see.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad())
        return std::nullopt;
    return bytes;
}

// Every refused line of a list, then how many there were.
void reportRefused(std::ostream& err, const std::string& listPath,
                   const check::RefusedList& refused, const check::ListFile& file) {
    for (const std::string& p : refused.problems)
        err << "词表" << inQuotes(listPath) << p << "\n";
    // A plain list is counted in lines, the other forms in places, since a quoted CSV field may
    // itself hold line breaks.
    err << "词表中有 " << refused.problems.size()
        << (refused.form == check::ListForm::Plain ? " 行不能使用" : " 处不能使用")
        << "，没有写入数据库。\n";
    if (file.damagedUtf8)
        err << "词表中有不是 UTF-8 的字节，也无法确定它是哪种编码的文本："
            << check::saveAsUtf8Advice << "\n";
}

// A list file read into rows, and the encoding it was read in.
struct ReadList {
    check::WordList list;
    // build mentions it only when it is not exactly "UTF-8".
    std::string encoding;
};

// The list of `listPath`; std::nullopt after its problems are on `err`.
std::optional<ReadList> readList(const std::string& listPath, std::ostream& err) {
    const auto bytes = listFileBytes(listPath);
    if (!bytes) {
        err << "无法读取词表文件" << inQuotes(listPath) << "。\n";
        return std::nullopt;
    }
    check::ListFile file = check::readListFile(listPath, *bytes);
    if (const auto* unreadable = std::get_if<check::UnreadableList>(&file.list)) {
        err << "词表" << inQuotes(listPath) << unreadable->message << "\n";
        return std::nullopt;
    }
    if (const auto* refused = std::get_if<check::RefusedList>(&file.list)) {
        reportRefused(err, listPath, *refused, file);
        return std::nullopt;
    }
    // Unreadable and refused lists have returned by now, which leaves the WordList. `file` is not
    // const so that the rows can be moved out.
    return ReadList{std::move(std::get<check::WordList>(file.list)), file.encoding};
}

// The list is read and judged before the password is asked for and the target is touched, so a
// refused list leaves both standard input and an existing database as they were.
WordsExit build(const Arguments& a, std::istream& in, std::ostream& out, std::ostream& err,
                const WordsToolContext& context) {
    if (a.positional.size() != 1 || !a.output)
        throw UsageError{"build 需要一个词表文件和 -o 数据库文件。"};
    const std::string& listPath = a.positional[0];
    const auto file = readList(listPath, err);
    if (!file)
        return WordsExit::Error;
    // An empty word database lets every label pass: only on request.
    if (file->list.rows.empty() && !a.allowEmpty) {
        err << "词表" << inQuotes(listPath)
            << "中没有词：生成的词库会是空的，之后的每次检查都不会发现违禁词。没有写入数据库；"
               "确实要生成空词库时，请加上 --allow-empty。\n";
        return WordsExit::Error;
    }
    // Through a symbolic link to the file it names: the link stays a link.
    jet::writeDatabase(writeTarget(*a.output), {check::tableOf(file->list)},
                       password(a, in, context).value);
    // Names the output as it was typed, not the file a link leads to.
    out << "已把 " << file->list.rows.size() << " 个词写入" << inQuotes(*a.output)
        << (file->encoding == "UTF-8" ? "" : "（词表按 " + file->encoding + " 编码读取）")
        << "。\n";
    return WordsExit::Ok;
}

// ---------------------------------------------------------------------------
// list and dump

WordsExit list(const Arguments& a, std::istream& in, std::ostream& out,
               const WordsToolContext& context) {
    if (a.positional.size() > 1)
        throw UsageError{"list 最多接受一个数据库文件。"};
    const std::string path =
        a.positional.empty() ? check::wordDatabasePath(context.programDir) : a.positional[0];
    // The check's own reading of the list: the same query, the same rows.
    const check::WordStore store(path, passwordSource(a.passwordStdin, in, context.programDir),
                                 jet::IsolatedReader(context.readerHelper));
    const check::StoredList stored = store.loadStored();
    // The list is loaded completely before anything is written, so a failed read leaves `out`
    // empty.
    out << (a.tsv ? check::tsvListText(stored) : check::plainListText(stored));
    return WordsExit::Ok;
}

// Jet compares names without regard to ASCII case, and so does the reader.
bool sameName(std::string_view a, std::string_view b) {
    // Changes only A to Z, whatever the locale. The bytes of Chinese names stay as they are and
    // must match exactly, while "BH" and "bh" are the same name.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The sizes must be compared first: std::equal reads as many characters from `b` as `a` has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// The whole table `table` of the database `path`; a refused password explained.
jet::ResultSet readDumpedTable(const Arguments& a, std::istream& in,
                               const WordsToolContext& context) {
    const std::string& path = a.positional[0];
    const jet::IsolatedReader reader(context.readerHelper);
    // Taken outside the try block because the handler needs the same setting to explain a refusal.
    const check::PasswordSetting setting = password(a, in, context);
    jet::OpenOptions options;
    options.password = setting.value;
    try {
        return reader.readTable(path, a.positional[1], {}, options);
    } catch (const jet::Error& e) {
        // Other errors go on unchanged; a bare throw keeps their type.
        if (e.code() != jet::ErrorCode::WrongPassword)
            throw;
        throw check::explainedPasswordError(e, path, setting);
    }
}

// Where the column `name` is: an exact match first (a damaged file may hold
// names that differ only in case), else one without regard to case.
std::optional<std::size_t> columnIndex(const std::vector<std::string>& columns,
                                       const std::string& name) {
    // With the columns "BH" and "bh", the name "bh" gives 1 by the exact match, while "Bh" has
    // none and gives 0, the first that matches without case.
    auto at = std::find(columns.begin(), columns.end(), name);
    if (at == columns.end())
        at = std::find_if(columns.begin(), columns.end(),
                          [&](const std::string& c) { return sameName(c, name); });
    if (at == columns.end())
        return std::nullopt;
    return static_cast<std::size_t>(at - columns.begin());
}

// Header and values are escaped, so a tab or line break inside a value cannot add a column or a
// row. The separator goes before each field but the first: columns bh and mc give "bh", a tab,
// "mc" and a line feed.
std::string dumpText(const jet::ResultSet& result) {
    std::string buffer;
    for (std::size_t i = 0; i < result.columns.size(); ++i)
        buffer += (i ? "\t" : "") + lineEscaped(result.columns[i]);
    buffer += "\n";
    for (const jet::Row& row : result.rows) {
        // Goes by the row's own length, not the header's.
        for (std::size_t i = 0; i < row.size(); ++i)
            buffer += (i ? "\t" : "") + lineEscaped(jet::valueText(row[i]));
        buffer += "\n";
    }
    return buffer;
}

WordsExit dump(const Arguments& a, std::istream& in, std::ostream& out, std::ostream& err,
               const WordsToolContext& context) {
    if (a.positional.size() != 2)
        throw UsageError{"dump 需要一个数据库文件和一个表名。"};
    jet::ResultSet result = readDumpedTable(a, in, context);
    if (a.orderBy) {
        // The column can be looked up only now, since its name is checked against the table just
        // read. An unknown one returns before any output.
        const auto column = columnIndex(result.columns, *a.orderBy);
        if (!column) {
            err << "表" << inQuotes(a.positional[1]) << "中没有列" << inQuotes(*a.orderBy)
                << "。\n";
            return WordsExit::Error;
        }
        jet::orderBy(result, *column);
    }
    out << dumpText(result);
    return WordsExit::Ok;
}

// ---------------------------------------------------------------------------
// set-password

// Standard input up to its end, at most passwordInputLimit + 1 bytes; one line
// ending at the end belongs to the input, not the password.
std::optional<std::string> passwordInput(std::istream& in) {
    // The one byte above the limit is how passwordInputProblem notices input that is too long: of
    // 5000 bytes, 4097 are read and then refused.
    std::string password(passwordInputLimit + 1, '\0');
    in.read(password.data(), static_cast<std::streamsize>(password.size()));
    password.resize(static_cast<std::size_t>(in.gcount()));
    // Input shorter than the buffer sets the fail and end flags, which is the normal case here;
    // only bad() means a read error.
    if (in.bad())
        return std::nullopt;
    // Oversized input is not trimmed. Otherwise 4097 bytes ending in a line feed would shrink to
    // 4096 and pass as a whole password.
    if (password.size() <= passwordInputLimit) {
        // LF goes before CR, so "abc\r\n" becomes "abc". Only one line end is removed: "abc\n\n"
        // keeps its first line feed.
        if (password.ends_with('\n'))
            password.pop_back();
        if (password.ends_with('\r'))
            password.pop_back();
    }
    return password;
}

// Why `input` cannot be stored as the password; std::nullopt when it can.
std::optional<std::string> passwordInputProblem(const std::string& input) {
    // Must come first, because longer input was cut off and is not the whole password. The texts
    // returned here are openings that setPassword completes with its own ending.
    if (input.size() > passwordInputLimit)
        return "标准输入太长，不是一个密码：";
    // An empty setting opens only databases without a password; from standard
    // input it is far more likely a mistake (an empty file, /dev/null).
    if (input.empty())
        return "标准输入中没有密码（密码不能是空的）。";
    return check::passwordProblem(input);
}

// The settings file is touched only after the input has been read and accepted. `named` stays as
// typed for the closing message, while the write goes to the link's target.
WordsExit setPassword(const Arguments& a, std::istream& in, std::ostream& out, std::ostream& err,
                      const WordsToolContext& context) {
    if (!a.positional.empty())
        throw UsageError{"set-password 不接受参数：密码从标准输入读取。"};
    const std::string named =
        a.settings ? *a.settings : check::settingsFilePath(context.programDir);
    // From here on the name hides the function password(): this is the new password, not the one
    // in use.
    const auto password = passwordInput(in);
    if (!password) {
        err << "无法读取标准输入。\n";
        return WordsExit::Error;
    }
    if (const auto problem = passwordInputProblem(*password)) {
        err << *problem << "没有写入设置文件。\n";
        return WordsExit::Error;
    }
    // Through a symbolic link to the file it names: the link stays a link.
    check::storePassword(writeTarget(named), *password);
    out << "已把密码写入设置文件" << inQuotes(named) << "。\n";
    return WordsExit::Ok;
}

WordsExit runCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                     std::ostream& err, const WordsToolContext& context) {
    // Help counts only as the sole word; `list --help` reaches parse and is an unknown option
    // there.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << usageText;
        return WordsExit::Ok;
    }
    // Must come before args[0] is read below.
    if (args.empty())
        throw UsageError{"缺少命令。"};
    const std::string& command = args[0];
    // Leaves before parse, which does not know `--format` and would refuse it.
    if (command == "lint")
        return static_cast<WordsExit>(runLint(args, in, out, err, context));
    // Refused before parse, so that a mistyped command is reported itself and not one of its
    // options.
    if (command != "build" && command != "list" && command != "dump" && command != "set-password")
        throw UsageError{"未知的命令 " + shownArgument(command) + "。"};
    const Arguments a = parse(args, command);
    if (command == "build")
        return build(a, in, out, err, context);
    if (command == "list")
        return list(a, in, out, context);
    if (command == "set-password")
        return setPassword(a, in, out, err, context);
    // The check above leaves only dump.
    return dump(a, in, out, err, context);
}

} // namespace

// UsageError is caught inside the guarded function, so guardedRun just sees the returned 2. Other
// exceptions leave the lambda and are guardedRun's to handle, with Error as the code it was given.
int runWordsTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err, const WordsToolContext& context) {
    return guardedRun(err, static_cast<int>(WordsExit::Error), [&] {
        try {
            return static_cast<int>(runCommand(args, in, out, err, context));
        } catch (const UsageError& e) {
            err << e.what() << "\n\n" << usageText;
            return static_cast<int>(WordsExit::Usage);
        }
    });
}

} // namespace quillora::tools
