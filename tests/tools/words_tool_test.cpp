// quillora-words run as an object: arguments and streams in, exit code out.
// Databases are read back through the isolated reader's helper, which sits beside
// this test executable as it sits beside the tool.
#include "jet/error.h"
#include "jet/isolated.h"
#include "jet/writer.h"
#include "list/database.h"
#include "list/listfile.h"
#include "list/settings.h"
#include "sys/utf8.h"
#include "tests/support/files.h"
#include "tests/support/helper_paths.h"
#include "tools/escape.h"
#include "tools/words/tool.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace quillora::tools {
namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// What one run of the tool left behind. The code starts at -1, which is none of the exit codes
// expected here (0 done, 1 error, 2 wrong usage).
struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

class WordsTool : public ::testing::Test {
protected:
    // A password variable in the shell that starts the tests would override the settings files
    // they write, so it is removed before each test. TearDown removes it again because some tests
    // set it, and the environment belongs to the whole process.
    void SetUp() override { ::unsetenv(list::passwordEnvironmentVariable); }
    void TearDown() override { ::unsetenv(list::passwordEnvironmentVariable); }

    // Calls the tool as a function with string streams in place of the standard ones, so each run
    // starts with fresh streams and nothing is shared between runs but the files and the
    // environment. The program folder is passed with a slash at its end.
    ToolRun run(const std::vector<std::string>& args, const std::string& input = {}) {
        std::istringstream in(input);
        std::ostringstream out, err;
        const int code = runWordsTool(args, in, out, err, {program.path() + "/", {}});
        return {code, out.str(), err.str()};
    }
    std::string usage() { return run({"--help"}).out; }
    // Builds a database from `list` with the password on standard input.
    ToolRun build(const std::string& list, const std::string& db,
                  const std::string& password = "k7315") {
        // Each call writes the same list.txt, so a later build replaces the earlier list, and
        // messages about the list name this path. Tests that need a certain list.txt afterwards
        // depend on which build came last.
        writeFile(work.file("list.txt"), list);
        return run({"build", work.file("list.txt"), "-o", db, "--password-stdin"}, password + "\n");
    }

    TempDir program; // the folder of the executable: quillora.ini, system/check.mdb
    TempDir work;
};

// What build says on its error stream besides a refusal: notes only (the
// list's own mistakes, which do not stop it).
void expectOnlyNotes(const std::string& err) {
    // An empty stream has no lines and passes. Otherwise each line is checked by itself, so one
    // refusal among several notes is still found.
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.starts_with("注意：")) << line;
}

// Counts copies of the string and not bytes: repeat("字", 255) is 255 characters but 765 bytes of
// UTF-8. The length limits in these tests are about characters, or UTF-16 units, and never about
// bytes.
std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// ---------------------------------------------------------------------------
// build, then list

struct ListCase {
    // Becomes the end of the test's name through the lambda at the instantiation, so it may hold
    // letters, digits and underscores but no spaces or hyphens, and it must be unique within the
    // suite.
    std::string name;
    std::string list;
    std::string tsv;   // list --tsv, after its header line
    std::string plain; // list
};

// GoogleTest finds this by its name and argument type. Without it a failing case would be shown as
// a dump of the struct's bytes instead of its name.
void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.name;
}

// WordsTool brings the folders and the run helpers, WithParamInterface brings GetParam(). The
// parameterised suites below are put together in the same way, each with its own case type.
class WordsToolBuildList : public WordsTool, public ::testing::WithParamInterface<ListCase> {};

// Builds one database and reads it back in both forms of list. The TSV form shows which numbers
// the words were given, the plain form shows the words in the order of those numbers.
TEST_P(WordsToolBuildList, ListsWhatWasBuilt) {
    const ListCase& c = GetParam();
    const std::string db = work.file("w.mdb");
    const ToolRun built = build(c.list, db);
    // The expected word count comes from the line ends in the expected TSV: "1\t最\n2\t最佳\n4\t第一\n"
    // has three, so build must report 3 words. This holds as long as no case has a line break
    // inside a word.
    const auto words = std::count(c.tsv.begin(), c.tsv.end(), '\n');
    EXPECT_EQ(0, built.code) << built.err;
    EXPECT_EQ("已把 " + std::to_string(words) + " 个词写入“" + db + "”。\n", built.out);
    expectOnlyNotes(built.err);

    const ToolRun tsv = run({"list", db, "--tsv", "--password-stdin"}, "k7315\n");
    EXPECT_EQ(0, tsv.code) << tsv.err;
    EXPECT_EQ("bh\tmc\n" + c.tsv, tsv.out);
    // The password line ends in CR LF here and in LF above, and the option stands before the file
    // instead of after it. A carriage return left on the password would make it a different one,
    // and the database would not open.
    const ToolRun plain = run({"list", "--password-stdin", db}, "k7315\r\n");
    EXPECT_EQ(0, plain.code) << plain.err;
    EXPECT_EQ(c.plain, plain.out);
}

