// quillora-check as an object: full output for tables of texts and word lists
// in every format, encodings, several files, standard input, usage, the
// database and its password, and the exit status.

#include "support.h"
#include "sys/syserror.h"
#include "tests/support/helper_paths.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

namespace quillora::tools::testing {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>; // name, bytes

// ---------------------------------------------------------------------------
// Full output

struct OutputCase {
    // Also becomes part of the test's name through the generator below, so it must be unique and
    // made of letters and digits.
    const char* name;
    // In the order the rows are written to the table, which need not be the order of the report:
    // hits follow the number of the word, not its row.
    std::vector<WordRow> rows;
    Files files;
    // The complete standard output in each format. The text form is expected twice, with --format
    // text and with no --format at all.
    std::string text, json, tsv;
    int code;
};

// The header comes out even when there is no hit, so the NoHit case expects exactly this string.
// It has to be defined before outputCases: both are initialised at program start in the order they
// stand here, and the table copies this string into its rows.
const std::string tsvHeader = "file\tline\tcolumn\toffset\tlength\tbh\tword\tcategory\treason\tsugg"
                              "estion\tkind\tform\tkinds\n";

// Hits are grouped by word in ascending number, and within a word they go by position. In 美白祛斑美白
// with 祛斑 as number 1 and 美白 as number 2, the hit at offset 2 comes first, then those at 0 and 4.
// Numbers compare as numbers, so -5 comes before 3. A line break takes one offset whatever its
// bytes: the four 最 separated by CR LF, CR and LF stand at 0, 2, 4 and 6. Columns start at 1,
// offsets at 0.
const OutputCase outputCases[] = {
    {"NoHit",
     {{1, "美白"}},
     {{"a.txt", "清爽保湿\n"}},
     "a.txt: 系统共查出违禁词汇 0 个\n",
     R"({"file":"a.txt","source":"text","encoding":"UTF-8","encodingUncertain":false,"encodingAlternatives":[],"count":0,"hits":[],"categories":[],"variants":[]})"
     "\n",
     tsvHeader,
     0},
    {"WordByWordInListOrderThenByPosition",
     {{2, "美白"}, {1, "祛斑"}},
     {{"a.txt", "美白祛斑美白"}},
     "a.txt:1:3: 祛斑（编号 1，偏移 2）\n"
     "a.txt:1:1: 美白（编号 2，偏移 0）\n"
     "a.txt:1:5: 美白（编号 2，偏移 4）\n"
     "a.txt: 系统共查出违禁词汇 3 个\n",
     R"({"file":"a.txt","source":"text","encoding":"UTF-8","encodingUncertain":false,"encodingAlternatives":[],"count":3,"hits":[)"
     R"({"word":"祛斑","bh":"1","offset":2,"length":2,"line":1,"column":3,"category":null,"reason":null,"suggestion":null},)"
     R"({"word":"美白","bh":"2","offset":0,"length":2,"line":1,"column":1,"category":null,"reason":null,"suggestion":null},)"
     R"({"word":"美白","bh":"2","offset":4,"length":2,"line":1,"column":5,"category":null,"reason":null,"suggestion":null}],"categories":[],"variants":[]})"
     "\n",
     tsvHeader + "a.txt\t1\t3\t2\t2\t1\t祛斑\t\t\t\thit\t\t\n"
                 "a.txt\t1\t1\t0\t2\t2\t美白\t\t\t\thit\t\t\n"
                 "a.txt\t1\t5\t4\t2\t2\t美白\t\t\t\thit\t\t\n",
     1},
    {"CrLfCrAndLfAreOneBreakEach",
     {{1, "最"}},
     {{"a.txt", "最\r\n最\r最\n最"}},
     "a.txt:1:1: 最（编号 1，偏移 0）\n"
     "a.txt:2:1: 最（编号 1，偏移 2）\n"
     "a.txt:3:1: 最（编号 1，偏移 4）\n"
     "a.txt:4:1: 最（编号 1，偏移 6）\n"
     "a.txt: 系统共查出违禁词汇 4 个\n",
     R"({"file":"a.txt","source":"text","encoding":"UTF-8","encodingUncertain":false,"encodingAlternatives":[],"count":4,"hits":[)"
     R"({"word":"最","bh":"1","offset":0,"length":1,"line":1,"column":1,"category":null,"reason":null,"suggestion":null},)"
     R"({"word":"最","bh":"1","offset":2,"length":1,"line":2,"column":1,"category":null,"reason":null,"suggestion":null},)"
     R"({"word":"最","bh":"1","offset":4,"length":1,"line":3,"column":1,"category":null,"reason":null,"suggestion":null},)"
     R"({"word":"最","bh":"1","offset":6,"length":1,"line":4,"column":1,"category":null,"reason":null,"suggestion":null}],"categories":[],"variants":[]})"
     "\n",
     tsvHeader + "a.txt\t1\t1\t0\t1\t1\t最\t\t\t\thit\t\t\n"
                 "a.txt\t2\t1\t2\t1\t1\t最\t\t\t\thit\t\t\n"
                 "a.txt\t3\t1\t4\t1\t1\t最\t\t\t\thit\t\t\n"
                 "a.txt\t4\t1\t6\t1\t1\t最\t\t\t\thit\t\t\n",
     1},
    // Offsets count UTF-16 code units, columns count characters.
    {"ColumnsCountCharactersOffsetsCountCodeUnits",
     {{7, "霜"}, {8, "😀"}},
     {{"a.txt", "😀a霜\n😀霜"}},
     "a.txt:1:3: 霜（编号 7，偏移 3）\n"
     "a.txt:2:2: 霜（编号 7，偏移 7）\n"
     "a.txt:1:1: 😀（编号 8，偏移 0）\n"
     "a.txt:2:1: 😀（编号 8，偏移 5）\n"
     "a.txt: 系统共查出违禁词汇 4 个\n",
     R"({"file":"a.txt","source":"text","encoding":"UTF-8","encodingUncertain":false,"encodingAlternatives":[],"count":4,"hits":[)"
     R"({"word":"霜","bh":"7","offset":3,"length":1,"line":1,"column":3,"category":null,"reason":null,"suggestion":null},)"
     R"({"word":"霜","bh":"7","offset":7,"length":1,"line":2,"column":2,"category":null,"reason":null,"suggestion":null},)"
     R"({"word":"😀","bh":"8","offset":0,"length":2,"line":1,"column":1,"category":null,"reason":null,"suggestion":null},)"
     R"({"word":"😀","bh":"8","offset":5,"length":2,"line":2,"column":1,"category":null,"reason":null,"suggestion":null}],"categories":[],"variants":[]})"
     "\n",
     tsvHeader + "a.txt\t1\t3\t3\t1\t7\t霜\t\t\t\thit\t\t\n"
                 "a.txt\t2\t2\t7\t1\t7\t霜\t\t\t\thit\t\t\n"
                 "a.txt\t1\t1\t0\t2\t8\t😀\t\t\t\thit\t\t\n"
                 "a.txt\t2\t1\t5\t2\t8\t😀\t\t\t\thit\t\t\n",
     1},
    // A word never overlaps itself; different words may overlap.
    {"OverlapsBetweenWordsOnly",
     {{1, "aa"}, {2, "a"}},
     {{"a.txt", "aaa"}},
     "a.txt:1:1: aa（编号 1，偏移 0）\n"
     "a.txt:1:1: a（编号 2，偏移 0）\n"
     "a.txt:1:2: a（编号 2，偏移 1）\n"
     "a.txt:1:3: a（编号 2，偏移 2）\n"
     "a.txt: 系统共查出违禁词汇 4 个\n",
     R"({"file":"a.txt","source":"text","encoding":"UTF-8","encodingUncertain":false,"encodingAlternatives":[],"count":4,"hits":[)"
     R"({"word":"aa","bh":"1","offset":0,"length":2,"line":1,"column":1,"category":null,"reason":null,"suggestion":null},)"
     R"({"word":"a","bh":"2","offset":0,"length":1,"line":1,"column":1,"category":null,"reason":null,"suggestion":null},)"
     R"({"word":"a","bh":"2","offset":1,"length":1,"line":1,"column":2,"category":null,"reason":null,"suggestion":null},)"
     R"({"word":"a","bh":"2","offset":2,"length":1,"line":1,"column":3,"category":null,"reason":null,"suggestion":null}],"categories":[],"variants":[]})"
     "\n",
     tsvHeader + "a.txt\t1\t1\t0\t2\t1\taa\t\t\t\thit\t\t\n"
                 "a.txt\t1\t1\t0\t1\t2\ta\t\t\t\thit\t\t\n"
                 "a.txt\t1\t2\t1\t1\t2\ta\t\t\t\thit\t\t\n"
                 "a.txt\t1\t3\t2\t1\t2\ta\t\t\t\thit\t\t\n",
     1},
    // NULL and empty words match nothing; a word on two rows counts twice.
    {"SkippedAndRepeatedWords",
     {{3, "治疗"}, {1, std::nullopt}, {2, ""}, {-5, "治疗"}},
     {{"a.txt", "可治疗"}},
     "a.txt:1:2: 治疗（编号 -5，偏移 1）\n"
     "a.txt:1:2: 治疗（编号 3，偏移 1）\n"
     "a.txt: 系统共查出违禁词汇 2 个\n",
     R"({"file":"a.txt","source":"text","encoding":"UTF-8","encodingUncertain":false,"encodingAlternatives":[],"count":2,"hits":[)"
     R"({"word":"治疗","bh":"-5","offset":1,"length":2,"line":1,"column":2,"category":null,"reason":null,"suggestion":null},)"
     R"({"word":"治疗","bh":"3","offset":1,"length":2,"line":1,"column":2,"category":null,"reason":null,"suggestion":null}],"categories":[],"variants":[]})"
     "\n",
     tsvHeader + "a.txt\t1\t2\t1\t2\t-5\t治疗\t\t\t\thit\t\t\n"
                 "a.txt\t1\t2\t1\t2\t3\t治疗\t\t\t\thit\t\t\n",
     1},
    {"NullKeyIsLeftOut",
     {{std::nullopt, "最"}},
     {{"a.txt", "最"}},
     "a.txt:1:1: 最（偏移 0）\n"
     "a.txt: 系统共查出违禁词汇 1 个\n",
     R"({"file":"a.txt","source":"text","encoding":"UTF-8","encodingUncertain":false,"encodingAlternatives":[],"count":1,"hits":[)"
     R"({"word":"最","bh":"","offset":0,"length":1,"line":1,"column":1,"category":null,"reason":null,"suggestion":null}],"categories":[],"variants":[]})"
     "\n",
     tsvHeader + "a.txt\t1\t1\t0\t1\t\t最\t\t\t\thit\t\t\n",
     1},
    // Tabs, quotes, backslashes and line breaks in words and file names; a word
    // holding a line break matches across lines as in the window.
    {"Escaping",
     {{1, "a\tb"}, {2, "引\"号\\"}, {3, "甲\r\n乙"}},
     {{"t\tb\"s\\.txt", "a\tb 引\"号\\ 甲\n乙"}},
     "t\\tb\"s\\\\.txt:1:1: a\\tb（编号 1，偏移 0）\n"
     "t\\tb\"s\\\\.txt:1:5: 引\"号\\\\（编号 2，偏移 4）\n"
     "t\\tb\"s\\\\.txt:1:10: 甲\\n乙（编号 3，偏移 9）\n"
     "t\\tb\"s\\\\.txt: 系统共查出违禁词汇 3 个\n",
     R"({"file":"t\tb\"s\\.txt","source":"text","encoding":"UTF-8","encodingUncertain":false,"encodingAlternatives":[],"count":3,"hits":[)"
     R"({"word":"a\tb","bh":"1","offset":0,"length":3,"line":1,"column":1,"category":null,"reason":null,"suggestion":null},)"
     R"({"word":"引\"号\\","bh":"2","offset":4,"length":4,"line":1,"column":5,"category":null,"reason":null,"suggestion":null},)"
     R"({"word":"甲\n乙","bh":"3","offset":9,"length":3,"line":1,"column":10,"category":null,"reason":null,"suggestion":null}],"categories":[],"variants":[]})"
     "\n",
     tsvHeader + "t\\tb\"s\\\\.txt\t1\t1\t0\t3\t1\ta\\tb\t\t\t\thit\t\t\n"
                 "t\\tb\"s\\\\.txt\t1\t5\t4\t4\t2\t引\"号\\\\\t\t\t\thit\t\t\n"
                 "t\\tb\"s\\\\.txt\t1\t10\t9\t3\t3\t甲\\n乙\t\t\t\thit\t\t\n",
     1},
    {"FilesInArgumentOrderInTheirOwnEncodings",
     {{1, "美白"}},
     {{"b.txt", "\xC3\xC0\xB0\xD7"}, {"a.txt", "美白"}, {"c.txt", "无"}},
     "b.txt:1:1: 美白（编号 1，偏移 0）\n"
     "b.txt: 系统共查出违禁词汇 1 个\n"
     "a.txt:1:1: 美白（编号 1，偏移 0）\n"
     "a.txt: 系统共查出违禁词汇 1 个\n"
     "c.txt: 系统共查出违禁词汇 0 个\n",
     R"({"file":"b.txt","source":"text","encoding":"GB18030","encodingUncertain":false,)"
     R"("encodingAlternatives":["UTF-16LE","UTF-16BE"],"count":1,"hits":[)"
     R"({"word":"美白","bh":"1","offset":0,"length":2,"line":1,"column":1,"category":null,"reason":null,"suggestion":null}],"categories":[],"variants":[]})"
     "\n"
     R"({"file":"a.txt","source":"text","encoding":"UTF-8","encodingUncertain":false,"encodingAlternatives":[],"count":1,"hits":[)"
     R"({"word":"美白","bh":"1","offset":0,"length":2,"line":1,"column":1,"category":null,"reason":null,"suggestion":null}],"categories":[],"variants":[]})"
     "\n"
     R"({"file":"c.txt","source":"text","encoding":"UTF-8","encodingUncertain":false,"encodingAlternatives":[],"count":0,"hits":[],"categories":[],"variants":[]})"
     "\n",
     tsvHeader + "b.txt\t1\t1\t0\t2\t1\t美白\t\t\t\thit\t\t\n"
                 "a.txt\t1\t1\t0\t2\t1\t美白\t\t\t\thit\t\t\n",
     1},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OutputCase. A failure then prints the case's name instead of the raw content of the struct.
