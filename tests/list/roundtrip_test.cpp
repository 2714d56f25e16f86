// Every writer of a list and every reader: hostile words and fields come back
// as the same rows, byte for byte.

#include "list/listfile.h"
#include "list/store.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillora::list {
namespace {

std::string repeated(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Words and fields that a writer must not lose: escapes written literally, the
// delimiters and quotes of both tables, line breaks, outer blanks, comment and
// separator characters, characters outside the BMP, the longest word.
const std::vector<Entry>& hostile() {
    static const std::vector<Entry> entries{
        {1, "A\\B", "反\\斜", "C:\\temp\\new", "\\", "A\\B\\C；A\\B;\n A\\B D "},
        {2, "见 C:\\temp\\new 目录", "", "", ""},
        {3, "写作\\t和\\n", "\\x41", "\\\\", "\\\""},
        {4, "说\"好\"", "\"开头", "结尾\"", "\"\""},
        {5, "a\tb", "\t", "制表\t符", ""},
        {6, "回车\r在中间", "\r", "a\r\nb", "结尾\r"},
        {7, "换行\n在中间", "", "两行\n说明", "\n"},
        {8, " 前后空格 ", "  ", " 说明 ", "\t前"},
        {9, "#不是注释", "#", "; 分号", "a;b"},
        {10, "a|b", "|", "a,b", ",开头"},
        {11, "😀表情", "𠀀", "𝄞音乐", "👍🏽", "😀表情包"},
        {12, repeated("长", 255), "", "", ""},
        {-13, "mc", "bh", "lb", "sm"},
        {0, "\"", "", "", ","},
    };
    return entries;
}

const Shape allColumns = [] {
    Shape s;
    s.hasLw = true;
    return s;
}();

std::vector<Entry> readFile(std::string_view name, const std::string& text) {
    const ListFile file = readListFile(name, text);
    const auto problems = problemsOf(file);
    EXPECT_TRUE(problems.empty()) << name << ": " << (problems.empty() ? "" : problems.front());
    if (!problems.empty())
        return {};
    return fileList(std::get<WordList>(file.list)).entries;
}

StoredList stored(const std::vector<Entry>& entries) {
    StoredList list;
    list.hasCategory = list.hasReason = list.hasSuggestion = list.hasAllowed = true;
    for (const Entry& e : entries) {
        auto value = [](const std::string& s) {
            return s.empty() ? std::nullopt : std::optional<std::string>(s);
        };
        list.words.push_back(
            {std::to_string(*e.bh), e.mc, value(e.lb), value(e.sm), value(e.jy), value(e.lw)});
    }
    return list;
}

// The workbench's export (CSV, TSV), `quillora-words list --tsv` and `--csv`,
// read back by the workbench's import and `quillora-words build` (one reader
// of files) and, for the tab-separated ones, pasted into the workbench.
TEST(ListRoundTrip, EveryTableWriterThroughEveryReader) {
    const std::vector<Entry>& entries = hostile();
    struct Writer {
        const char* name;
        std::string text;
        bool tabs;
    } writers[] = {
        {"export.csv", tableText(entries, allColumns, ListForm::Csv), false},
        {"export.tsv", tableText(entries, allColumns, ListForm::Tsv), true},
        {"list-tsv.txt", tableText(stored(entries), ListForm::Tsv), true},
        {"list-csv.csv", tableText(stored(entries), ListForm::Csv), false},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(readFile(w.name, w.text), entries);
        // Saved under another name the same bytes still read the same.
        EXPECT_EQ(readFile(w.tabs ? "list.tsv" : "list.csv", w.text), entries);
        if (w.tabs) {
            EXPECT_EQ(pastedEntries(w.text), entries);
        }
    }
}

// `quillora-words list` without a table: the words the check looks for, in
// order, each escaped on its line, read back word for word.
TEST(ListRoundTrip, ThePlainListReadsBackWordForWord) {
    const std::vector<Entry>& entries = hostile();
    const std::string text = plainListText(stored(entries));
    for (const char* name : {"list.txt", "list"}) {
        SCOPED_TRACE(name);
        const std::vector<Entry> read = readFile(name, text);
        ASSERT_EQ(read.size(), entries.size());
        for (std::size_t i = 0; i < read.size(); ++i)
            EXPECT_EQ(read[i].mc, entries[i].mc) << i;
    }
}

// What spreadsheets put on the clipboard, and what the paste makes of it.
TEST(ListRoundTrip, PastedRows) {
    struct Case {
        std::string text;
        std::vector<Entry> entries;
    } cases[] = {
        {"最佳\t绝对化\n治疗\r\n",
         {{std::nullopt, "最佳", "绝对化", {}, {}}, {std::nullopt, "治疗", {}, {}, {}}}},
        {"7\t最佳\n8\t治疗\n", {{7, "最佳", {}, {}, {}}, {8, "治疗", {}, {}, {}}}},
        {"mc\tsm\n最佳\t\"两\n行\"\n\t\n", {{std::nullopt, "最佳", {}, "两\n行", {}}}},
        {"编号\t词\t建议\n5\t最佳\t出色\n", {{5, "最佳", {}, {}, "出色"}}},
        // A cell's backslash is its own: spreadsheets do not escape.
        {"C:\\temp\\new\t\\n\n", {{std::nullopt, "C:\\temp\\new", "\\n", {}, {}}}},
        // Quotes not well formed are taken as well as they can be.
        {"\"没有结束\t引号", {{std::nullopt, "没有结束\t引号", {}, {}, {}}}},
        {"\"引号\"之后\t类", {{std::nullopt, "引号之后", "类", {}, {}}}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pastedEntries(c.text), c.entries) << c.text;
}

// A TSV field's escapes are read only where it is not quoted; a quoted field
// stands as written, as a spreadsheet reads it.
TEST(ListRoundTrip, QuotedTsvFieldsAreTakenAsWritten) {
    const std::vector<Entry> read =
        readFile("list.tsv", "bh\tmc\tsm\n1\t\"C:\\temp\"\tC:\\\\temp\n2\tA\\\\B\t\"a\"\"b\"\n");
    EXPECT_EQ(read, (std::vector<Entry>{{1, "C:\\temp", {}, "C:\\temp", {}},
                                        {2, "A\\B", {}, "a\"b", {}}}));
}

} // namespace
} // namespace quillora::list