// A line without a number gets its line number, and blank lines count: in "最\n最佳\n\n第一\n" the last
// word is number 4. Written numbers decide the order, so 30, -5, 10, +7 list as -5, 7, 10, 30. The
// longest word may take 255 UTF-16 units: 127 emoji of two units each and one "a" give 127 * 2 + 1
// = 255. A byte order mark is dropped at the start of the file but kept on a later line, where it
// belongs to the word.
INSTANTIATE_TEST_SUITE_P(
    Cases, WordsToolBuildList,
    ::testing::Values(
        ListCase{"WordsGetTheirLineNumbers", "最\n最佳\n\n第一\n", "1\t最\n2\t最佳\n4\t第一\n",
                 "最\n最佳\n第一\n"},
        ListCase{"ByteOrderMarkAndCrLf", "\xEF\xBB\xBF最\r\nNo.1\r\n\r\nSPF100",
                 "1\t最\n2\tNo.1\n4\tSPF100\n", "最\nNo.1\nSPF100\n"},
        ListCase{"LinesOfSpacesAndTabsAreBlank", " \n\t\n  \t \nFDA认证\n", "4\tFDA认证\n",
                 "FDA认证\n"},
        ListCase{"NumbersOrderTheList", "30\t三十\n-5\t负五\n10\t十\n+7\t七\n",
                 "-5\t负五\n7\t七\n10\t十\n30\t三十\n", "负五\n七\n十\n三十\n"},
        ListCase{"EqualNumbersKeepFileOrder", "2\tb\n1\ta\n2\tc\n2\td\n",
                 "1\ta\n2\tb\n2\tc\n2\td\n", "a\nb\nc\nd\n"},
        ListCase{"MixedFormsAndSpacesKept", "9\t 前后空格 \n中间 空格\n1\t最\n",
                 "1\t最\n2\t中间 空格\n9\t 前后空格 \n", "最\n中间 空格\n 前后空格 \n"},
        ListCase{"TabsAfterTheNumberBelongToTheWord", "1\ta\tb\n", "1\t\"a\tb\"\n", "a\\tb\n"},
        ListCase{"DuplicateWords", "最\n最\n最\n", "1\t最\n2\t最\n3\t最\n", "最\n最\n最\n"},
        ListCase{"LongestWordsAndAstralCharacters",
                 repeat("字", 255) + "\n" + repeat("😀", 127) + "a\n\xEF\xBB\xBF佳\n",
                 "1\t" + repeat("字", 255) + "\n2\t" + repeat("😀", 127) + "a\n3\t\xEF\xBB\xBF佳\n",
                 repeat("字", 255) + "\n" + repeat("😀", 127) + "a\n\xEF\xBB\xBF佳\n"},
        ListCase{"NumberLimits", "2147483647\tmax\n-2147483648\tmin\n",
                 "-2147483648\tmin\n2147483647\tmax\n", "min\nmax\n"}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Refused lines: every one is reported, nothing is written.

struct RefusedCase {
    std::string name;
    std::string list;
    std::vector<std::string> problems; // after 词表“path”
    bool notUtf8 = false;              // then the advice how to save the file follows
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class WordsToolRefuses : public WordsTool, public ::testing::WithParamInterface<RefusedCase> {};

// Expects the complete error text: one line for each problem in file order, then a line with their
// number, then the advice about encodings where the case asks for it. A problem that is missed,
// repeated or out of order changes the text and fails the test.
TEST_P(WordsToolRefuses, ReportsEveryLineAndWritesNothing) {
    const RefusedCase& c = GetParam();
    const std::string db = work.file("w.mdb");
    const ToolRun r = build(c.list, db);
    std::string expected;
    for (const std::string& p : c.problems)
        expected += "词表“" + work.file("list.txt") + "”" + p + "\n";
    expected += "词表中有 " + std::to_string(c.problems.size()) + " 行不能使用，没有写入数据库。\n";
    if (c.notUtf8)
        expected += "词表中有不是 UTF-8 的字节，也无法确定它是哪种编码的文本：请在表格软件中另存为"
                    "“CSV UTF-8（逗号分隔）”，或在文本编辑器中以 UTF-8 编码保存。\n";
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(expected, r.err);
    // The folder may hold nothing but the list. This rules out a finished database as well as a
    // half-written or temporary file.
    EXPECT_EQ(std::vector<std::string>{"list.txt"}, work.entries());
}

// Limits are tried one step too far: 128 emoji take 256 units where 255 fit, and 2147483648 is one
// more than the largest number. Numbers are not trimmed, so "3 " with its space is refused. The
// string with a zero byte needs its length of 4, since a plain literal would end at that byte. 最
// is U+6700, whose low byte is zero, which is why it cannot follow a byte order mark here while 佳
// (U+4F73) can in the accepted cases. Line numbers count blank lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, WordsToolRefuses,
    ::testing::Values(
        RefusedCase{"TooLong",
                    "ok\n" + repeat("禁", 256) + "\n",
                    {"第 2 行的词长 256 个字符，超过上限 255 个字符。"}},
        RefusedCase{"AstralCountsTwice",
                    repeat("😀", 128) + "\n",
                    {"第 1 行的词长 128 个字符（表情符号、生僻字等各占 2 个位置，共占 256 "
                     "个），超过上限 255 个位置。"}},
        RefusedCase{"BadNumbers",
                    "x1\tword\n2147483648\tword\n1.5\tword\n\tword\n3 \tword\n",
                    {"第 1 行的编号“x1”不是 -2147483648 到 2147483647 之间的整数。",
                     "第 2 行的编号“2147483648”不是 -2147483648 到 2147483647 之间的整数。",
                     "第 3 行的编号“1.5”不是 -2147483648 到 2147483647 之间的整数。",
                     "第 4 行的编号“”不是 -2147483648 到 2147483647 之间的整数。",
                     "第 5 行的编号“3 ”不是 -2147483648 到 2147483647 之间的整数。"}},
        RefusedCase{"NumberWithoutWord", "7\t\n", {"第 1 行的编号后面没有词。"}},
        RefusedCase{"InvalidUtf8",
                    "good\nbad\xFF\n\xE6\x9C\n",
                    {"第 2 行的词不是有效的 UTF-8。", "第 3 行的词不是有效的 UTF-8。"},
                    true},
        RefusedCase{"DamagedUtf8AmongUtf8",
                    "最佳\n美\xFF白\n绝对化\n",
                    {"第 2 行的词不是有效的 UTF-8。"},
                    true},
        RefusedCase{"NulCharacter",
                    std::string("a\0b\n", 4),
                    {"第 1 行的词含有空字符（U+0000），无法保存。"}},
        RefusedCase{"ByteOrderMarkBeforeZeroLowByte",
                    "ok\n\xEF\xBB\xBF最\n",
                    {"第 2 行的词以 U+FEFF（字节顺序标记）开头，又含有低字节为零的字符 "
                     "U+6700，Jet 数据库无法原样保存这样的文本。"}},
        RefusedCase{"GoodLinesDoNotHideBadOnes",
                    "最\r\n\r\nx\tbad\r\n最佳\r\n" + repeat("a", 300) + "\r\n",
                    {"第 3 行的编号“x”不是 -2147483648 到 2147483647 之间的整数。",
                     "第 5 行的词长 300 个字符，超过上限 255 个字符。"}}),
    [](const auto& info) { return info.param.name; });

// The second list has a good first line and a word of 256 characters. The good line must not reach
// the database: the file is compared byte by byte with what it was before the refusal.
TEST_F(WordsTool, RefusedListLeavesAnExistingDatabase) {
    const std::string db = work.file("w.mdb");
    ASSERT_EQ(0, build("旧\n", db).code);
    const std::string before = readFile(db);
    EXPECT_EQ(1, build("新\n" + repeat("长", 256) + "\n", db).code);
    EXPECT_EQ(before, readFile(db));
}

// ---------------------------------------------------------------------------
// Usage

TEST_F(WordsTool, WrongUsageExitsWithTwoAndTheUsageText) {
    const std::string help = usage();
    // Each case below expects the help text at the end of its message. Were the help empty, those
    // comparisons would pass without showing that any usage text is printed.
    ASSERT_NE("", help);
    // One word for a folder in every text: 文件夹.
    EXPECT_EQ(std::string::npos, help.find("目录"));
    EXPECT_NE(std::string::npos, help.find("程序文件夹"));
    struct UsageCase {
        std::vector<std::string> args;
        std::string message;
    };
    // Unknown names are echoed with their control characters escaped: the escape character as
    // \x1B, the bell as \x07, a line break as \n. Of an option with a value only the part before
    // "=" is repeated, so "--opt=s3cret9" is named as --opt and the value stays out of the
    // message. --password is refused in both spellings with a message of its own that names the
    // ways to give one.
    const std::vector<UsageCase> cases{
        {{}, "缺少命令。"},
        {{"frobnicate"}, "未知的命令 frobnicate。"},
        {{"build", "l.txt"}, "build 需要一个词表文件和 -o 数据库文件。"},
        {{"build", "-o", "x.mdb"}, "build 需要一个词表文件和 -o 数据库文件。"},
        {{"build", "l.txt", "-o"}, "选项 -o 后面缺少参数。"},
        {{"build", "l.txt", "-o", "x.mdb", "--tsv"}, "未知的选项 --tsv。"},
        {{"list", "a.mdb", "b.mdb"}, "list 最多接受一个数据库文件。"},
        {{"list", "--order-by", "bh"}, "未知的选项 --order-by。"},
        {{"dump", "a.mdb"}, "dump 需要一个数据库文件和一个表名。"},
        {{"dump", "a.mdb", "t", "--order-by"}, "选项 --order-by 后面缺少参数。"},
        {{"list", "--tab\x1b]0;x\a"}, "未知的选项 --tab\\x1B]0;x\\x07。"},
        {{"list", "--opt=s3cret9"}, "未知的选项 --opt。"},
        {{"frob\nnicate"}, "未知的命令 frob\\nnicate。"},
        {{"set-password", "extra"}, "set-password 不接受参数：密码从标准输入读取。"},
        {{"set-password", "--settings"}, "选项 --settings 后面缺少参数。"},
        {{"list", "--settings", "x.ini"}, "未知的选项 --settings。"},
        {{"list", "--password", "s3cret9"},
         "不接受命令行中的密码：请用设置 DatabasePassword 或 --password-stdin。"},
        {{"build", "l.txt", "-o", "x.mdb", "--password=s3cret9"},
         "不接受命令行中的密码：请用设置 DatabasePassword 或 --password-stdin。"},
    };
    for (const UsageCase& c : cases) {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        const ToolRun r = run(c.args);
        EXPECT_EQ(2, r.code);
        EXPECT_EQ("", r.out);
        // The reason comes first, then a blank line, then exactly what --help prints. All of it
        // goes to the error stream, so a command reading the tool's output gets nothing.
        EXPECT_EQ(c.message + "\n\n" + help, r.err);
    }
    EXPECT_EQ(std::vector<std::string>{}, work.entries());
}

// ---------------------------------------------------------------------------
// Errors

TEST_F(WordsTool, ErrorsExitWithOneAndAChineseMessage) {
    const std::string db = work.file("w.mdb");
    ASSERT_EQ(0, build("最\n", db).code);
    // Serves two purposes. To list it is a file that is no database; to build it is a usable list
    // of one word, so the build cases that name it fail because of the output path or the password
    // and not because of the list.
    writeFile(work.file("other.txt"), "xy\n");

    // Asks the reader directly and returns its error text with a line end. The cases use it as the
    // expected output, so the tool has to pass the reader's message on unchanged, and a new
    // wording in the reader needs no change here. If the file opens after all, the result is
    // "opened".
    auto readerMessage = [&](const std::string& path, const std::string& password) {
        jet::OpenOptions options;
        options.password = password;
        try {
            jet::IsolatedReader().runQuery(path, "SELECT bh,mc from wjck order by bh", options);
        } catch (const jet::Error& e) {
            return std::string(e.what()) + "\n";
        }
        return std::string("opened");
    };
    struct ErrorCase {
        std::vector<std::string> args;
        std::string input;
        std::string err;
    };
    // The reader's messages are fetched while this table is being built, so the database must
    // already exist at this point. Paths are echoed with a line break as \n and an escape
    // character as \x1B. The last password has 21 characters, one more than the limit of 20.
    const std::vector<ErrorCase> cases{
        {{"list", work.file("missing.mdb"), "--password-stdin"},
         "k7315\n",
         readerMessage(work.file("missing.mdb"), "k7315")},
        {{"list", db, "--password-stdin"}, "wrong1\n", readerMessage(db, "wrong1")},
        {{"list", work.file("other.txt"), "--password-stdin"},
         "k7315\n",
         readerMessage(work.file("other.txt"), "k7315")},
        {{"dump", db, "nosuchtable", "--password-stdin"},
         "k7315\n",
         [&] {
             try {
                 jet::OpenOptions o;
                 o.password = "k7315";
                 jet::IsolatedReader().readTable(db, "nosuchtable", {}, o);
             } catch (const jet::Error& e) {
                 return std::string(e.what()) + "\n";
             }
             return std::string("opened");
         }()},
        {{"dump", db, "wjck", "--order-by", "zz", "--password-stdin"},
         "k7315\n",
         "表“wjck”中没有列“zz”。\n"},
        {{"build", work.file("missing.txt"), "-o", work.file("x.mdb"), "--password-stdin"},
         "k7315\n",
         "无法读取词表文件“" + work.file("missing.txt") + "”。\n"},
        {{"build", work.file("bad\nname\x1b.txt"), "-o", work.file("x.mdb"), "--password-stdin"},
         "k7315\n",
         "无法读取词表文件“" + work.file("bad\\nname\\x1B.txt") + "”。\n"},
        {{"build", work.path(), "-o", work.file("x.mdb"), "--password-stdin"},
         "k7315\n",
         "无法读取词表文件“" + work.path() + "”。\n"},
        {{"build", work.file("other.txt"), "-o", work.file("no/dir/x.mdb"), "--password-stdin"},
         "k7315\n",
         "无法写入数据库文件“" + work.file("no/dir/x.mdb") + "”：无法在文件夹“" +
             work.file("no/dir/") + "”中创建临时文件（文件夹不存在）。\n"},
        {{"build", work.file("other.txt"), "-o", work.file("x.mdb"), "--password-stdin"},
         "abcdefghijklmnopqrstu\n",
         "数据库密码太长：最多 20 个字符。\n"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        // "opened" means that the direct call succeeded where it should have failed. There is then
        // no message to compare with, so the test stops here.
        ASSERT_NE("opened", c.err);
        const ToolRun r = run(c.args, c.input);
        EXPECT_EQ(1, r.code);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(c.err, r.err);
        // The comparison above cannot find a password that the reader itself puts into its
        // message, because the expected text comes from the reader too. These two lines search for
        // the right and the wrong password separately.
        EXPECT_EQ(std::string::npos, r.err.find("k7315"));
        EXPECT_EQ(std::string::npos, r.err.find("wrong1"));
    }
}

// ---------------------------------------------------------------------------
// Where the password comes from

TEST_F(WordsTool, PasswordFromSettingEnvironmentOrStandardInput) {
    const std::string db = list::wordDatabasePath(program.path());
    // build does not create missing folders (the error cases above have one), so the folder of the
    // default database has to be made first.
    std::filesystem::create_directories(program.file("system"));
    ASSERT_EQ(0, build("最\n", db, "k7315").code);
    const std::string ini = program.file(list::settingsFileName);

    struct PasswordCase {
        std::string name;
        // For these three sources nullopt means that the source is absent: no settings file, an
        // unset variable, no --password-stdin. That is different from a source that is there but
        // holds a wrong password.
        std::optional<std::string> iniPassword;
        std::optional<std::string> environment;
        std::optional<std::string> standardInput;
        bool opens;
    };
    // Standard input goes before the environment, and the environment before the file. In the
    // cases where a wrong source overrides a right one, the tool must fail and not fall back: with
    // k7315 in the file and K7315 in the environment the database stays closed. That pair also
    // shows that upper and lower case differ. The last case has the right password in both other
    // places and only a shortened one on standard input.
    const std::vector<PasswordCase> cases{
        {"settings file", "k7315", std::nullopt, std::nullopt, true},
        {"wrong settings file", "k7316", std::nullopt, std::nullopt, false},
        {"no settings at all", std::nullopt, std::nullopt, std::nullopt, false},
        {"environment overrides the file", "k7316", "k7315", std::nullopt, true},
        {"wrong environment overrides the file", "k7315", "K7315", std::nullopt, false},
        {"standard input overrides both", "x", "y", "k7315", true},
        {"wrong standard input overrides both", "k7315", "k7315", "k731", false},
    };
    for (const PasswordCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a settings file, and below the variable is either set or
        // removed, so nothing remains of the case before.
        std::filesystem::remove(ini);
        if (c.iniPassword)
            writeFile(ini, "[database]\nDatabasePassword=" + *c.iniPassword + "\n");
        if (c.environment)
            ::setenv(list::passwordEnvironmentVariable, c.environment->c_str(), 1);
        else
            ::unsetenv(list::passwordEnvironmentVariable);
        std::vector<std::string> args{"list"}; // the default file: system/check.mdb
        if (c.standardInput)
            args.push_back("--password-stdin");
        const ToolRun r = run(args, c.standardInput ? *c.standardInput + "\n" : "");
        EXPECT_EQ(c.opens ? 0 : 1, r.code) << r.err;
        EXPECT_EQ(c.opens ? "最\n" : "", r.out);
    }
}

TEST_F(WordsTool, BuildTakesThePasswordFromTheSetting) {
    writeFile(program.file(list::settingsFileName), "[database]\nDatabasePassword=q1234\n");
    writeFile(work.file("list.txt"), "最\n");
    const std::string db = work.file("w.mdb");
    ASSERT_EQ(0, run({"build", work.file("list.txt"), "-o", db}).code);
    EXPECT_EQ(0, run({"list", db, "--password-stdin"}, "q1234\n").code);
    // An empty line is a password given on standard input, and it overrides the setting that would
    // open the file. The refusal also proves that the build before really protected the database
    // with q1234.
    EXPECT_EQ(1, run({"list", db, "--password-stdin"}, "\n").code);
    // An empty setting makes a database without a password, which any password opens.
    writeFile(program.file(list::settingsFileName), "[database]\nDatabasePassword=\n");
    const std::string open = work.file("open.mdb");
    ASSERT_EQ(0, run({"build", work.file("list.txt"), "-o", open}).code);
    EXPECT_EQ("最\n", run({"list", open, "--password-stdin"}, "anything\n").out);
}

// The list's own mistakes do not stop build, which names each kind with its
// count and an example, and points to lint.
TEST_F(WordsTool, BuildSaysWhatLintWouldFind) {
    const std::string db = work.file("w.mdb");
    // 第一 and 最佳 each appear twice, which makes two findings of the kind duplicate-word. Findings
    // are grouped by kind, and the example shown is the first one, the one about 第一.
    const ToolRun built = build("第一\n最佳\n第一\n最佳\n#医疗\n", db);
    EXPECT_EQ(0, built.code) << built.err;
    const std::string list = "注意：词表“" + work.file("list.txt") + "”中有 ";
    // The whole error stream is compared, so a further kind of finding for one of these words, or
    // a different order of the kinds, changes the result.
    EXPECT_EQ(
        list + "2 处 duplicate-word（如：词“第一”出现了 2 次。）\n" + list +
            "1 处 looks-like-comment（如：词“#医疗”像是注释：查询时它会被当作违禁词原样查找。）\n"
            "注意：词表仍照样写入；用 quillora-words lint 查看每一处。\n",
        built.err);
    // The repeated words and the one beginning with # are all stored. The notes change nothing in
    // what is written.
    EXPECT_EQ("第一\n最佳\n第一\n最佳\n#医疗\n",
              run({"list", db, "--password-stdin"}, "k7315\n").out);
}

// A backslash that begins no escape (外\挂 in a list made for another program)
// is built as itself, with a warning naming the place, instead of refusing the
// list; what `list` prints builds the same rows again without one.
TEST_F(WordsTool, ABackslashThatBeginsNoEscapeIsBuiltAsItself) {
    const std::string db = work.file("w.mdb");
    // In the file the first word reads C:\temp\q. Its \t is a valid escape and becomes a tab,
    // while \q is none and keeps its backslash, so only \q is reported. The second line ends in a
    // lone backslash, which is treated in the same way.
    const ToolRun built = build("1\tC:\\temp\\q\nok\\\n外\\挂\n", db);
    EXPECT_EQ(0, built.code) << built.err;
    EXPECT_EQ("已把 3 个词写入“" + db + "”。\n", built.out);
    const std::string note = "不是转义，已按反斜杠本身读取（要写转义时，反斜杠本身写作 \\\\）。\n";
    const std::string list = "注意：词表“" + work.file("list.txt") + "”";
    const std::string notes = list + "第 1 行的词中“\\q”" + note + list + "第 2 行的词中“\\”" +
                              note + list + "第 3 行的词中“\\挂”" + note;
    // Only the beginning is compared, because build may add notes about the words after those
    // about reading. The next line checks that whatever follows is a note as well.
    EXPECT_EQ(notes, built.err.substr(0, notes.size()));
    expectOnlyNotes(built.err);
    const ToolRun listed = run({"list", db, "--password-stdin"}, "k7315\n");
    // The tab in the first word is printed as \t again, and each real backslash is doubled. This
    // is why the printed text can be read back without a doubtful escape: the build below must
    // give no such note and the same list.
    EXPECT_EQ("C:\\temp\\\\q\nok\\\\\n外\\\\挂\n", listed.out);
    const ToolRun again = build(listed.out, work.file("again.mdb"));
    EXPECT_EQ(std::string::npos, again.err.find("不是转义")) << again.err;
    EXPECT_EQ(listed.out, run({"list", work.file("again.mdb"), "--password-stdin"}, "k7315\n").out);
}

// Lists in the shapes real exports take (tests/tools/data/lists): each builds,
// build warns of what lint finds, and lint names each place by its kind.
TEST_F(WordsTool, ListsShapedAsRealExportsBuildAndLint) {
    struct Case {
        const char* file;
        std::size_t words;
        std::vector<std::string> warnings;   // in build's error stream, each once at least
        std::multiset<std::string> lint;     // the kinds lint reports, each as often
        std::vector<std::string> neverKinds; // kinds neither may name
    } cases[] = {
        {"spreadsheet-column.txt",
         4,
         {"第 1 行末尾的制表符已忽略（词是“最佳”）", "第 4 行末尾的制表符已忽略（词是“纯天然”）"},
         {"read-note", "read-note", "read-note", "read-note"},
         {"empty-word", "missing-number"}},
        {"simplified-pairs.txt", 5, {}, {}, {"variant-twins"}},
        {"backslashes.txt",
         4,
         {"第 1 行的词中“\\挂”不是转义", "第 3 行的词中“\\单”不是转义"},
         {"read-note", "read-note", "read-note"},
         {}},
        {"comments-and-patterns.txt",
         5,
         {"2 处 looks-like-comment", "2 处 looks-like-pattern", "用 quillora-words lint 查看"},
         {"looks-like-comment", "looks-like-comment", "looks-like-pattern", "looks-like-pattern"},
         {}},
        {"duplicates.txt",
         4,
         {"1 处 duplicate-word", "1 处 single-character"},
         {"duplicate-word", "single-character"},
         {}},
    };
    // The lists are read from the source tree, whose path is compiled in, and not from the
    // temporary folder. Only the databases are written there, each named after its list.
    const std::string data = std::string(QUILLORA_SOURCE_DIR) + "/tests/tools/data/lists/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string db = work.file(std::string(c.file) + ".mdb");
        const ToolRun built =
            run({"build", data + c.file, "-o", db, "--password-stdin"}, "k7315\n");
        EXPECT_EQ(0, built.code) << built.err;
        EXPECT_EQ("已把 " + std::to_string(c.words) + " 个词写入“" + db + "”。\n", built.out);
        for (const std::string& w : c.warnings)
            EXPECT_NE(std::string::npos, built.err.find(w)) << w << "\n" << built.err;
        // No password is given because a list file needs none. Each line of the output is a JSON
        // object of its own, and those without a "kind" are passed over when the kinds are
        // collected.
        const ToolRun linted = run({"lint", data + c.file, "--format", "json"});
        std::multiset<std::string> kinds;
        std::istringstream lines(linted.out);
        for (std::string line; std::getline(lines, line);) {
            const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            if (o.contains("kind"))
                kinds.insert(o.value("kind").toString().toStdString());
        }
        for (const std::string& k : c.neverKinds) {
            EXPECT_EQ(0u, kinds.count(k)) << k << "\n" << linted.out;
            EXPECT_EQ(std::string::npos, built.err.find(k)) << k << "\n" << built.err;
        }
        // The set names each expected kind once, and the multisets supply how often it must occur:
        // backslashes.txt has to give read-note three times. A kind that the case does not list is
        // not compared here; neverKinds is there for those that must not appear.
        for (const std::string& k : std::set<std::string>(c.lint.begin(), c.lint.end()))
            EXPECT_EQ(c.lint.count(k), kinds.count(k)) << k << "\n" << linted.out;
    }
}

// build replaces a word database of ours opened by the same password as it
// always has; a file with other tables, another password or no database at all
// only with --force, and then with a backup beside it.
TEST_F(WordsTool, BuildDoesNotDestroyAFileThatIsNotOurWordDatabase) {
    writeFile(work.file("list.txt"), "最\n第一\n");
    const std::string ours = work.file("ours.mdb");
    ASSERT_EQ(0, build("旧\n", ours).code);
    // Replaces the database without --force, since it has the word table alone and opens with the
    // same password. It also leaves list.txt with the two words that the forced builds below
    // write, because the build before had put 旧 there.
    EXPECT_EQ(0, build("最\n第一\n", ours).code);
    EXPECT_EQ("最\n第一\n", run({"list", ours, "--password-stdin"}, "k7315\n").out);
    // An ordinary replacement makes no backup. Only the forced ones below have to leave one.
    EXPECT_FALSE(std::filesystem::exists(work.file("ours.备份.mdb")));

    using jet::ColumnType;
    // Has a proper word table and the right password, so the extra table 客户 is the one thing that
    // tells it from a database build may replace.
    const std::string more = work.file("more.mdb");
    jet::writeDatabase(more,
                       {jet::TableDef{"wjck",
                                      {{"bh", ColumnType::Long}, {"mc", ColumnType::Text, 255}},
                                      {{jet::Value{std::int64_t{1}}, jet::Value{"最"}}}},
                        jet::TableDef{"客户", {{"名称", ColumnType::Text, 50}}, {}}},
                       "k7315");
    const std::string other = work.file("other.mdb");
    // Holds no tables, but its password differs from the one given. build cannot look inside and
    // must refuse because it cannot tell what would be lost.
    jet::writeDatabase(other, {}, "x9999");
    const std::string zip = work.file("archive.mdb");
    writeFile(zip, std::string("PK\x03\x04", 4) + std::string(200, 'z'));
    struct Case {
        std::string path;
        std::string says;
    } cases[] = {
        {more, "表“客户”"},
        {other, "无法确认"},
        {zip, "不是 Access 数据库"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Taken before the refused run and used twice: the refusal must leave the file at these
        // bytes, and after the forced run the backup must hold the same ones.
        const std::string before = readFile(c.path);
        const ToolRun refused =
            run({"build", work.file("list.txt"), "-o", c.path, "--password-stdin"}, "k7315\n");
        EXPECT_EQ(1, refused.code);
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
        EXPECT_EQ(readFile(c.path), before);

        // The same command with --force added must succeed for each of the three files, name the
        // backup in its output and leave a database that opens with the password given here, even
        // where the old file had another one.
        const ToolRun forced =
            run({"build", work.file("list.txt"), "-o", c.path, "--force", "--password-stdin"},
                "k7315\n");
        EXPECT_EQ(0, forced.code) << forced.err;
        const std::string backup = list::backupPath(c.path);
        EXPECT_NE(forced.out.find(backup), std::string::npos) << forced.out;
        EXPECT_EQ(readFile(backup), before);
        EXPECT_EQ("最\n第一\n", run({"list", c.path, "--password-stdin"}, "k7315\n").out);
    }
}

// ---------------------------------------------------------------------------
// dump

TEST_F(WordsTool, DumpPrintsAnyTableAsEscapedTsv) {
    using jet::ColumnType;
    using jet::Value;
    const std::string db = work.file("d.mdb");
    // A table with a number, a short text and a memo. The second row has a null, an empty text and
    // a null, and two rows share the id 3, so that sorting by id has a tie to settle. The text of
    // 3000 characters is longer than a text column of 255 could hold.
    jet::TableDef notes{
        "notes",
        {{"id", ColumnType::Long}, {"title", ColumnType::Text, 20}, {"body", ColumnType::Memo}},
        {{Value{std::int64_t{3}}, Value{"tab\there"}, Value{"line\nbreak\\slash"}},
         {Value{}, Value{""}, Value{}},
         {Value{std::int64_t{-1}}, Value{"中文😀"}, Value{repeat("长", 3000)}},
         {Value{std::int64_t{3}}, Value{}, Value{"cr\r"}}}};
    // This wjck has no mc column and no rows. dump must print it all the same, as a header line
    // and nothing more.
    jet::writeDatabase(db, {jet::TableDef{"wjck", {{"bh", ColumnType::Long}}, {}}, notes}, "d1");

    const std::string header = "id\ttitle\tbody\n";
    const std::string row3a = "3\ttab\\there\tline\\nbreak\\\\slash\n";
    // A null and an empty text look alike in the output: both are empty cells, so this row is just
    // its two tabs.
    const std::string rowNull = "\t\t\n";
    const std::string rowMinus = "-1\t中文😀\t" + repeat("长", 3000) + "\n";
    const std::string row3b = "3\t\tcr\\r\n";
    struct DumpCase {
        std::vector<std::string> args;
        std::string out;
    };
    // Without --order-by the rows come as they were stored. Sorted by id the null comes first,
    // then -1, then the two rows with 3 in their stored order. Sorted by title the null stands
    // before the empty text, and that before "tab" and "中文".
    const std::vector<DumpCase> cases{
        {{"dump", db, "notes", "--password-stdin"}, header + row3a + rowNull + rowMinus + row3b},
        {{"dump", db, "notes", "--order-by", "id", "--password-stdin"},
         header + rowNull + rowMinus + row3a + row3b},
        {{"dump", "--order-by", "title", db, "notes", "--password-stdin"},
         header + row3b + rowNull + row3a + rowMinus},
        {{"dump", db, "wjck", "--password-stdin"}, "bh\n"},
        // Column names match as the reader matches them: without regard to case.
        {{"dump", db, "notes", "--order-by", "ID", "--password-stdin"},
         header + rowNull + rowMinus + row3a + row3b},
        {{"dump", "--order-by", "Title", db, "notes", "--password-stdin"},
         header + row3b + rowNull + row3a + rowMinus},
    };
    for (const DumpCase& c : cases) {
        SCOPED_TRACE(c.args[2] + " " + c.args[3]);
        const ToolRun r = run(c.args, "d1\n");
        EXPECT_EQ(0, r.code) << r.err;
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ("", r.err);
    }
}

// ---------------------------------------------------------------------------
// list shows words as dump shows values: control characters escaped

TEST_F(WordsTool, ListEscapesControlCharacters) {
    using jet::ColumnType;
    using jet::Value;
    const std::string db = work.file("c.mdb");
    // Written directly and not through build, so that the table can hold rows with a null word, an
    // empty word and a null number. The row without a number is stored last but listed first.
    jet::writeDatabase(db,
                       {jet::TableDef{"wjck",
                                      {{"bh", ColumnType::Long}, {"mc", ColumnType::Text, 255}},
                                      {{Value{std::int64_t{1}}, Value{"tab\there"}},
                                       {Value{std::int64_t{2}}, Value{"esc\x1b[31mred\x7f"}},
                                       {Value{std::int64_t{3}}, Value{"line\nbreak\r"}},
                                       {Value{std::int64_t{4}}, Value{"back\\slash"}},
                                       {Value{std::int64_t{5}}, Value{}},
                                       {Value{std::int64_t{6}}, Value{""}},
                                       {Value{}, Value{"无编号"}}}}},
                       "e1");
    const ToolRun plain = run({"list", db, "--password-stdin"}, "e1\n");
    EXPECT_EQ(0, plain.code) << plain.err;
    // Rows 5 and 6 have no word and are left out of the plain list, where they would be blank
    // lines. The TSV below shows them, as a number followed by an empty cell.
    EXPECT_EQ("无编号\ntab\\there\nesc\\x1B[31mred\\x7F\nline\\nbreak\\r\nback\\\\slash\n",
              plain.out);
    // A word with a backslash is put in quotes, where the backslash stands for itself. In a cell
    // without quotes it begins an escape, as in the \x1B printed for the escape character.
    const ToolRun tsv = run({"list", db, "--tsv", "--password-stdin"}, "e1\n");
    EXPECT_EQ(0, tsv.code) << tsv.err;
    // Tabs, line breaks and backslashes are quoted as spreadsheets quote them;
    // other control characters are escaped, so that nothing steers a terminal.
    EXPECT_EQ("bh\tmc\n\t无编号\n1\t\"tab\there\"\n2\tesc\\x1B[31mred\\x7F\n"
              "3\t\"line\nbreak\r\"\n4\t\"back\\slash\"\n5\t\n6\t\n",
              tsv.out);
}

// ---------------------------------------------------------------------------
// A refused password is explained by where it came from

TEST_F(WordsTool, RefusedSettingIsExplained) {
    const std::string db = list::wordDatabasePath(program.path());
    std::filesystem::create_directories(program.file("system"));
    // build() passes the password on standard input, so no settings file exists yet and each case
    // decides for itself what the tool finds.
    ASSERT_EQ(0, build("最\n", db, "k7315").code);
    const std::string ini = program.file(list::settingsFileName);
    const std::string database = "数据库文件“" + db + "”";
    const std::string settings = "设置文件“" + ini + "”";
    struct Case {
        const char* name;
        // nullopt means that there is no settings file. For the variable, a null pointer means
        // unset and "" means set but empty, which the tool treats like unset: the case "empty"
        // gets a message about the settings file alone.
        std::optional<std::string> settingsText;
        const char* environment;
        std::string message;
    };
    const std::vector<Case> cases{
        {"nothing", std::nullopt, nullptr,
         database +
             "设有密码，但没有找到密码设置：环境变量 QUILLORA_DATABASE_PASSWORD 没有设置或为空，" +
             settings + "不存在。"},
        {"empty", "[database]\nDatabasePassword=\n", "",
         database + "设有密码，但" + settings + "中的 DatabasePassword 为空。"},
        {"wrong", "[database]\nDatabasePassword=k7316\n", nullptr,
         database + "的密码不正确：请检查" + settings + "中的 DatabasePassword。"},
        {"wrong variable", std::nullopt, "k7316",
         database + "的密码不正确：请检查环境变量 QUILLORA_DATABASE_PASSWORD。"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(ini);
        if (c.settingsText)
            writeFile(ini, *c.settingsText);
        if (c.environment)
            ::setenv(list::passwordEnvironmentVariable, c.environment, 1);
        else
            ::unsetenv(list::passwordEnvironmentVariable);
        // list finds the database by its default path and dump is given that same path, so both
        // have to end with the same explanation.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"list"}, std::vector<std::string>{"dump", db, "wjck"}}) {
            SCOPED_TRACE(std::string(c.name) + " " + args[0]);
            const ToolRun r = run(args);
            EXPECT_EQ(1, r.code);
            EXPECT_EQ("", r.out);
            EXPECT_EQ(c.message + "\n", r.err);
        }
    }
}

TEST_F(WordsTool, SettingsFileThatIsAPipeIsAnErrorNotAHang) {
    // Opening a named pipe for reading waits until another process opens it for writing, and none
    // does here. The tool has to look at the kind of file before it opens it, or this test would
    // never end.
    ASSERT_EQ(0, ::mkfifo(program.file(list::settingsFileName).c_str(), 0600));
    const ToolRun r = run({"list"});
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("设置文件“" + program.file(list::settingsFileName) +
                  "”不是普通文件（而是命名管道），无法读取。\n",
              r.err);
}

// ---------------------------------------------------------------------------
// set-password

TEST_F(WordsTool, SetPasswordStoresWhatStandardInputHolds) {
    const std::string ini = program.file(list::settingsFileName);
    struct Case {
        std::string input;
        std::string password;
    };
    // One line end is removed from the input, LF or CR LF, and one case has none. The rest is kept
    // as typed, including spaces at both ends, and characters with a meaning in other settings
    // formats (; , = quotes, backslashes, @Variant) are neither quoted nor cut off.
    const std::vector<Case> cases{
        {"k7315\n", "k7315"},           {"a,b;c\r\n", "a,b;c"}, {"\\\"q\"\n", "\\\"q\""},
        {"@Variant(1)", "@Variant(1)"}, {"  pw  \n", "  pw  "}, {"x=y=z\n", "x=y=z"},
        {"密码Ä😀\n", "密码Ä😀"},
    };
    // Written once before the loop. The comment and the section [ui] have to survive all the
    // cases; the first one adds the section [database], and each later one replaces the password
    // line that it finds there.
    writeFile(ini, "; own note\n[ui]\nfont=宋体\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        const ToolRun r = run({"set-password"}, c.input);
        EXPECT_EQ(0, r.code) << r.err;
        EXPECT_EQ("已把密码写入设置文件“" + ini + "”。\n", r.out);
        // Reads the password back with the library's own function. SetUp removed the variable, so
        // the value can come only from the file.
        EXPECT_EQ(c.password, list::databasePassword(program.path()));
        EXPECT_EQ("; own note\n[ui]\nfont=宋体\n[database]\nDatabasePassword=" + c.password + "\n",
                  readFile(ini));
    }
    // The database the setting protects opens with it.
    writeFile(work.file("list.txt"), "最\n");
    const std::string db = list::wordDatabasePath(program.path());
    std::filesystem::create_directories(program.file("system"));
    // The password has a space in front, a semicolon, a quote and a backslash at its end. The
    // build takes it from the settings file; the first list gets it on standard input and the
    // second from the file, so what was stored must equal what was typed.
    ASSERT_EQ(0, run({"set-password"}, " a;b\"\\\n").code);
    ASSERT_EQ(0, run({"build", work.file("list.txt"), "-o", db}).code);
    EXPECT_EQ("最\n", run({"list", db, "--password-stdin"}, " a;b\"\\\n").out);
    EXPECT_EQ("最\n", run({"list"}).out);
}

TEST_F(WordsTool, SetPasswordRefusesWhatCannotBeALine) {
    const std::string ini = program.file(list::settingsFileName);
    writeFile(ini, "[database]\nDatabasePassword=old\n");
    struct Case {
        std::string input;
        std::string err;
    };
    // Only one line end is removed, so "a\n\n" still holds a line break and is refused, like a
    // lone carriage return in the middle. \xC3 must be followed by a byte from 80 to BF, which
    // \xDC is not. 21 characters are one too many for a password; 5000 get a different message,
    // which says that the input is no password at all. A line end alone counts as no password.
    const std::vector<Case> cases{
        {"a\nb\n", "密码中不能有换行符。没有写入设置文件。\n"},
        {"a\rb", "密码中不能有换行符。没有写入设置文件。\n"},
        {"a\n\n", "密码中不能有换行符。没有写入设置文件。\n"},
        {std::string("a\0b\n", 4), "密码中不能有空字符（U+0000）。没有写入设置文件。\n"},
        {"\xC3\xDC\n", "密码不是有效的 UTF-8。没有写入设置文件。\n"},
        {std::string(21, 'x'), "密码太长：最多 20 个字符。没有写入设置文件。\n"},
        {std::string(5000, 'x'), "标准输入太长，不是一个密码：没有写入设置文件。\n"},
        {"", "标准输入中没有密码（密码不能是空的）。没有写入设置文件。\n"},
        {"\n", "标准输入中没有密码（密码不能是空的）。没有写入设置文件。\n"},
        {"\r\n", "标准输入中没有密码（密码不能是空的）。没有写入设置文件。\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const ToolRun r = run({"set-password"}, c.input);
        EXPECT_EQ(1, r.code);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(c.err, r.err);
        // The old password must still be there after each refusal, so an input that cannot be used
        // never leaves an empty or half-written setting.
        EXPECT_EQ("[database]\nDatabasePassword=old\n", readFile(ini));
    }
    EXPECT_EQ(std::vector<std::string>{list::settingsFileName}, program.entries());
}

// --settings names another file; a symbolic link there stays a link, and the
// file it points to gets the password.
TEST_F(WordsTool, SetPasswordWritesOtherFilesAndThroughLinks) {
    const std::string target = work.file("real.ini");
    const std::string link = work.file("link.ini");
    writeFile(target, "[database]\r\nDatabasePassword=old\r\n");
    // Read and write for the owner and read for the group. A new file gets no group access, as the
    // end of this test shows, so this mode makes it visible whether the old permissions were kept.
    std::filesystem::permissions(target, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_read);
    // The link holds a relative name, which counts from the link's own folder. Writing must go
    // through it: replacing the link by a plain file would leave real.ini with the old password.
    std::filesystem::create_symlink("real.ini", link);
    const ToolRun r = run({"set-password", "--settings", link}, "n;1\n");
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_EQ("已把密码写入设置文件“" + link + "”。\n", r.out);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ("real.ini", std::filesystem::read_symlink(link).string());
    // The file uses CR LF, and the changed line must do so too, although the password arrived with
    // LF alone.
    EXPECT_EQ("[database]\r\nDatabasePassword=n;1\r\n", readFile(target));
    EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read,
              std::filesystem::status(target).permissions());
    EXPECT_EQ((std::vector<std::string>{"link.ini", "real.ini"}), work.entries());

    // A new file is readable by its owner only.
    ASSERT_EQ(0, run({"set-password", "--settings", work.file("new.ini")}, "p\n").code);
    EXPECT_EQ("[database]\nDatabasePassword=p\n", readFile(work.file("new.ini")));
    EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
              std::filesystem::status(work.file("new.ini")).permissions());
}

// ---------------------------------------------------------------------------
// build -o through a symbolic link

TEST_F(WordsTool, BuildThroughALinkRewritesItsTarget) {
    // The target lies in another folder than the link, and the link names it relative to its own
    // place. A tool that took "data/words.mdb" relative to the current folder would miss it.
    std::filesystem::create_directories(work.file("data"));
    const std::string target = work.file("data/words.mdb");
    const std::string link = work.file("current.mdb");
    ASSERT_EQ(0, build("旧\n", target).code);
    std::filesystem::create_symlink("data/words.mdb", link);
    const ToolRun r = build("新\n", link);
    EXPECT_EQ(0, r.code) << r.err;
    // The message names the path the user gave, and not the file that the link leads to.
    EXPECT_EQ("已把 1 个词写入“" + link + "”。\n", r.out);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ("data/words.mdb", std::filesystem::read_symlink(link).string());
    EXPECT_EQ("新\n", run({"list", target, "--password-stdin"}, "k7315\n").out);
    EXPECT_EQ("新\n", run({"list", link, "--password-stdin"}, "k7315\n").out);
}

// ---------------------------------------------------------------------------
// A long list survives the round trip

TEST_F(WordsTool, FiftyThousandWordsRoundTrip) {
    static const char* pool[] = {"最", "佳", "第", "一", "国", "家", "级", "美", "白",
                                 "祛", "斑", "a",  "B",  "z",  "%",  " ",  "0",  "9"};
    // A fixed start value makes the same list on each run, so a failure can be repeated. The
    // unsigned arithmetic wraps at 32 bits as intended, and the low eight bits are dropped because
    // they repeat after a short period in a generator of this kind.
    std::uint32_t state = 7;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    std::vector<std::pair<std::int64_t, std::string>> entries;
    std::string list;
    for (int i = 0; i < 50000; ++i) {
        std::string word;
        // From the fourth entry on, one in ten repeats an earlier word. The check for an empty
        // list keeps the remainder below from dividing by zero.
        if (i % 10 == 3 && !entries.empty()) {
            word = entries[next() % entries.size()].second; // a duplicate word
        } else {
            const std::size_t length = 1 + next() % 10;
            for (std::size_t k = 0; k < length; ++k)
                word += pool[next() % std::size(pool)];
            // A word made of spaces alone is replaced by "x", so each line has something visible
            // after its number.
            if (word.find_first_not_of(' ') == std::string::npos)
                word = "x";
        }
        // Gives numbers from -1000 to 28999. With 30000 possible values for 50000 entries, many
        // numbers must occur more than once.
        const auto bh = static_cast<std::int64_t>(next() % 30000) - 1000; // duplicates too
        entries.emplace_back(bh, word);
        list += std::to_string(bh) + "\t" + word + "\n";
    }
    // The sort must be stable: entries with the same number are listed in the order of the file,
    // and a plain sort could put them in another one.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string expected = "bh\tmc\n";
    // Words can be written here as they are. The pool has no tab, quote, backslash or line break,
    // so list --tsv has nothing to quote or escape.
    for (const auto& [bh, word] : entries)
        expected += std::to_string(bh) + "\t" + word + "\n";

    const std::string db = work.file("big.mdb");
    const auto start = std::chrono::steady_clock::now();
    const ToolRun built = build(list, db);
    const auto built_at = std::chrono::steady_clock::now();
    const ToolRun listed = run({"list", db, "--tsv", "--password-stdin"}, "k7315\n");
    const auto listed_at = std::chrono::steady_clock::now();
    ASSERT_EQ(0, built.code) << built.err;
    ASSERT_EQ(0, listed.code) << listed.err;
    EXPECT_EQ(expected, listed.out);
    using ms = std::chrono::milliseconds;
    // The times are printed for information. Nothing is compared with a limit, so a slow machine
    // does not fail the test.
    std::cout << "50000 words: build " << std::chrono::duration_cast<ms>(built_at - start).count()
              << " ms, list " << std::chrono::duration_cast<ms>(listed_at - built_at).count()
              << " ms, file " << std::filesystem::file_size(db) << " bytes\n";
}

// A numbered plain list of awkward words saved as .tsv: the real binary builds
// it; what list --tsv prints builds the same list again, and list prints the
// words as the file wrote them.
TEST_F(WordsTool, FiftyThousandWordPlainListNamedTsvThroughTheBinary) {
    // Unlike the pool above, this one has the characters that the list formats treat specially:
    // backslash, quote, tab, # and comma. They go into the file through lineEscaped.
    static const char* pool[] = {"最", "佳", "国", "家", "级", "美", "白", "a", "Z",
                                 "%",  "0",  " ",  "\\", "\"", "\t", "#",  "😀", ","};
    std::uint32_t state = 11;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    std::string list, words;
    for (int i = 0; i < 50000; ++i) {
        // Each word starts with 词 and gets up to seven more pieces, so it is never blank and never
        // begins with a # or a quote, even if the pool supplies one.
        std::string word = "词";
        for (std::size_t k = next() % 8; k > 0; --k)
            word += pool[next() % std::size(pool)];
        // Ascending numbers, so that list order is file order.
        list += std::to_string(i * 3 - 1000) + "\t" + list::lineEscaped(word) + "\n";
        // Collects what the plain list must print. As the numbers rise by 3 from -1000, the order
        // of the database is the order in which the words are added here.
        words += list::lineEscaped(word) + "\n";
    }
    writeFile(work.file("words.tsv"), list);
    writeFile(work.file("password"), "k7315\n");
    const std::string tool = quillora::testing::helpers::wordsBinary;
    // Goes through the shell, with the password file as standard input and both output streams
    // sent to files that the next call overwrites. The paths stand in single quotes, so they may
    // contain spaces but no single quote. The result is 0 only if the tool ran and ended with 0.
    auto runBinary = [&](const std::string& args) {
        return std::system(("'" + tool + "' " + args + " < '" + work.file("password") + "' > '" +
                            work.file("out") + "' 2> '" + work.file("err") + "'")
                               .c_str());
    };
    const std::string db = work.file("words.mdb");
    ASSERT_EQ(0,
              runBinary("build '" + work.file("words.tsv") + "' -o '" + db + "' --password-stdin"))
        << readFile(work.file("err"));
    EXPECT_EQ("已把 50000 个词写入“" + db + "”。\n", readFile(work.file("out")));
    ASSERT_EQ(0, runBinary("list '" + db + "' --password-stdin")) << readFile(work.file("err"));
    // Compared inside EXPECT_TRUE, so a difference is reported as false and does not print two
    // texts of 50000 lines.
    EXPECT_TRUE(readFile(work.file("out")) == words);
    ASSERT_EQ(0, runBinary("list '" + db + "' --tsv --password-stdin"))
        << readFile(work.file("err"));
    const std::string listed = readFile(work.file("out"));
    // The next run writes to "out" again, so the listing has to be moved before it can serve as
    // input. The new name also gives it the extension .tsv.
    std::filesystem::rename(work.file("out"), work.file("listed.tsv"));
    const std::string again = work.file("again.mdb");
    ASSERT_EQ(
        0, runBinary("build '" + work.file("listed.tsv") + "' -o '" + again + "' --password-stdin"))
        << readFile(work.file("err"));
    ASSERT_EQ(0, runBinary("list '" + again + "' --tsv --password-stdin"))
        << readFile(work.file("err"));
    EXPECT_TRUE(readFile(work.file("out")) == listed);
}

// ---------------------------------------------------------------------------
// Lists with a header line: CSV as spreadsheets export it, TSV

struct TableCase {
    std::string name;
    std::string file; // the list's file name: its extension may say the form
    std::string list;
    std::string tsv; // list --tsv
};

void PrintTo(const TableCase& c, std::ostream* os) {
    *os << c.name;
}

class WordsToolTable : public WordsTool, public ::testing::WithParamInterface<TableCase> {};

// Writes the list under the name the case asks for, because the extension can decide how it is
// read, and compares the columns that come back. Notes are allowed on the error stream, a refusal
// is not.
TEST_P(WordsToolTable, BuildsTheColumnsAndListsThemBack) {
    const TableCase& c = GetParam();
    const std::string db = work.file("w.mdb");
    writeFile(work.file(c.file), c.list);
    const ToolRun built = run({"build", work.file(c.file), "-o", db, "--password-stdin"}, "k\n");
    EXPECT_EQ(0, built.code) << built.err;
    expectOnlyNotes(built.err);
    const ToolRun tsv = run({"list", db, "--tsv", "--password-stdin"}, "k\n");
    EXPECT_EQ(0, tsv.code) << tsv.err;
    EXPECT_EQ(c.tsv, tsv.out);
}

const std::string longText = repeat("说明", 200); // 400 characters: a memo

INSTANTIATE_TEST_SUITE_P(
    Cases, WordsToolTable,
    ::testing::Values(
        TableCase{
            "CsvAllColumns", "w.csv",
            "bh,mc,lb,sm,jy\n2,最佳,绝对化用语,广告法禁止,出色\n1,最,绝对化用语,绝对化,更加\n",
            "bh\tmc\tlb\tsm\tjy\n1\t最\t绝对化用语\t绝对化\t更加\n2\t最佳\t绝对化用语\t广告法禁止\t"
            "出色\n"},
        TableCase{"CsvQuotedCommasQuotesAndLineBreaks", "w.csv",
                  "mc,sm,jy\n\"a,b\",\"说\"\"明\"\"\",\"一行\n二行\"\n\"\"\"\",\"x\r\ny\",\n",
                  "bh\tmc\tsm\tjy\n2\ta,"
                  "b\t\"说\"\"明\"\"\"\t\"一行\n二行\"\n4\t\"\"\"\"\t\"x\r\ny\"\t\n"},
        TableCase{"CsvBomCrLfAndCase", "W.CSV",
                  "\xEF\xBB\xBF"
                  "BH,Mc,LB\r\n5,美白,特殊化妆品功效\r\n6,\"祛斑\",\r\n",
                  "bh\tmc\tlb\n5\t美白\t特殊化妆品功效\n6\t祛斑\t\n"},
        TableCase{"CsvBlankRowsAndEmptyRecordsSkipped", "w.csv", "mc,lb\n\n最,其他\n,\n\r\n第一,\n",
                  "bh\tmc\tlb\n3\t最\t其他\n6\t第一\t\n"},
        TableCase{"CsvColumnsInAnyOrder", "w.csv", "jy,mc,bh\n更加,最,9\n",
                  "bh\tmc\tjy\n9\t最\t更加\n"},
        TableCase{"CsvOnlyWords", "w.csv", "mc\n最\n\"最,佳\"\n", "bh\tmc\n2\t最\n3\t最,佳\n"},
        TableCase{"CsvLongMemo", "w.csv", "mc,sm\n最,\"" + longText + "\"\n",
                  "bh\tmc\tsm\n2\t最\t" + longText + "\n"},
        TableCase{"CsvDetectedByItsHeader", "list.txt", "mc,lb\n最,其他\n",
                  "bh\tmc\tlb\n2\t最\t其他\n"},
        TableCase{"TsvDetectedByItsHeader", "list.txt",
                  "bh\tmc\tlb\tsm\tjy\n1\t最\t绝对化用语\t\"带\t制表符\"\t\n",
                  "bh\tmc\tlb\tsm\tjy\n1\t最\t绝对化用语\t\"带\t制表符\"\t\n"},
        TableCase{"TsvByItsExtension", "w.tsv", "MC\tsm\n最佳\t5\"高\n",
                  "bh\tmc\tsm\n2\t最佳\t\"5\"\"高\"\n"},
        TableCase{"PlainListWithCommasStaysPlain", "list.txt", "最,佳\nmc\n",
                  "bh\tmc\n1\t最,佳\n2\tmc\n"},
        TableCase{"PlainNumberedListStaysPlain", "list.txt", "1\tmc\n", "bh\tmc\n1\tmc\n"},
        // A numbered plain list saved as .tsv (what list --tsv printed for a list
        // without lb, sm, jy before it always wrote its header line).
        TableCase{"PlainListNamedTsv", "w.tsv", "1\t最\n-2\tmc\n", "bh\tmc\n-2\tmc\n1\t最\n"},
        TableCase{"TsvEscapesAndQuotes", "w.tsv",
                  "mc\tsm\n\\\"a\\\\b\t\"引\t号\"\"\"\n\"x\ty\"\tC:\\\\\\x41\n",
                  "bh\tmc\tsm\n2\t\"\"\"a\\b\"\t\"引\t号\"\"\"\n3\t\"x\ty\"\t\"C:\\A\"\n"},
        TableCase{"CsvBackslashesAreCharacters", "w.csv", "mc\na\\tb\n", "bh\tmc\n2\t\"a\\tb\"\n"}),
    [](const auto& info) { return info.param.name; });

// The sample list: written back by list --tsv exactly as it is.
TEST_F(WordsTool, SampleListRoundTrips) {
    // Opened in binary mode so that no line end is translated. The result is compared byte by
    // byte, so data/words.tsv has to stay in the form that list --tsv prints: sorted by number,
    // with its quoting and line ends. An edit that breaks this fails here.
    std::ifstream in(QUILLORA_SOURCE_DIR "/data/words.tsv", std::ios::binary);
    const std::string sample{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(sample.empty());
    const std::string db = work.file("w.mdb");
    writeFile(work.file("words.tsv"), sample);
    ASSERT_EQ(0, run({"build", work.file("words.tsv"), "-o", db, "--password-stdin"}, "k\n").code);
    EXPECT_EQ(sample, run({"list", db, "--tsv", "--password-stdin"}, "k\n").out);
}

struct BadTableCase {
    std::string name;
    std::string file;
    std::string list;
    std::vector<std::string> problems; // after 词表“path”
};

void PrintTo(const BadTableCase& c, std::ostream* os) {
    *os << c.name;
}

class WordsToolBadTable : public WordsTool, public ::testing::WithParamInterface<BadTableCase> {};

// Works like the test for refused plain lists, but the last line counts places (处) and not lines
// (行), since one line of a table can hold several problems: the unknown columns of a header are
// reported one by one.
TEST_P(WordsToolBadTable, ReportsEveryProblemAndWritesNothing) {
    const BadTableCase& c = GetParam();
    writeFile(work.file(c.file), c.list);
    const ToolRun r =
        run({"build", work.file(c.file), "-o", work.file("w.mdb"), "--password-stdin"}, "k\n");
    std::string expected;
    for (const std::string& p : c.problems)
        expected += "词表“" + work.file(c.file) + "”" + p + "\n";
    expected += "词表中有 " + std::to_string(c.problems.size()) + " 处不能使用，没有写入数据库。\n";
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(expected, r.err);
    EXPECT_EQ(std::vector<std::string>{c.file}, work.entries());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WordsToolBadTable,
    ::testing::Values(
        BadTableCase{
            "UnknownColumn",
            "w.csv",
            "mc,说明,lb,note\n最,a,b,c\n",
            {"第 1 行的表头中第 2 列“说明”不是可用的列名（可用：bh、mc、lb、sm、jy、lw）。",
             "第 1 行的表头中第 4 列“note”不是可用的列名（可用：bh、mc、lb、sm、jy、lw）。"}},
        BadTableCase{
            "UnknownColumnInTsv",
            "list.txt",
            "mc\tlb\txx\n最\t\t\n",
            {"第 1 行的表头中第 3 列“xx”不是可用的列名（可用：bh、mc、lb、sm、jy、lw）。"}},
        BadTableCase{
            "MissingMc", "w.csv", "\n\nbh,lb\n1,x\n", {"第 3 行的表头中没有 mc 列（词）。"}},
        BadTableCase{"DuplicateColumn",
                     "w.tsv",
                     "mc\tlb\tLB\n最\ta\tb\n",
                     {"第 1 行的表头中列“LB”出现了不止一次。"}},
        BadTableCase{"UnclosedQuote",
                     "w.csv",
                     "mc,sm\n最,\"说明\n没有结束\n",
                     {"第 2 行开始的带引号字段没有结束的引号。"}},
        BadTableCase{
            "TextAfterClosingQuote",
            "w.csv",
            "mc,sm\n最,\"说明\"x\n",
            {"第 2 行：带引号的字段在结束的引号后面还有内容（字段中的引号应写成两个引号 \"\"）。"}},
        BadTableCase{"BadRows",
                     "w.csv",
                     "bh,mc,lb\n1,最\nx,最佳,a\n3,,a\n4,第一," + repeat("类", 256) + "\n,第二,a\n",
                     {"第 2 行有 2 个字段，表头有 3 个。",
                      "第 3 行的编号“x”不是 -2147483648 到 2147483647 之间的整数。",
                      "第 4 行没有词（mc 为空）。",
                      "第 5 行的类别（lb）长 256 个字符，超过上限 255 个字符。",
                      "第 6 行的编号“”不是 -2147483648 到 2147483647 之间的整数。"}},
        BadTableCase{"WordTooLong",
                     "w.csv",
                     "mc\n" + repeat("字", 256) + "\n",
                     {"第 2 行的词长 256 个字符，超过上限 255 个字符。"}}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// An empty list would make every label pass: written only when asked for.

TEST_F(WordsTool, EmptyListsAreRefusedUnlessAllowed) {
    const std::string db = work.file("w.mdb");
    struct Case {
        std::string file;
        std::string list;
    };
    // Different ways to have no words: an empty file, blank lines, a byte order mark alone, and
    // headers without rows in CSV, TSV and a .txt file. Each must be recognised as empty and not
    // reported as a damaged list.
    const std::vector<Case> cases{{"list.txt", ""},
                                  {"list.txt", "\n\r\n \n\t\n"},
                                  {"list.txt", "\xEF\xBB\xBF"},
                                  {"w.csv", "mc,lb\r\n"},
                                  {"w.csv", "\r\n"},
                                  {"w.tsv", "bh\tmc\n"},
                                  {"list.txt", "mc\tsm\n\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + ": " + c.list);
        // The run with --allow-empty at the end of each case empties the database, so a word is
        // put back first; otherwise the comparison after a refusal would prove little. build()
        // also writes list.txt, so the case's own file has to be written after this line.
        ASSERT_EQ(0, build("旧\n", db).code);
        const std::string before = readFile(db);
        writeFile(work.file(c.file), c.list);
        const ToolRun refused =
            run({"build", work.file(c.file), "-o", db, "--password-stdin"}, "k7315\n");
        EXPECT_EQ(1, refused.code);
        EXPECT_EQ("", refused.out);
        EXPECT_EQ("词表“" + work.file(c.file) +
                      "”中没有词：生成的词库会是空的，之后的每次检查都不会发现违禁词。没有写入数据"
                      "库；确实要生成空词库时，请加上 --allow-empty。\n",
                  refused.err);
        EXPECT_EQ(before, readFile(db));

        const ToolRun allowed = run(
            {"build", work.file(c.file), "-o", db, "--allow-empty", "--password-stdin"}, "k7315\n");
        EXPECT_EQ(0, allowed.code) << allowed.err;
        EXPECT_EQ("已把 0 个词写入“" + db + "”。\n", allowed.out);
        EXPECT_EQ("", run({"list", db, "--password-stdin"}, "k7315\n").out);
    }
}

// ---------------------------------------------------------------------------
// Lists as spreadsheets save them

std::string utf16(const std::string& utf8, bool bigEndian) {
    // Starts with the byte order mark, U+FEFF in the chosen byte order.
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    const std::u16string units = sys::utf8::toUtf16(utf8).value();
    for (const char16_t unit : units) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        // The order of the two bytes is the whole difference between the forms: 最 (U+6700) becomes
        // 67 00 in big-endian and 00 67 in little-endian order.
        out += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

TEST_F(WordsTool, SpreadsheetEncodingsBuild) {
    const std::string table = "mc\tlb\r\n最佳\t绝对化用语\r\n美白\t\r\n";
    const std::string tableTsv = "bh\tmc\tlb\n2\t最佳\t绝对化用语\n3\t美白\t\n";
    // 最佳,绝对化用语 / 美白, / 祛斑,特殊 in GBK
    const std::string gbkCsv =
        "mc,lb\r\n\xD7\xEE\xBC\xD1,\xBE\xF8\xB6\xD4\xBB\xAF\xD3\xC3\xD3\xEF\r\n"
        "\xC3\xC0\xB0\xD7,\r\n";
    struct Case {
        std::string name;
        std::string file;
        std::string bytes;
        std::string encoding; // in the report; empty for UTF-8
        std::string tsv;      // list --tsv
    };
    const std::vector<Case> cases{
        {"Utf16LeUnicodeText", "words.txt", utf16(table, false), "UTF-16LE", tableTsv},
        {"Utf16BeUnicodeText", "words.txt", utf16(table, true), "UTF-16BE", tableTsv},
        {"Utf16LePlain", "words.txt", utf16("最佳\r\n美白\r\n", false), "UTF-16LE",
         "bh\tmc\n1\t最佳\n2\t美白\n"},
        {"GbkCsv", "words.csv", gbkCsv, "GB18030", tableTsv},
        {"CrLineEnds", "words.csv", "mc,lb\r最佳,绝对化用语\r美白,\r", "", tableTsv},
        {"CrLineEndsPlain", "words.txt", "最佳\r美白", "", "bh\tmc\n1\t最佳\n2\t美白\n"},
    };
    const std::string db = work.file("w.mdb");
    // The cases share one database path. Each build replaces the result of the one before, which
    // needs no --force because the password is the same.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(work.file(c.file), c.bytes);
        const ToolRun built =
            run({"build", work.file(c.file), "-o", db, "--password-stdin"}, "k7315\n");
        EXPECT_EQ(0, built.code) << built.err;
        // The encoding is mentioned only if it is not UTF-8, so the cases with lone carriage
        // returns expect the plain message. The GBK bytes are reported as GB18030, the larger
        // encoding that contains GBK.
        EXPECT_EQ("已把 2 个词写入“" + db + "”" +
                      (c.encoding.empty() ? "" : "（词表按 " + c.encoding + " 编码读取）") + "。\n",
                  built.out);
        EXPECT_EQ(c.tsv, run({"list", db, "--tsv", "--password-stdin"}, "k7315\n").out);
    }
}

TEST_F(WordsTool, FilesThatAreNotTextSayHowToSaveThem) {
    const std::string advice =
        "请在表格软件中另存为“CSV UTF-8（逗号分隔）”，或在文本编辑器中以 UTF-8 编码保存。\n";
    struct Case {
        std::string bytes;
        std::string err; // after 词表“path”
    };
    // The last case has a little-endian byte order mark, then the unit D800 and the letter A. D800
    // is the first half of a surrogate pair and needs a second half after it, so decoding fails at
    // the third byte of the file. Strings with zero bytes inside are given their length.
    const std::vector<Case> cases{
        {std::string("PK\x03\x04\x14\0\x06\0", 8),
         "是Excel 工作簿（.xlsx）或其他压缩文件，不是文本文件。" + advice},
        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0",
         "是Excel 97-2003 工作簿（.xls），不是文本文件。" + advice},
        {std::string("\xFF\xFE\x00\xD8\x41\x00", 6),
         "是 UTF-16LE 文本，但第 3 个字节起无法按 UTF-16LE 解码。" + advice},
    };
    const std::string list = work.file("words.csv");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        writeFile(list, c.bytes);
        const ToolRun r =
            run({"build", list, "-o", work.file("w.mdb"), "--password-stdin"}, "k7315\n");
        EXPECT_EQ(1, r.code);
        EXPECT_EQ("", r.out);
        EXPECT_EQ("词表“" + list + "”" + c.err, r.err);
    }
    EXPECT_EQ(std::vector<std::string>{"words.csv"}, work.entries());
}

// ---------------------------------------------------------------------------
// Every list printed builds back into the same rows.

TEST_F(WordsTool, ListedListsBuildBackIntoTheSameDatabase) {
    using jet::ColumnType;
    using jet::Value;
    // Words that could be mistaken for something else when a list is read: escapes, quotes, line
    // breaks, spaces at the ends, a comment, header lines and a byte order mark. The loop below
    // refers to some of them by position, so a word added in the middle shifts those numbers.
    const std::vector<std::string> hostile{"a\\b",
                                           "\\x41",
                                           "tab\there",
                                           "cr\rhere",
                                           "lf\nhere",
                                           "crlf\r\nhere",
                                           "\"",
                                           "\"q\"",
                                           "5\"高",
                                           " lead",
                                           "trail ",
                                           " ",
                                           "\x01\x1F\x7F",
                                           "😀𠀋",
                                           "#注释",
                                           "mc",
                                           "mc,lb",
                                           "bh\tmc\tsm",
                                           "\xEF\xBB\xBF佳",
                                           "最,佳"};
    for (const bool explained : {false, true}) {
        std::vector<jet::ColumnDef> columns{{"bh", ColumnType::Long}, {"mc", ColumnType::Text}};
        if (explained)
            columns.push_back({"sm", ColumnType::Memo});
        // A list's first line has rules of its own (header, byte order mark):
        // the words those rules concern come first once each.
        for (const std::size_t first : {0, 6, 11, 15, 16, 17, 18}) {
            SCOPED_TRACE(lineEscaped(hostile[first]) + (explained ? " with sm" : ""));
            std::vector<jet::Row> rows;
            for (std::size_t i = 0; i < hostile.size(); ++i) {
                // Turns the list around so that the chosen word comes first and none is lost: with
                // first = 15, row 1 gets "mc" and row 6 gets hostile[20 % 20], the first word.
                const std::string& word = hostile[(first + i) % hostile.size()];
                rows.push_back({Value{static_cast<std::int64_t>(i + 1)}, Value{word}});
                if (explained)
                    rows.back().push_back(Value{word});
            }
            const std::string db = work.file("original.mdb");
            // Writes the rows straight into the database, so the words are stored without passing
            // through the list reader that this test is meant to check.
            jet::writeDatabase(db, {jet::TableDef{"wjck", columns, rows}}, "k7315");
            // dump shows all the columns with control characters escaped, so two databases with
            // equal dumps have the same numbers, words and explanations in the same order.
            const std::string dumped = run({"dump", db, "wjck", "--password-stdin"}, "k7315\n").out;
            // The same text is read under both names. As .txt its form has to be recognised from
            // the header line, as .tsv the extension already says it.
            for (const char* name : {"listed.txt", "listed.tsv"}) {
                SCOPED_TRACE(name);
                const std::string tsv =
                    run({"list", db, "--tsv", "--password-stdin"}, "k7315\n").out;
                writeFile(work.file(name), tsv);
                const std::string rebuilt = work.file("rebuilt.mdb");
                ASSERT_EQ(
                    0, run({"build", work.file(name), "-o", rebuilt, "--password-stdin"}, "k7315\n")
                           .code);
                EXPECT_EQ(dumped,
                          run({"dump", rebuilt, "wjck", "--password-stdin"}, "k7315\n").out);
                // The plain list: the same words in the same order.
                const std::string plain = run({"list", db, "--password-stdin"}, "k7315\n").out;
                writeFile(work.file(name), plain);
                ASSERT_EQ(
                    0, run({"build", work.file(name), "-o", rebuilt, "--password-stdin"}, "k7315\n")
                           .code);
                // The plain form has no numbers, and build gives the words new ones. Therefore the
                // two listings are compared here and not the dumps.
                EXPECT_EQ(plain, run({"list", rebuilt, "--password-stdin"}, "k7315\n").out);
            }
            if (explained)
                break; // one order is enough for the header form
        }
    }
}

} // namespace
} // namespace quillora::tools