void PrintTo(const OutputCase& c, std::ostream* os) {
    *os << c.name;
}

// Joins the folder, database and run() of CliTest with a table row as parameter; each row becomes
// a test with a fresh fixture.
class Output : public CliTest, public ::testing::WithParamInterface<OutputCase> {};

// The list and the files are written once and then checked four times, so the runs differ only in
// the format option. This shows that the status and the hits do not depend on the format.
TEST_P(Output, InEveryFormat) {
    const OutputCase& c = GetParam();
    words(c.rows);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : c.files) {
        file(name, bytes);
        names.push_back(name);
    }
    // Pointers into the case avoid copying the long expected strings; the case outlives the loop.
    // A null format stands for leaving the option out.
    const std::pair<const char*, const std::string*> formats[] = {
        {nullptr, &c.text}, {"text", &c.text}, {"json", &c.json}, {"tsv", &c.tsv}};
    for (const auto& [format, expected] : formats) {
        // Names the format in a failure message; the four runs share the same expectations below
        // and could not be told apart otherwise.
        SCOPED_TRACE(format ? format : "default");
        std::vector<std::string> args;
        if (format)
            args = {"--format", format};
        args.insert(args.end(), names.begin(), names.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.out, *expected);
        // Other possible encodings alone give no note. b.txt in GB18030 lists UTF-16LE and
        // UTF-16BE as alternatives, but its encoding is not uncertain, so the error stream stays
        // empty.
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.code, c.code);
    }
}

