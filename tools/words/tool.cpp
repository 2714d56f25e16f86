/*
 * Turns the command line into a run of one command and its exit status. runCommand answers a lone
 * help option itself, gives lint its raw arguments, and sends the other commands through parse and
 * a table of functions. Usage errors may be thrown anywhere below runWordsTool, which prints them
 * with the usage text.
 */
#include "tools/words/tool.h"

#include "tools/words/commands.h"
#include "tools/words/lint.h"

#include <ostream>

namespace quillora::tools {

namespace {

// Printed both for help and after a usage error. It has to be kept in step with parse and with
// lint's own option loop, since nothing ties the text to them.
constexpr const char* usageText =
    "用法：\n"
    "  quillora-words build 词表文件 -o 数据库文件 [--allow-empty] [--force] [--password-stdin]\n"
    "      由词表生成词库（表 wjck：bh 长整型，mc 文本(255)）。\n"
    "      每行一个词，或“编号<TAB>词”；空行跳过；没有编号的词以行号为编号。\n"
    "      带表头的词表（.csv 文件，或第一个非空行全是以制表符或逗号分隔的列名）\n"
    "      按列名读取：mc 词（必需），bh 编号，lb 类别（文本(255)），sm 说明、jy 建议用语、\n"
    "      lw 例外用法（备注，多个用换行或分号分隔）；CSV 按电子表格导出的格式（引号、\n"
    "      字段内的逗号和换行），空字段为 NULL。\n"
    "      词表可以是 UTF-8（可带 BOM）、带 BOM 的 UTF-16 或 GB18030（GBK），行尾 LF、CR LF 或 "
    "CR。\n"
    "      没有词的词表会生成空词库，只在加上 --allow-empty 时写入。\n"
    "      数据库文件已存在时，只覆盖本程序的词库（同一密码）；文件中还有别的表、\n"
    "      密码不同或不是 Access 数据库时不覆盖，除非加上 --force（先在旁边保留备份）。\n"
    "  quillora-words list [数据库文件] [--tsv | --csv] [--password-stdin]\n"
    "      按 bh 顺序列出词库中的词，每行一个；--tsv（制表符分隔）或 --csv（逗号分隔）\n"
    "      输出表格：第一行为列名，然后是编号、词，词库有 lb、sm、jy 列时还有这些列。\n"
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
    "list 和 dump 输出中的控制字符写作 \\t \\n \\r \\xHH，反斜杠写作 \\\\；build 读取普通词表\n"
    "和 TSV 中不带引号的字段时按同样的转义还原。list --tsv 和 --csv 把含有分隔符、引号、\n"
    "换行（TSV 还有反斜杠）的字段放在双引号中，原样保留，和电子表格一样。所以 list 的\n"
    "每种输出都能原样生成同一个词库；--tsv 的输出也能原样粘贴到词库工作台。\n"
    "\n"
    "数据库密码取自设置 DatabasePassword（非空的环境变量 QUILLORA_DATABASE_PASSWORD，\n"
    "否则程序文件夹下 quillora.ini 的 [database] 节），或用 --password-stdin 从标准输入\n"
    "的第一行读取；不接受命令行中的密码。\n"
    "\n"
    "退出码：0 成功，1 出错，2 用法错误。\n";

using words::Arguments;

// Options are accepted per command, so "--tsv" after build is reported as unknown. The number of
// positional arguments is left to each command, and an option given twice keeps its last value.
Arguments parse(const std::vector<std::string>& args, const std::string& command) {
    Arguments a;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Moves the loop's own index, so the value is not read again as an argument: for build
        // w.txt -o x.mdb, the option at index 2 takes index 3 and the loop goes on at 4. The next
        // argument is taken as it is, even if it begins with a dash.
        auto value = [&](const char* option) {
            if (i + 1 >= args.size())
                throw UsageError{std::string("选项 ") + option + " 后面缺少参数。"};
            return args[++i];
        };
        // Comes before the option tests, so a refused argument is not treated as an option or a
        // file name.
        refusePasswordArgument(arg);
        if (arg == passwordStdinOption) {
            a.passwordStdin = true;
        } else if (command == "build" && (arg == "-o" || arg == "--output")) {
            a.output = value("-o");
        } else if (command == "build" && arg == "--allow-empty") {
            a.allowEmpty = true;
        } else if (command == "build" && arg == "--force") {
            a.force = true;
        } else if (command == "list" && arg == "--tsv") {
            a.tsv = true;
        } else if (command == "list" && arg == "--csv") {
            a.csv = true;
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
    // Checked after the loop, so the order of the two options does not matter.
    if (a.tsv && a.csv)
        throw UsageError{"--tsv 和 --csv 只能选一个。"};
    return a;
}

WordsExit runCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                     std::ostream& err, const WordsToolContext& context) {
    // Help counts only as the sole argument. The size test also keeps args[0] from being read when
    // there are no arguments.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << usageText;
        return WordsExit::Ok;
    }
    if (args.empty())
        throw UsageError{"缺少命令。"};
    const std::string& command = args[0];
    // lint parses its own options and returns an int, so it does not fit the table below. The cast
    // is sound because runLint returns WordsExit values.
    if (command == "lint")
        return static_cast<WordsExit>(runLint(args, in, out, err, context));
    using Command = WordsExit (*)(const Arguments&, const words::Run&);
    // A new command needs its entry here and its options in parse.
    static const std::pair<const char*, Command> commands[] = {
        {"build", words::build},
        {"list", words::list},
        {"dump", words::dump},
        {"set-password", words::setPassword},
    };
    // The arguments are parsed only once the name has matched, so a mistyped command is reported
    // as such and not by one of its options.
    for (const auto& [name, run] : commands)
        if (command == name)
            return run(parse(args, command), words::Run{in, out, err, context});
    throw UsageError{"未知的命令 " + shownArgument(command) + "。"};
}

} // namespace

// The inner catch gives wrong usage its own status and writes to `err`, which keeps the usage text
// out of redirected output. Other exceptions leave the inner block and reach guardedRun.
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
