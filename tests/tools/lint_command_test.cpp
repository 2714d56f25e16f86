// quillora-words lint: a database and a list file give the same findings, one a
// line or as JSON Lines (a file's entries named by its lines, a database's by
// their positions), and the exit status tells whether there is an error.

#include "list/database.h"
#include "list/listfile.h"
#include "list/settings.h"
#include "tests/support/files.h"
#include "tools/words/tool.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <sstream>

namespace quillora::tools {
namespace {

using testsupport::TempDir;

struct ToolRun {
    int code = -1;
    std::string out, err;
};

ToolRun run(const std::vector<std::string>& args, const std::string& input,
            const TempDir& program) {
    std::istringstream in(input);
    std::ostringstream out, err;
    const int code = runWordsTool(args, in, out, err, {program.path() + "/", {}});
    return {code, out.str(), err.str()};
}

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

const char* listWithMistakes = "bh\tmc\tlb\tsm\n"
                               "1\t最佳\t绝对化\t绝对化用语\n"
                               "2\t最佳\t绝对化\t绝对化用语\n"
                               "3\t第一\t绝对化\t\n"
                               "4\t第一品牌\t绝对化\t绝对化用语\n";

TEST(LintCommand, ListFileAndDatabaseGiveTheSameFindings) {
    ::unsetenv(list::passwordEnvironmentVariable);
    const TempDir program, work;
    testsupport::writeFile(work.file("list.tsv"), listWithMistakes);
    const ToolRun text = run({"lint", work.file("list.tsv")}, {}, program);
    EXPECT_EQ(text.code, 1) << text.err;
    EXPECT_EQ(lines(text.out), (std::vector<std::string>{
                                   "第 2、3 行 [错误 duplicate-word] 词“最佳”出现了 2 次。",
                                   "第 4 行 [错误 no-reason] 词“第一”没有说明（sm）。",
                                   "第 4、5 行 [提示 contained] 词“第一”包含在更长的词“第一品牌”"
                                   "中：那些词出现的地方它也会标红。",
                                   "共 4 个词：2 处错误，1 条提示。",
                               }));

    const ToolRun built =
        run({"build", work.file("list.tsv"), "-o", work.file("list.mdb"), "--password-stdin"},
            "k7315\n", program);
    ASSERT_EQ(built.code, 0) << built.err;
    const ToolRun json =
        run({"lint", work.file("list.mdb"), "--format", "json", "--password-stdin"}, "k7315\n",
            program);
    EXPECT_EQ(json.code, 1) << json.err;
    const auto found = lines(json.out);
    ASSERT_EQ(found.size(), 3u);
    const QJsonObject first = QJsonDocument::fromJson(QByteArray::fromStdString(found[0])).object();
    EXPECT_EQ(first["kind"].toString(), QStringLiteral("duplicate-word"));
    EXPECT_EQ(first["severity"].toString(), QStringLiteral("error"));
    EXPECT_EQ(first["rows"].toVariant().toList(), QVariantList({1, 2}));
    EXPECT_EQ(first["message"].toString(), QStringLiteral("词“最佳”出现了 2 次。"));
    const QJsonObject last = QJsonDocument::fromJson(QByteArray::fromStdString(found[2])).object();
    EXPECT_EQ(last["severity"].toString(), QStringLiteral("info"));
}

// Values build refuses (an empty word, a number that is none, a word too long
// for its column) are the list check's own findings, on the lines they stand
// on, beside the rest of the list's mistakes; only what cannot be read at all
// is unreadable.
TEST(LintCommand, ValuesBuildRefusesAreFindingsOfTheirOwn) {
    const TempDir program, work;
    std::string longWord;
    for (int i = 0; i < 256; ++i)
        longWord += "长";
    testsupport::writeFile(work.file("list.csv"), "bh,mc,lb\n"
                                                  "1,最佳,绝对化\n"
                                                  "\n"
                                                  "2,,绝对化\n"
                                                  "x,祛斑,功效\n"
                                                  "3," +
                                                      longWord + ",功效\n3,美白,功效\n");
    const ToolRun r = run({"lint", work.file("list.csv")}, {}, program);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(lines(r.out),
              (std::vector<std::string>{
                  "第 4 行 [错误 empty-word] 这一条没有词。",
                  "第 5 行 [错误 missing-number] 词“祛斑”没有编号。",
                  "第 6、7 行 [错误 duplicate-number] 编号 3 用了 2 次。",
                  "第 6 行 [错误 too-long] 词长 256 个字符，超过这一列的上限 255 个字符。",
                  "共 5 个词：4 处错误，0 条提示。",
              }));

    testsupport::writeFile(work.file("broken.csv"), "bh,mc\n\"最佳,1\n");
    const ToolRun broken = run({"lint", work.file("broken.csv")}, {}, program);
    EXPECT_EQ(broken.code, 1);
    EXPECT_NE(broken.out.find("[错误 unreadable]"), std::string::npos) << broken.out;

    // What the reader took as it stands (a backslash that begins no escape, the
    // tab of an empty neighbouring cell) is information, named by its line.
    testsupport::writeFile(work.file("other.txt"), "外\\挂\n第一次\n最佳\t\n");
    const ToolRun noted = run({"lint", work.file("other.txt")}, {}, program);
    EXPECT_EQ(noted.code, 0) << noted.err;
    const std::string list = "词表“" + work.file("other.txt") + "”";
    EXPECT_EQ(lines(noted.out),
              (std::vector<std::string>{
                  "[提示 read-note] " + list +
                      "第 1 行的词中“\\挂”不是转义，已按反斜杠本身读取（要写转义时，反斜杠本身写作 "
                      "\\\\）。",
                  "[提示 read-note] " + list + "第 3 行末尾的制表符已忽略（词是“最佳”）。",
                  "共 3 个词：0 处错误，2 条提示。",
              }));
}

TEST(LintCommand, ExitStatusAndUsage) {
    ::unsetenv(list::passwordEnvironmentVariable);
    const TempDir program, work;
    testsupport::writeFile(work.file("clean.txt"), "最佳\n治疗\n");
    testsupport::writeFile(work.file("info.txt"), "最佳\n最佳效果\n");
    testsupport::writeFile(work.file("broken.csv"), "bh,mc\nx,最佳\n");
    struct Case {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"lint", work.file("clean.txt")}, 0},
        {{"lint", work.file("info.txt")}, 0}, // information only
        {{"lint", work.file("broken.csv")}, 1},
        {{"lint", work.file("missing.csv")}, 1},
        {{"lint"}, 2},
        {{"lint", work.file("clean.txt"), "--format", "xml"}, 2},
        {{"lint", work.file("clean.txt"), "--password=x"}, 2},
    };
    for (const Case& c : cases) {
        const ToolRun r = run(c.args, {}, program);
        EXPECT_EQ(r.code, c.code) << c.args.back() << "\n" << r.out << r.err;
    }
}

} // namespace
} // namespace quillora::tools