// The generator replaces the default numbering, so a test can be picked by the case's name in a
// filter.
INSTANTIATE_TEST_SUITE_P(Cases, Output, ::testing::ValuesIn(outputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Category, reason and suggestion from the optional columns of the list

// One word of a list with explanations; std::nullopt writes NULL.
struct ExplainedWord {
    std::int64_t bh;
    std::string mc;
    // Named like the table's columns. In the expected output below, lb comes out as the category,
    // sm as the reason and jy as the suggestion. A value is written only if the case's table has
    // that column.
    std::optional<std::string> lb, sm, jy;
};

// One shape of the word table with the output it leads to. The words and the label are the same in
// all cases; what varies is which optional columns exist and how the hits are sorted.
struct ExplainedCase {
    const char* name;
    std::vector<std::string> columns; // of lb, sm, jy: those the table has
    // Placed before the file name on the command line. An option with a separate value takes two
    // elements, as in {"--sort", "position"}.
    std::vector<std::string> options; // besides --format
    std::string text, json, tsv;
};

// Same purpose as the overload for OutputCase: a short name in failure messages.
void PrintTo(const ExplainedCase& c, std::ostream* os) {
    *os << c.name;
}

// 最 and 最佳 both at 0, 治疗 at 4, 祛斑 nowhere.
const std::vector<ExplainedWord> explainedWords{
    {3, "治疗", std::nullopt, "医疗用语", std::nullopt},
    {1, "最", "绝对化用语", "禁止绝对化", "更加"},
    {2, "最佳", "绝对化用语", std::nullopt, "出色"},
    {4, "祛斑", "特殊化妆品功效", "需注册", "淡化色斑"},
};
// Offsets by character: 最 0, 佳 1, the comma 2, 可 3, 治 4, 疗 5, the full stop 6. 治疗 is therefore at
// offset 4, column 5. Changing this text means changing the three JSON fragments and every
// expected table row.
const std::string explainedLabel = "最佳，可治疗。";
// Holds the count of 3 and ends inside the open hits array. The label gives three hits whichever
// columns the table has, so all the cases can share it; each one adds the braces, the hits and the
// closing part.
const std::string explainedJsonHead =
    R"({"file":"a.txt","source":"text","encoding":"UTF-8","encodingUncertain":false,"encodingAlternatives":[],"count":3,"hits":[)";
// This and the next two fragments leave out the opening brace and end with a comma, so that a case
// can put its own category, reason and suggestion after them.
const std::string jsonBest = R"("word":"最佳","bh":"2","offset":0,"length":2,"line":1,"column":1,)";
const std::string jsonMost = R"("word":"最","bh":"1","offset":0,"length":1,"line":1,"column":1,)";
const std::string jsonCure = R"("word":"治疗","bh":"3","offset":4,"length":2,"line":1,"column":5,)";

// 最 and 最佳 both start at offset 0. List order puts 最 first for its number 1; position order puts
// 最佳 first because it is longer. The category lines appear once at least one hit has a category,
// and then hits without one are counted as （未分类）, or as null in JSON. With the jy column alone
// there are no such lines and the JSON array is empty. A NULL field leaves no trace in the text
// line, becomes null in JSON and an empty field in TSV.
const ExplainedCase explainedCases[] = {
    {"AllColumnsInListOrder",
     {"lb", "sm", "jy"},
     {},
     "a.txt:1:1: 最（编号 1，偏移 0）【绝对化用语】 禁止绝对化 建议：更加\n"
     "a.txt:1:1: 最佳（编号 2，偏移 0）【绝对化用语】 建议：出色\n"
     "a.txt:1:5: 治疗（编号 3，偏移 4）医疗用语\n"
     "a.txt: 系统共查出违禁词汇 3 个\n"
     "a.txt: 类别 绝对化用语：2 个\n"
     "a.txt: 类别 （未分类）：1 个\n",
     explainedJsonHead + "{" + jsonMost +
         R"("category":"绝对化用语","reason":"禁止绝对化","suggestion":"更加"},{)" + jsonBest +
         R"("category":"绝对化用语","reason":null,"suggestion":"出色"},{)" + jsonCure +
         R"("category":null,"reason":"医疗用语","suggestion":null}],"categories":[{"category":"绝对化用语","count":2},{"category":null,"count":1}],"variants":[]})"
         "\n",
     tsvHeader + "a.txt\t1\t1\t0\t1\t1\t最\t绝对化用语\t禁止绝对化\t更加\thit\t\t\n"
                 "a.txt\t1\t1\t0\t2\t2\t最佳\t绝对化用语\t\t出色\thit\t\t\n"
                 "a.txt\t1\t5\t4\t2\t3\t治疗\t\t医疗用语\t\thit\t\t\n"},
    {"SortedByPositionLongerFirst",
     {"lb", "sm", "jy"},
     {"--sort", "position"},
     "a.txt:1:1: 最佳（编号 2，偏移 0）【绝对化用语】 建议：出色\n"
     "a.txt:1:1: 最（编号 1，偏移 0）【绝对化用语】 禁止绝对化 建议：更加\n"
     "a.txt:1:5: 治疗（编号 3，偏移 4）医疗用语\n"
     "a.txt: 系统共查出违禁词汇 3 个\n"
     "a.txt: 类别 绝对化用语：2 个\n"
     "a.txt: 类别 （未分类）：1 个\n",
     explainedJsonHead + "{" + jsonBest +
         R"("category":"绝对化用语","reason":null,"suggestion":"出色"},{)" + jsonMost +
         R"("category":"绝对化用语","reason":"禁止绝对化","suggestion":"更加"},{)" + jsonCure +
         R"("category":null,"reason":"医疗用语","suggestion":null}],"categories":[{"category":"绝对化用语","count":2},{"category":null,"count":1}],"variants":[]})"
         "\n",
     tsvHeader + "a.txt\t1\t1\t0\t2\t2\t最佳\t绝对化用语\t\t出色\thit\t\t\n"
                 "a.txt\t1\t1\t0\t1\t1\t最\t绝对化用语\t禁止绝对化\t更加\thit\t\t\n"
                 "a.txt\t1\t5\t4\t2\t3\t治疗\t\t医疗用语\t\thit\t\t\n"},
    {"OnlySuggestionsNoCategoryLines",
     {"jy"},
     {"--sort=list"},
     "a.txt:1:1: 最（编号 1，偏移 0）建议：更加\n"
     "a.txt:1:1: 最佳（编号 2，偏移 0）建议：出色\n"
     "a.txt:1:5: 治疗（编号 3，偏移 4）\n"
     "a.txt: 系统共查出违禁词汇 3 个\n",
     explainedJsonHead + "{" + jsonMost +
         R"("category":null,"reason":null,"suggestion":"更加"},{)" + jsonBest +
         R"("category":null,"reason":null,"suggestion":"出色"},{)" + jsonCure +
         R"("category":null,"reason":null,"suggestion":null}],"categories":[],"variants":[]})"
         "\n",
     tsvHeader + "a.txt\t1\t1\t0\t1\t1\t最\t\t\t更加\thit\t\t\n"
                 "a.txt\t1\t1\t0\t2\t2\t最佳\t\t\t出色\thit\t\t\n"
                 "a.txt\t1\t5\t4\t2\t3\t治疗\t\t\t\thit\t\t\n"},
    {"CategoriesOnlyWithoutOtherFields",
     {"lb"},
     {"--sort", "position"},
     "a.txt:1:1: 最佳（编号 2，偏移 0）【绝对化用语】\n"
     "a.txt:1:1: 最（编号 1，偏移 0）【绝对化用语】\n"
     "a.txt:1:5: 治疗（编号 3，偏移 4）\n"
     "a.txt: 系统共查出违禁词汇 3 个\n"
     "a.txt: 类别 绝对化用语：2 个\n"
     "a.txt: 类别 （未分类）：1 个\n",
     explainedJsonHead + "{" + jsonBest +
         R"("category":"绝对化用语","reason":null,"suggestion":null},{)" + jsonMost +
         R"("category":"绝对化用语","reason":null,"suggestion":null},{)" + jsonCure +
         R"("category":null,"reason":null,"suggestion":null}],"categories":[{"category":"绝对化用语","count":2},{"category":null,"count":1}],"variants":[]})"
         "\n",
     tsvHeader + "a.txt\t1\t1\t0\t2\t2\t最佳\t绝对化用语\t\t\thit\t\t\n"
                 "a.txt\t1\t1\t0\t1\t1\t最\t绝对化用语\t\t\thit\t\t\n"
                 "a.txt\t1\t5\t4\t2\t3\t治疗\t\t\t\thit\t\t\n"},
};

class ExplainedOutput : public CliTest, public ::testing::WithParamInterface<ExplainedCase> {};

// Writes the table itself rather than through words(), because the set of columns is what the
// cases vary. Columns that are absent and values that are NULL both have to come out as missing
// explanations.
TEST_P(ExplainedOutput, InEveryFormat) {
    const ExplainedCase& c = GetParam();
    jet::TableDef table{"wjck", {{"bh", jet::ColumnType::Long}, {"mc", jet::ColumnType::Text}}, {}};
    // The optional columns are added in the order of c.columns, after bh and mc. lb is a Text
    // column, the other two are Memo.
    for (const std::string& column : c.columns)
        table.columns.push_back(
            {column, column == "lb" ? jet::ColumnType::Text : jet::ColumnType::Memo});
    for (const ExplainedWord& w : explainedWords) {
        // The cells must follow the order of the columns built above: bh, mc, then c.columns. That
        // is why the loop below runs over the same vector.
        jet::Row row{w.bh, w.mc};
        for (const std::string& column : c.columns) {
            // Any name other than lb and sm falls through to jy, so a new column name in a case
            // needs a branch of its own here.
            const auto& v = column == "lb" ? w.lb : column == "sm" ? w.sm : w.jy;
            // An empty optional is written as a default jet::Value, the NULL cell. 治疗 has no lb,
            // for example, and is counted without a category.
            row.push_back(v ? jet::Value(*v) : jet::Value());
        }
        table.rows.push_back(std::move(row));
    }
    jet::writeDatabase(databasePath(), {table}, testPassword);
    file("a.txt", explainedLabel);
    // No run without --format here; that the default equals text is covered by the Output cases.
    const std::pair<const char*, const std::string*> formats[] = {
        {"text", &c.text}, {"json", &c.json}, {"tsv", &c.tsv}};
    for (const auto& [format, expected] : formats) {
        SCOPED_TRACE(format);
        std::vector<std::string> args{"--format", format};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("a.txt");
        const RunResult r = run(args);
        EXPECT_EQ(r.out, *expected);
        EXPECT_EQ(r.err, "");
        // The label has hits in every case, so the status is the same throughout.
        EXPECT_EQ(r.code, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExplainedOutput, ::testing::ValuesIn(explainedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, UnknownSortIsWrongUsage) {
    words({{1, "最"}});
    file("a.txt", "最");
    const RunResult r = run({"--sort", "word", "a.txt"});
    EXPECT_EQ(r.code, 2);
    // Compares only the start, because the usage text follows the message.
    EXPECT_TRUE(r.err.starts_with("未知的排序“word”（可用 list、position）。\n")) << r.err;
}

// ---------------------------------------------------------------------------
// Encodings

struct EncodingCase {
    const char* name;
    // Raw bytes as they go into the file. Cases with a zero byte in the literal give its length
    // explicitly, because construction from a plain literal would stop at the first zero.
    std::string bytes;
    std::string encoding; // --encoding, empty: detected
    std::string json;     // the file's line of JSON output; empty: not decoded
    std::string message;  // the message on the error stream (a warning when decoded)
};

// The JSON of one 美白 hit, which in these cases stands at the start of a line, hence the fixed
// column 1. Example: after 😀 (two code units) and a line break (one), it is hitOfWhite(2, 3).
std::string hitOfWhite(int line = 1, int offset = 0) {
    return R"({"word":"美白","bh":"1","offset":)" + std::to_string(offset) +
           R"(,"length":2,"line":)" + std::to_string(line) +
           R"(,"column":1,"category":null,"reason":null,"suggestion":null})";
}

// The file's line of JSON output; `others` the other readings as JSON array
// elements ("\"UTF-8\""), `close` those that came close with their counts
// ({"encoding":"UTF-8","count":0}): then the reading is uncertain.
std::string decodedAs(const std::string& encoding, const std::string& hits, int count = 1,
                      const std::string& others = "",
                      const std::optional<std::string>& close = std::nullopt) {
    // The "alternatives" key with counts is written only when `close` is given, and the same
    // condition sets encodingUncertain. "encodingAlternatives" is there in either case and may be
    // empty. `count` is not derived from `hits`: a caller passing two hits has to pass 2 as well.
    return R"({"file":"f.txt","source":"text","encoding":")" + encoding +
           R"(","encodingUncertain":)" + (close ? "true" : "false") +
           R"(,"encodingAlternatives":[)" + others + "]" +
           (close ? R"(,"alternatives":[)" + *close + "]" : "") + R"(,"count":)" +
           std::to_string(count) + R"(,"hits":[)" + hits + R"(],"categories":[],"variants":[]})" +
           "\n";
}

// The message goes in without JSON escaping, which works as long as it has no straight quote,
// backslash or control character. The Chinese quotation marks around file names need no escape.
std::string undecodable(const std::string& message) {
    return R"({"file":"f.txt","error":")" + message + "\"}\n";
}

// One character but length 2, because 😀 is a surrogate pair in UTF-16.
const std::string laugh =
    R"({"word":"😀","bh":"2","offset":0,"length":2,"line":1,"column":1,"category":null,"reason":null,"suggestion":null})";

// Byte positions in the messages start at 1 and include a byte order mark. In 美白 followed by FF,
// the six bytes of the two characters are good, so byte 7 is named. C3 C0 81 fails as UTF-8 at
// byte 1, since C0 cannot continue the character, but as GB18030 only at byte 3, where a character
// is cut short. After the three bytes of the UTF-8 mark, a bad character is reported at byte 4.
// Offsets of hits, in contrast, leave the mark out.
const EncodingCase encodingCases[] = {
    {"Utf8", "美白", "", decodedAs("UTF-8", hitOfWhite()), ""},
    {"Utf8ByteOrderMarkIsNotText", "\xEF\xBB\xBF美白", "", decodedAs("UTF-8", hitOfWhite()), ""},
    {"Utf16LeByteOrderMark", "\xFF\xFE\x8E\x7F\x7D\x76", "", decodedAs("UTF-16LE", hitOfWhite()),
     ""},
    {"Utf16BeByteOrderMarkWithSurrogatePair",
     std::string("\xFE\xFF\xD8\x3D\xDE\x00\x00\x0A\x7F\x8E\x76\x7D", 12), "",
     decodedAs("UTF-16BE", hitOfWhite(2, 3) + "," + laugh, 2), ""},
    {"Gb18030TwoAndFourByteCharacters", "\x94\x39\xFC\x36\r\n\xC3\xC0\xB0\xD7", "",
     decodedAs("GB18030", hitOfWhite(2, 3) + "," + laugh, 2), ""},
    // The same two bytes are é in UTF-8 and 茅 in GBK: a letter of one script
    // in UTF-8 is taken as UTF-8, but the reading that holds a word is named
    // and keeps the file from passing.
    {"TwoBytesValidInUtf8AndGbkAreUncertain", "\xC3\xA9", "",
     decodedAs("UTF-8", "", 0, R"("GB18030")", R"({"encoding":"GB18030","count":1})"),
     "注意：文件“f.txt”的编码不能确定，已按 UTF-8 读取（系统共查出违禁词汇 0 个）；也可能是 "
     "GB18030（按它读取查出 1 个）。如果读错了，请用 --encoding 指定编码。"},
    // 唯一 in GBK is valid UTF-8 too, but as Ψһ: two letters of two alphabets.
    {"GbkWordThatIsValidUtf8", "\xCE\xA8\xD2\xBB", "",
     decodedAs(
         "GB18030",
         R"({"word":"唯一","bh":"4","offset":0,"length":2,"line":1,"column":1,"category":null,"reason":null,"suggestion":null})",
         1, R"("UTF-16LE","UTF-16BE","UTF-8")"),
     ""},
    // Two characters: byte-swapped they are Chinese characters too, if rare ones.
    {"Utf16LeWithoutByteOrderMark", "\x8E\x7F\x7D\x76", "",
     decodedAs("UTF-16LE", hitOfWhite(), 1, R"("UTF-16BE")",
               R"({"encoding":"UTF-16BE","count":0})"),
     "注意：文件“f.txt”的编码不能确定，已按 UTF-16LE 读取（系统共查出违禁词汇 1 个）；也可能是 "
     "UTF-16BE（按它读取查出 0 个）。如果读错了，请用 --encoding 指定编码。"},
    // SPF LF 美白 without a byte order mark.
    {"Utf16BeWithoutByteOrderMark", std::string("\0S\0P\0F\0\n\x7F\x8E\x76\x7D", 12), "",
     decodedAs("UTF-16BE", hitOfWhite(2, 4)), ""},
    {"NamedEncodingOverridesDetection", "\xC3\xA9", "GBK",
     decodedAs(
         "GBK",
         R"({"word":"茅","bh":"3","offset":0,"length":1,"line":1,"column":1,"category":null,"reason":null,"suggestion":null})"),
     ""},
    {"NamedEncodingDropsItsByteOrderMark", "\xFF\xFE\x8E\x7F\x7D\x76", "UTF-16LE",
     decodedAs("UTF-16LE", hitOfWhite()), ""},
    {"NeitherUtf8NorGb18030", "美白\xFF", "", "",
     "无法解码文件“f.txt”：既不是 UTF-8 文本（第 7 个字节有误），也不是 GB18030 文本（第 7 "
     "个字节有误）。"},
    {"Gb18030CutShort", "\xC3\xC0\x81", "", "",
     "无法解码文件“f.txt”：既不是 UTF-8 文本（第 1 个字节有误），也不是 GB18030 文本（第 3 "
     "个字节有误）。"},
    {"Utf8ByteOrderMarkThenOtherBytes", "\xEF\xBB\xBF\xC3\xC0", "", "",
     "无法解码文件“f.txt”：第 4 个字节起无法按 UTF-8 解码。"},
    {"Utf16OddByteCount", "\xFF\xFE\x8E\x7F\x7D", "", "",
     "无法解码文件“f.txt”：第 5 个字节起无法按 UTF-16LE 解码。"},
    {"Utf16UnpairedSurrogate", std::string("\xFF\xFE\x3D\xD8\x41\x00", 6), "", "",
     "无法解码文件“f.txt”：第 3 个字节起无法按 UTF-16LE 解码。"},
    {"NamedEncodingRefusesOtherBytes", "\xC3\xC0", "UTF-8", "",
     "无法解码文件“f.txt”：第 1 个字节起无法按 UTF-8 解码。"},
};

void PrintTo(const EncodingCase& c, std::ostream* os) {
    *os << c.name;
}

class Encoding : public CliTest, public ::testing::WithParamInterface<EncodingCase> {};

// Checks three things that have to agree: the JSON line, the message on the error stream and the
// exit status. The cases are written in JSON because it names the encoding taken and the other
// readings.
TEST_P(Encoding, DecidesHowTheFileIsRead) {
    const EncodingCase& c = GetParam();
    // 茅 and 唯一 are in the list for the ambiguous files: C3 A9 is é in UTF-8 but 茅 in GBK, and CE
    // A8 D2 BB is 唯一 in GBK. A reading not taken can thus still show a hit.
    words({{1, "美白"}, {2, "😀"}, {3, "茅"}, {4, "唯一"}});
    file("f.txt", c.bytes);
    std::vector<std::string> args{"--format", "json"};
    // Left out when empty, so that the encoding is detected.
    if (!c.encoding.empty())
        args.insert(args.end(), {"--encoding", c.encoding});
    args.push_back("f.txt");
    const RunResult r = run(args);
    if (!c.json.empty()) {
        EXPECT_EQ(r.out, c.json);
        // A decoded file has a message only when its encoding is uncertain; it is a warning and
        // does not make the run an error.
        EXPECT_EQ(r.err, c.message.empty() ? "" : c.message + "\n");
        // Hits, in the reading taken or in another one, make the status 1.
        const bool hits = c.json.find("\"count\":0,\"hits\"") == std::string::npos ||
                          c.json.find("\"count\":1}") != std::string::npos;
        // The two searches tell the counts apart by what follows them. The file's own count is
        // followed by "hits", while a count among the alternatives closes its object with a brace.
        // For C3 A9 the file's own count is 0, but GB18030 has 1, so the status is 1.
        EXPECT_EQ(r.code, hits ? 1 : 0);
    } else {
        // The failure is told on both streams: as an error object in the JSON output and as a
        // plain line on the error stream.
        EXPECT_EQ(r.out, undecodable(c.message));
        EXPECT_EQ(r.err, c.message + "\n");
        EXPECT_EQ(r.code, checkExitError);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Encoding, ::testing::ValuesIn(encodingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Several files, standard input, exit status

using FileArguments = CliTest;

// The bad files stand between two good ones, so that a run stopping at the first error would lose
// the result of c.txt.
TEST_F(FileArguments, BadFilesAreReportedAndTheOthersStillChecked) {
    words({{1, "美白"}});
    file("a.txt", "美白");
    file("bad.txt", "\xFF");
    file("c.txt", "无");
    fs::create_directory(dir_ / "sub");
    const std::vector<std::string> args{"a.txt", "missing.txt", "sub", "bad.txt", "c.txt"};

    const RunResult text = run(args);
    // Text output has no line for a file that failed; it is mentioned on the error stream alone.
    EXPECT_EQ(text.out, "a.txt:1:1: 美白（编号 1，偏移 0）\n"
                        "a.txt: 系统共查出违禁词汇 1 个\n"
                        "c.txt: 系统共查出违禁词汇 0 个\n");
    // Used for both runs below, since the JSON error field has the same wording as the line on the
    // error stream. FF can start a character in neither encoding, hence byte 1 twice.
    const std::string messages[] = {
        "无法读取文件“missing.txt”：文件不存在。",
        "无法读取文件“sub”：这是一个文件夹，不是文件。",
        "无法解码文件“bad.txt”：既不是 UTF-8 文本（第 1 个字节有误），也不是 GB18030 文本（第 1 "
        "个字节有误）。",
    };
    EXPECT_EQ(text.err, messages[0] + "\n" + messages[1] + "\n" + messages[2] + "\n");
    EXPECT_EQ(text.code, checkExitError);

    std::vector<std::string> jsonArgs{"--format", "json"};
    jsonArgs.insert(jsonArgs.end(), args.begin(), args.end());
    const RunResult json = run(jsonArgs);
    // One line per argument, in argument order, failed files included. A consumer can match the
    // lines with the files it passed.
    EXPECT_EQ(
        json.out,
        R"({"file":"a.txt","source":"text","encoding":"UTF-8","encodingUncertain":false,"encodingAlternatives":[],"count":1,"hits":[)" +
            hitOfWhite() + R"(],"categories":[],"variants":[]})" + "\n" +
            R"({"file":"missing.txt","error":")" + messages[0] + "\"}\n" +
            R"({"file":"sub","error":")" + messages[1] + "\"}\n" +
            R"({"file":"bad.txt","error":")" + messages[2] + "\"}\n" +
            R"({"file":"c.txt","source":"text","encoding":"UTF-8","encodingUncertain":false,"encodingAlternatives":[],"count":0,"hits":[],"categories":[],"variants":[]})" +
            "\n");
    EXPECT_EQ(json.code, checkExitError);
}

TEST_F(FileArguments, ReadErrorIsReported) {
    words({{1, "美白"}});
    // Opens, but reading its first byte fails.
    const RunResult io = run({"/proc/self/mem"});
    EXPECT_EQ(io.out, "");
    // The reason is taken from the same helper as the tool's own message, so the test does not
    // depend on the system's wording for EIO.
    EXPECT_EQ(io.err,
              "无法读取文件“/proc/self/mem”：读取出错（" + sys::systemReason(EIO) + "）。\n");
    EXPECT_EQ(io.code, checkExitError);
}

TEST_F(FileArguments, FileWithoutReadPermissionIsReported) {
    words({{1, "美白"}});
    // Permission bits do not stop root, so the test would fail there, for instance in a container;
    // it is skipped instead.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads files without read permission";
    file("locked.txt", "美白");
    // Replaces all permission bits, the owner's as well, so that the test's own user cannot open
    // the file.
    fs::permissions(dir_ / "locked.txt", fs::perms::none);
    const RunResult locked = run({"locked.txt"});
    EXPECT_EQ(locked.out, "");
    EXPECT_EQ(locked.err, "无法读取文件“locked.txt”：没有读取权限。\n");
    EXPECT_EQ(locked.code, checkExitError);
}

TEST_F(FileArguments, StandardInputIsTheFileDash) {
    words({{1, "美白"}});
    file("a.txt", "无");
    const RunResult r = run({"a.txt", "-"}, "保湿\r\n美白");
    EXPECT_EQ(r.out, "a.txt: 系统共查出违禁词汇 0 个\n"
                     "-:2:1: 美白（编号 1，偏移 3）\n"
                     "-: 系统共查出违禁词汇 1 个\n");
    EXPECT_EQ(r.code, checkExitHits);

    // GB18030 text ending in a byte that neither encoding has.
    const RunResult mixed = run({"-"}, "\xC3\xC0\xB0\xD7\xFF");
    EXPECT_EQ(mixed.out, "");
    EXPECT_EQ(mixed.err, "无法解码标准输入：既不是 UTF-8 文本（第 1 个字节有误），也不是 "
                         "GB18030 文本（第 5 个字节有误）。\n");
    EXPECT_EQ(mixed.code, checkExitError);
}

TEST_F(FileArguments, ExitStatus) {
    words({{1, "美白"}});
    file("hit.txt", "美白");
    file("clean.txt", "保湿");
    file("empty.txt", "");
    // An error outweighs hits, and hits outweigh clean files, whatever the order of the arguments:
    // hit.txt with missing.txt gives the error status, and so does missing.txt before clean.txt.
    // An empty file counts as clean.
    const struct {
        std::vector<std::string> files;
        int code;
    } cases[] = {
        {{"clean.txt"}, checkExitClean},
        {{"clean.txt", "empty.txt"}, checkExitClean},
        {{"clean.txt", "hit.txt"}, checkExitHits},
        {{"hit.txt", "missing.txt"}, checkExitError},
        {{"missing.txt", "clean.txt"}, checkExitError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.files));
        EXPECT_EQ(run(c.files).code, c.code);
    }
}

// ---------------------------------------------------------------------------
// Several jobs

using Jobs = CliTest;

// Files of every kind the output distinguishes, more of them than the files
// checked ahead of the one written next, standard input among them: what
// several jobs write is what one job writes, byte for byte, on both streams,
// in every format and order.
TEST_F(Jobs, SeveralJobsWriteWhatOneJobWrites) {
    // 美白 is on two rows, so each place it occurs gives two hits at the same position. Their order
    // has to stay the same with several jobs too.
    words({{1, "美白"}, {2, "祛斑", "第一祛斑"}, {3, "最佳"}, {4, "美白"}, {5, "茅"}});
    std::vector<std::string> files;
    const std::pair<const char*, std::string> kinds[] = {
        {"hits.txt", "美白祛斑，最佳\n美白"},
        {"clean.txt", "清爽保湿"},
        {"allowed.txt", "第一祛斑和祛斑"},
        {"variant.txt", "最 佳，ＳＰＦ"},
        {"uncertain.txt", "\xC3\xA9"}, // é in UTF-8, 茅 in GBK
        {"bad.txt", "\xFF"},
        {"empty.txt", ""},
    };
    // 12 rounds of 7 kinds make 84 files, and the three insertions below bring the run to 87. The
    // round in front of the name keeps the files apart, as in 0hits.txt and 11hits.txt.
    for (int round = 0; round < 12; ++round)
        for (const auto& [name, bytes] : kinds) {
            const std::string numbered = std::to_string(round) + name;
            file(numbered, bytes);
            files.push_back(numbered);
        }
    files.insert(files.begin() + 5, "missing.txt");
    // The insertions shift what follows, so their order matters. "-" has to stand before
    // /dev/stdin for the first to get the input and the second to find it used up.
    files.insert(files.begin() + 9, "-");
    files.insert(files.begin() + 40, "/dev/stdin"); // read already: an error of its own
    for (const char* format : {"text", "json", "tsv"})
        for (const char* order : {"list", "position"}) {
            // With the variants switched on, the 最 佳 of variant.txt, with its space, is looked for
            // as a form of 最佳 as well.
            std::vector<std::string> args{"--format", format, "--sort", order, "--variants", "all"};
            args.insert(args.end(), files.begin(), files.end());
            // Copies the arguments for each run and passes the same standard input again, as one
            // run uses it up.
            auto withJobs = [&](const char* jobs) {
                std::vector<std::string> a{"-j", jobs};
                a.insert(a.end(), args.begin(), args.end());
                return run(a, "美白\n");
            };
            // The run with one job is the reference; the others are compared with it rather than
            // with a text written out here.
            const RunResult one = withJobs("1");
            // Guards the comparison: without these two checks, runs that all wrote nothing would
            // count as equal. The second makes sure that the error stream, too, has something to
            // compare.
            ASSERT_NE(one.out.find("美白"), std::string::npos);
            ASSERT_NE(one.err.find("uncertain.txt"), std::string::npos);
            for (const char* jobs : {"2", "5"}) {
                SCOPED_TRACE(std::string(format) + " " + order + " -j " + jobs);
                const RunResult several = withJobs(jobs);
                EXPECT_EQ(several.out, one.out);
                EXPECT_EQ(several.err, one.err);
                EXPECT_EQ(several.code, one.code);
            }
        }
    // Without -j as with it; --extract too.
    std::vector<std::string> extract{"--extract"};
    extract.insert(extract.end(), files.begin(), files.end());
    // The number of jobs is left to the tool here, so the result has to be the same whatever it
    // chooses.
    const RunResult byDefault = run(extract, "美白\n");
    // The number may follow -j directly or be an argument of its own, as in the runs above.
    extract.insert(extract.begin(), "-j1");
    const RunResult one = run(extract, "美白\n");
    EXPECT_EQ(byDefault.out, one.out);
    EXPECT_EQ(byDefault.err, one.err);
    EXPECT_EQ(byDefault.code, one.code);
}

// ---------------------------------------------------------------------------
// Usage

using Usage = CliTest;

TEST_F(Usage, WrongUsageExplainsAndChecksNothing) {
    // The list and a.txt are in order and would give a hit, so an empty output shows that the
    // wrong usage alone stopped the run.
    words({{1, "美白"}});
    file("a.txt", "美白");
    // The values for -j lie on both sides of the permitted 1 to 1024, besides one that is no
    // number and one that is absent. The options carrying hunter2 are refused with messages that
    // name the option but not its value, so a password typed there is not repeated.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "缺少要检查的文件。"},
        {{"--format", "xml", "a.txt"}, "未知的输出格式“xml”（可用 text、json、tsv）。"},
        {{"--format"}, "选项 --format 后面缺少参数。"},
        {{"--encoding=KLINGON-8", "a.txt"}, "不支持的编码“KLINGON-8”。"},
        {{"--colour", "a.txt"}, "未知的选项 --colour。"},
        {{"--db-pass=hunter2", "a.txt"}, "未知的选项 --db-pass。"},
        {{"--password", "hunter2", "a.txt"},
         "不接受命令行中的密码：请用设置 DatabasePassword 或 --password-stdin。"},
        {{"--password=hunter2", "a.txt"},
         "不接受命令行中的密码：请用设置 DatabasePassword 或 --password-stdin。"},
        {{"--password-stdin", "-"}, "使用 --password-stdin 时标准输入用于密码，文件不能是“-”。"},
        {{"-", "a.txt", "-"}, "标准输入只能读取一次，“-”最多给一次。"},
        {{"--variants", "spaces", "a.txt"},
         "选项 --variants 有误：未知的变体种类“spaces”：可用 all、none，或以逗号分隔的 space, "
         "invisible, width, case, traditional, radical, mark, bidi。"},
        {{"-j", "0", "a.txt"},
         "选项 -j 的参数“0”有误：应为 1 到 1024 之间的整数（同时检查的文件数）。"},
        {{"-jx", "a.txt"},
         "选项 -j 的参数“x”有误：应为 1 到 1024 之间的整数（同时检查的文件数）。"},
        {{"--jobs=2000", "a.txt"},
         "选项 -j 的参数“2000”有误：应为 1 到 1024 之间的整数（同时检查的文件数）。"},
        {{"-j"}, "选项 -j 后面缺少参数。"},
        {{"--variants=width,", "a.txt"},
         "选项 --variants 有误：变体种类的列表中有空项：可用 all、none，或以逗号分隔的 space, "
         "invisible, width, case, traditional, radical, mark, bidi。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const RunResult r = run(c.args);
        EXPECT_EQ(r.out, "");
        // Compared in full: the message, an empty line and the usage text. Nothing else may be
        // added, such as a second error or the value of an option.
        EXPECT_EQ(r.err, std::string(c.message) + "\n\n" + std::string(checkUsageText));
        EXPECT_EQ(r.code, checkExitError);
    }
}

TEST_F(Usage, OptionFormsAndTheEndOfOptions) {
    words({{1, "美白"}});
    file("-a.txt", "美白");
    file("b.txt", "美白");
    // After "--" an argument starting with a dash is a file name; without it -a.txt would be taken
    // for options.
    EXPECT_EQ(run({"--format=tsv", "--", "-a.txt"}).out,
              tsvHeader + "-a.txt\t1\t1\t0\t2\t1\t美白\t\t\t\thit\t\t\n");
    // A later option wins; options may follow the files.
    EXPECT_EQ(run({"b.txt", "--format", "json", "--format", "tsv"}).out,
              tsvHeader + "b.txt\t1\t1\t0\t2\t1\t美白\t\t\t\thit\t\t\n");
}

// Help that was asked for is a result: it goes to standard output with the clean status. The same
// text after wrong usage goes to the error stream with the error status.
TEST_F(Usage, HelpGoesToTheOutput) {
    for (const char* option : {"--help", "-h"}) {
        const RunResult r = run({option});
        EXPECT_EQ(r.out, checkUsageText);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.code, checkExitClean);
    } // One word for a folder in every text: 文件夹.
    EXPECT_EQ(checkUsageText.find("目录"), std::string_view::npos);
    EXPECT_NE(checkUsageText.find("程序文件夹"), std::string_view::npos);
}

