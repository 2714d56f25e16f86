// quillora-words lint: a database and a list file give the same findings, one a
// line or as JSON Lines, and the exit status tells whether there is an error.

#include "check/settings.h"
#include "tests/support/files.h"
#include "tools/words_tool.h"
#include "wordlist/database.h"
#include "wordlist/listtext.h"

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
    ::unsetenv(check::passwordEnvironmentVariable);
    const TempDir program, work;
    testsupport::writeFile(work.file("list.tsv"), listWithMistakes);
    const ToolRun text = run({"lint", work.file("list.tsv")}, {}, program);
    EXPECT_EQ(text.code, 1) << text.err;
    EXPECT_EQ(lines(text.out), (std::vector<std::string>{
                                   "第 1、2 行 [错误 duplicate-word] 词“最佳”出现了 2 次。",
                                   "第 3 行 [错误 no-reason] 词“第一”没有说明（sm）。",
                                   "第 3、4 行 [提示 contained] 词“第一”包含在更长的词“第一品牌”"
                                   "中：那些词出现的地方它也会标红。",
                                   "共 4 条：2 处错误，1 条提示。",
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

TEST(LintCommand, ExitStatusAndUsage) {
    ::unsetenv(check::passwordEnvironmentVariable);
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

// The window's export is a list build reads back to the same entries, whatever
// the fields hold.
TEST(ListText, ExportReadsBackThroughBuildsReader) {
    const std::vector<wordlist::Entry> entries{
        {1, QStringLiteral("最佳"), QStringLiteral("绝对化"), QStringLiteral("说明, 带逗号"), {}},
        {2, QStringLiteral("SPF\"100\""), {}, QStringLiteral("两行\n说明"), QStringLiteral("a\tb")},
        {-3, QStringLiteral(" 空白 "), QStringLiteral("类"), {}, QStringLiteral("建议")},
    };
    for (const char* name : {"list.csv", "list.tsv"}) {
        SCOPED_TRACE(name);
        const QChar delimiter = std::string(name).ends_with(".tsv") ? u'\t' : u',';
        const std::string text =
            wordlist::listFileText(entries, wordlist::ListShape{}, delimiter).toStdString();
        const ListFile parsed = parseListFile(name, text);
        ASSERT_TRUE(parsed.problems.empty()) << parsed.problems.front();
        jet::ResultSet rows;
        for (const auto& c : parsed.table.columns)
            rows.columns.push_back(c.name);
        rows.rows = parsed.table.rows;
        EXPECT_EQ(wordlist::entriesFromResult(rows), entries);
    }
}

TEST(ListText, PastedRows) {
    struct Case {
        QString text;
        std::vector<wordlist::Entry> entries;
    } cases[] = {
        {QStringLiteral("最佳\t绝对化\n治疗\r\n"),
         {{std::nullopt, QStringLiteral("最佳"), QStringLiteral("绝对化"), {}, {}},
          {std::nullopt, QStringLiteral("治疗"), {}, {}, {}}}},
        {QStringLiteral("7\t最佳\n8\t治疗\n"),
         {{7, QStringLiteral("最佳"), {}, {}, {}}, {8, QStringLiteral("治疗"), {}, {}, {}}}},
        {QStringLiteral("mc\tsm\n最佳\t\"两\n行\"\n\t\n"),
         {{std::nullopt, QStringLiteral("最佳"), {}, QStringLiteral("两\n行"), {}}}},
        {QStringLiteral("编号\t词\t建议\n5\t最佳\t出色\n"),
         {{5, QStringLiteral("最佳"), {}, {}, QStringLiteral("出色")}}},
        {QString(), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wordlist::pastedEntries(c.text), c.entries) << c.text.toStdString();
}

} // namespace
} // namespace quillora::tools