// ---------------------------------------------------------------------------
// The database and its password

using Database = CliTest;

// When the list cannot be read, the message is the only output: no file is read.
TEST_F(Database, UnreadableListStopsEverything) {
    file("a.txt", "美白");
    const struct {
        const char* name;
        // Puts the fixture into the broken state of the case. It works through a reference to the
        // base fixture, so the members it calls must be public there.
        std::function<void(Database&)> prepare;
        const char* part; // of the message
    } cases[] = {
        {"missing", [](Database&) {}, "check.mdb"},
        {"wrong password",
         [](Database& t) {
             t.words({{1, "美白"}}, "x9981");
             t.setPasswordSetting("y1723");
         },
         "密码"},
        {"not a database", [](Database& t) { writeFile(t.databasePath(), "美白\n"); }, "check.mdb"},
        {"no word table",
         [](Database& t) {
             jet::writeDatabase(t.databasePath(),
                                {{"other", {{"bh", jet::ColumnType::Long, 0}}, {}}}, testPassword);
         },
         "wjck"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the case before: the database is removed and the usual password restored, so that
        // each case starts from the same state. The "missing" case relies on this and prepares
        // nothing.
        fs::remove(databasePath());
        setPasswordSetting(testPassword);
        c.prepare(*this);
        for (const char* format : {"text", "json", "tsv"}) {
            const RunResult r = run({"--format", format, "a.txt", "missing.txt"});
            // Empty in JSON and TSV as well: there is no error object and no header, unlike a
            // failure that concerns a single file.
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(c.part), std::string::npos) << r.err;
            // missing.txt would give a message of its own if the tool went on to the files. Its
            // absence shows that the run ended at the list.
            EXPECT_EQ(r.err.find("missing.txt"), std::string::npos) << r.err;
            // Neither the database's password nor the one that was tried may appear in the
            // message.
            EXPECT_EQ(r.err.find("x9981"), std::string::npos);
            EXPECT_EQ(r.err.find("y1723"), std::string::npos);
            // Exactly one line break, so the message is a single line without the usage text.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(r.code, checkExitError);
        }
    }
}

TEST_F(Database, PasswordAsTheWindowTakesItOrFromStandardInput) {
    words({{1, "美白"}}, "r5309");
    file("a.txt", "美白");
    // Standard input wins over the environment, and the environment over the setting. A wrong
    // value in a stronger place is not made good by a right one in a weaker place: the input r5308
    // fails although setting and environment both hold r5309. Of the input only the first line
    // counts, without its CR LF, so "r5309\r\nmore" opens the list.
    const struct {
        const char* name;
        const char* setting;
        const char* environment; // nullptr: unset
        const char* input;       // nullptr: no --password-stdin
        bool opens;
    } cases[] = {
        {"setting", "r5309", nullptr, nullptr, true},
        {"wrong setting", "r5308", nullptr, nullptr, false},
        {"environment overrides setting", "r5308", "r5309", nullptr, true},
        {"wrong environment overrides setting", "r5309", "r5308", nullptr, false},
        {"standard input overrides both", "r5308", "r5307", "r5309\n", true},
        {"standard input line ending in CR LF", "r5308", nullptr, "r5309\r\nmore", true},
        {"wrong standard input", "r5309", "r5309", "r5308\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setPasswordSetting(c.setting);
        // The tool runs inside the test process, so the variable is changed there directly. Each
        // case either sets or clears it; otherwise a value from the case before would decide the
        // result.
        if (c.environment)
            ::setenv(list::passwordEnvironmentVariable, c.environment, 1);
        else
            ::unsetenv(list::passwordEnvironmentVariable);
        std::vector<std::string> args{"a.txt"};
        if (c.input)
            args.push_back("--password-stdin");
        const RunResult r = run(args, c.input ? c.input : "");
        EXPECT_EQ(r.code, c.opens ? checkExitHits : checkExitError) << r.err;
        // Output appears exactly when the list could be opened.
        EXPECT_EQ(r.out.empty(), !c.opens);
    }
}

TEST_F(Database, AnotherDatabase) {
    words({{1, "美白"}});
    writeWordDatabase((dir_ / "other.mdb").string(), {{4, "祛斑"}}, "");
    file("a.txt", "美白祛斑");
    // The line break alone is an empty password, which fits the database just written. 美白 is not
    // reported although the usual list holds it: --db replaces that list and does not add to it.
    EXPECT_EQ(run({"--db", "other.mdb", "--password-stdin", "a.txt"}, "\n").out,
              "a.txt:1:3: 祛斑（编号 4，偏移 2）\n"
              "a.txt: 系统共查出违禁词汇 1 个\n");
    writeWordDatabase((dir_ / "locked.mdb").string(), {{4, "祛斑"}}, "k1");
    EXPECT_EQ(run({"--db=locked.mdb", "--password-stdin", "a.txt"}, "k1\n").code, checkExitHits);
    // Without --password-stdin the password from the settings is tried, and it does not open this
    // database.
    EXPECT_EQ(run({"--db=locked.mdb", "a.txt"}).code, checkExitError);
}

// The list is read once per run, however many files there are.
TEST_F(Database, ListIsReadOncePerRun) {
    words({{1, "美白"}});
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        file(name, "美白");
    const fs::path log = dir_ / "reads.log";
    const fs::path helper = dir_ / "counting-helper";
    // Stands in front of the real reader: it adds a line to the log and then becomes the reader
    // through exec, passing on its arguments unchanged. The tool gets the usual answer, and the
    // log has one line per start.
    writeFile(helper, "#!/bin/sh\necho read >> '" + log.string() + "'\nexec '" +
                          std::string(quillora::testing::helpers::jetread) + "' \"$@\"\n");
    fs::permissions(helper, fs::perms::owner_all);
    // The third argument makes the tool start this script in place of the usual reader.
    const RunResult r = run({"a.txt", "b.txt", "c.txt"}, "", helper.string());
    ASSERT_EQ(r.code, checkExitHits) << r.err;
    std::ifstream in(log);
    const std::string reads{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // One line for three files. A list read again for each file would leave three.
    EXPECT_EQ(reads, "read\n");
}

} // namespace
} // namespace quillora::tools::testing
