// Word-list files: escaping, forms, encodings, and that every list `list`
// prints reads back into the rows it was printed from.
#include "list/listfile.h"

#include <gtest/gtest.h>

namespace quillora::list {
namespace {

// ---------------------------------------------------------------------------
// Escapes read back

TEST(ListFormat, FieldsReadTheirEscapesBack) {
    struct Case {
        std::string field;
        std::variant<std::string, BadEscape> value;
    };
    const std::vector<Case> cases{
        {"plain 最佳", std::string("plain 最佳")},
        {"a\\\\b", std::string("a\\b")},
        {"\\t\\n\\r\\\"", std::string("\t\n\r\"")},
        {"\\x41\\x0a\\x0D\\x00", std::string("A\n\r\0", 4)},
        {"\\xE6\\x9C\\x80", std::string("最")},
        {"a\"b\"", std::string("a\"b\"")},
        {"C:\\temp", std::string("C:\temp")},
        {"\\q", BadEscape{"\\q"}},
        {"a\\", BadEscape{"\\"}},
        {"\\x4", BadEscape{"\\x4"}},
        {"\\xG1", BadEscape{"\\xG1"}},
        {"\\最佳", BadEscape{"\\最"}},
        {"\\\t", BadEscape{"\\\t"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const auto got = unescapedField(c.field);
        ASSERT_EQ(c.value.index(), got.index());
        if (const auto* s = std::get_if<std::string>(&c.value))
            EXPECT_EQ(*s, std::get<std::string>(got));
        else
            EXPECT_EQ(std::get<BadEscape>(c.value).sequence, std::get<BadEscape>(got).sequence);
    }
}

// ---------------------------------------------------------------------------
// Forms

TEST(ListFormat, TheFirstLineThatIsNotBlankDecidesTheForm) {
    struct Case {
        std::string file;
        std::string text;
        ListForm form;
    };
    const std::vector<Case> cases{
        // What `list --tsv` prints for a list without optional columns.
        {"w.tsv", "1\t最\n2\t最佳\n", ListForm::Plain},
        {"w.tsv", "bh\tmc\n1\t最\n", ListForm::Tsv},
        {"W.TSV", "MC\n最\n", ListForm::Tsv},
        {"w.tsv", "\n \nmc\tsm\n", ListForm::Tsv},
        {"w.tsv", "mc,lb\n最,a\n", ListForm::Plain},
        {"w.tsv", "", ListForm::Plain},
        {"w.csv", "最\n", ListForm::Csv},
        {"w.csv", "", ListForm::Csv},
        {"list.txt", "mc\n", ListForm::Plain},
        {"list.txt", "mc\tlb\n", ListForm::Tsv},
        {"list.txt", "bh,mc\n", ListForm::Csv},
        {"list.txt", "\r\nbh\tmc\r\n", ListForm::Tsv},
        {"list.txt", "最,佳\nmc,lb\n", ListForm::Plain},
        {"list.txt", "1\tmc\n", ListForm::Plain},
        {"list.txt", "foo,bar\n", ListForm::Plain},
        {"list.txt", "mc,\n", ListForm::Plain},
        {"list", "SPF\tmc\n", ListForm::Tsv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + ": " + c.text);
        EXPECT_EQ(c.form, listForm(c.file, c.text));
    }
}

// ---------------------------------------------------------------------------
// Encodings

TEST(ListFormat, SpreadsheetEncodingsAreRead) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string text;     // expected; empty with `unreadable`
        std::string encoding; // expected
        bool damaged = false;
        bool unreadable = false;
    };
    const std::string gbk = "\xD7\xEE\xBC\xD1\r\n\xC3\xC0\xB0\xD7\r\n\xBE\xF8\xB6\xD4\xBB\xAF\xD3"
                            "\xC3\xD3\xEF\r\n";
    const std::vector<Case> cases{
        {"Utf8", "最佳\n", "最佳\n", "UTF-8"},
        {"Utf8Bom", "\xEF\xBB\xBF最佳\r\n", "最佳\r\n", "UTF-8"},
        {"Utf16LeBom", std::string("\xFF\xFE\x00\x67\x73\x4F\r\0\n\0", 10), "最佳\r\n", "UTF-16LE"},
        {"Utf16BeBom", std::string("\xFE\xFF\x67\x00\x4F\x73\0\r\0\n", 10), "最佳\r\n", "UTF-16BE"},
        {"Gbk", gbk, "最佳\r\n美白\r\n绝对化用语\r\n", "GB18030"},
        {"GbkCsvWithHeader", "mc,lb\r\n" + gbk, "mc,lb\r\n最佳\r\n美白\r\n绝对化用语\r\n",
         "GB18030"},
        {"CrLineEnds", "最\r最佳\r", "最\n最佳\n", "UTF-8"},
        {"GbkWithCrLineEnds", "\xD7\xEE\xBC\xD1\r\xC3\xC0\xB0\xD7\r", "最佳\n美白\n", "GB18030"},
        {"DamagedUtf8", "最佳\n美\xFF白\n绝对化\n", "最佳\n美\xFF白\n绝对化\n", "UTF-8", true},
        {"NeitherUtf8NorGbk", "good\nbad\xFF\n", "good\nbad\xFF\n", "UTF-8", true},
        {"OddUtf16", std::string("\xFF\xFE\x00\x67\x73", 5), "", "", false, true},
        {"Xlsx", std::string("PK\x03\x04\x14\0\x06\0", 8), "", "", false, true},
        {"Xls", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", "", "", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = decodeListFile(c.bytes);
        if (c.unreadable) {
            ASSERT_TRUE(std::holds_alternative<UnreadableList>(got));
            EXPECT_NE(std::string::npos,
                      std::get<UnreadableList>(got).message.find(saveAsUtf8Advice));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<ListText>(got));
        const ListText& t = std::get<ListText>(got);
        EXPECT_EQ(c.text, t.text);
        EXPECT_EQ(c.encoding, t.encoding);
        EXPECT_EQ(c.damaged, t.damagedUtf8);
    }
}

// ---------------------------------------------------------------------------
// Every list `list` prints reads back into the same rows.

// Hostile words: what an escaping, a quoting or a header rule could change.
const std::vector<std::string> hostileWords{
    "a\\b",
    "\\",
    "a\\\\b",
    "\\x41\\t",
    "tab\there",
    "cr\rhere",
    "lf\nhere",
    "crlf\r\nhere",
    "\r\n",
    "\"",
    "\"quoted\"",
    "5\"高",
    "\"\"",
    "\"a\tb\"",
    " leading",
    "trailing ",
    " ",
    "   ",
    "\x01\x1F\x7F",
    "😀𠀋",
    "#not a comment",
    "mc",
    "MC",
    "bh\tmc",
    "mc,lb",
    "Bh,Mc,Lb,Sm,Jy",
    "1\tmc",
    "\xEF\xBB\xBF佳",
    "最,佳",
};

StoredWord stored(std::string key, std::string text) {
    StoredWord w;
    w.key = std::move(key);
    w.text = std::move(text);
    return w;
}

// The rows a list reads into, as the values `list` printed them from.
std::vector<jet::Row> rowsRead(const std::string& fileName, const std::string& text) {
    auto read = readWordList(fileName, text);
    if (auto* refused = std::get_if<RefusedList>(&read)) {
        std::string all;
        for (const std::string& p : refused->problems)
            all += p + "\n";
        ADD_FAILURE() << fileName << " refused:\n" << all << "text:\n" << text;
        return {};
    }
    return std::get<WordList>(read).rows;
}

TEST(ListFormat, EveryPrintedListReadsBackIntoTheSameRows) {
    for (const std::string& word : hostileWords) {
        // First and last: a first line has rules of its own (header, BOM).
        for (const bool first : {true, false}) {
            SCOPED_TRACE(lineEscaped(word) + (first ? " first" : " last"));
            StoredList list;
            list.words = {stored("7", "other"), stored("9", word)};
            if (first)
                std::swap(list.words[0], list.words[1]);
            const jet::Value a{first ? word : std::string("other")};
            const jet::Value b{first ? std::string("other") : word};
            const jet::Value ka{std::int64_t{first ? 9 : 7}}, kb{std::int64_t{first ? 7 : 9}};
            for (const char* name : {"list.txt", "list.tsv", "list"}) {
                SCOPED_TRACE(name);
                // The plain list: the words in order, numbered by their lines.
                EXPECT_EQ((std::vector<jet::Row>{{std::int64_t{1}, a}, {std::int64_t{2}, b}}),
                          rowsRead(name, plainListText(list)));
                EXPECT_EQ((std::vector<jet::Row>{{ka, a}, {kb, b}}),
                          rowsRead(name, tableText(list, ListForm::Tsv)));
                // With optional columns: a header line, and the word in sm as well.
                StoredList full = list;
                full.hasReason = full.hasCategory = true;
                for (StoredWord& w : full.words)
                    w.reason = *w.text;
                EXPECT_EQ(
                    (std::vector<jet::Row>{{ka, a, jet::Value{}, a}, {kb, b, jet::Value{}, b}}),
                    rowsRead(name, tableText(full, ListForm::Tsv)));
            }
        }
    }
}

// The plain list escapes; the tables quote where a field needs it and leave
// every other field as it stands.
TEST(ListFormat, PrintedListsOfOrdinaryWords) {
    StoredList list;
    list.words = {stored("1", "最"), stored("2", " 前后空格 "), stored("-5", "a\tb"),
                  stored("3", "5\"高")};
    EXPECT_EQ("最\n 前后空格 \na\\tb\n5\"高\n", plainListText(list));
    EXPECT_EQ("bh\tmc\n1\t最\n2\t 前后空格 \n-5\t\"a\tb\"\n3\t\"5\"\"高\"\n",
              tableText(list, ListForm::Tsv));
    EXPECT_EQ("bh,mc\n1,最\n2, 前后空格 \n-5,a\tb\n3,\"5\"\"高\"\n",
              tableText(list, ListForm::Csv));
    list.hasSuggestion = true;
    list.words[0].suggestion = "更加";
    EXPECT_EQ("bh\tmc\tjy\n1\t最\t更加\n2\t 前后空格 \t\n-5\t\"a\tb\"\t\n3\t\"5\"\"高\"\t\n",
              tableText(list, ListForm::Tsv));
    // Only where a reader would misread the line does the plain output differ.
    list = {};
    list.words = {stored("1", "mc,lb"), stored("2", "\"x"), stored("3", " ")};
    EXPECT_EQ("\\x6Dc,lb\n\"x\n\\x20\n", plainListText(list));
    EXPECT_EQ("bh\tmc\n1\tmc,lb\n2\t\"\"\"x\"\n3\t \n", tableText(list, ListForm::Tsv));
    EXPECT_EQ("bh,mc\n1,\"mc,lb\"\n2,\"\"\"x\"\n3, \n", tableText(list, ListForm::Csv));
}

// Lists a reader cannot use: each refused line says why.
TEST(ListFormat, RefusedLinesSayWhy) {
    struct Case {
        std::string file;
        std::string text;
        std::vector<std::string> problems;
    };
    const std::vector<Case> cases{
        {"list.txt", "1\t\\x00\n", {"第 1 行的词含有空字符（U+0000），无法保存。"}},
        {"list.txt", "1\t\n", {"第 1 行的编号后面没有词。"}},
        // CSV has no escapes: its backslashes are characters.
        {"list.csv", "mc\n\"a\\qb\"\n", {}},
        {"list.txt",
         "😀" + std::string(255, 'a') + "\n",
         {"第 1 行的词长 256 个字符（表情符号、生僻字等各占 2 个位置，共占 257 个），超过上限 "
          "255 个位置。"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = readWordList(c.file, c.text);
        if (c.problems.empty()) {
            EXPECT_TRUE(std::holds_alternative<WordList>(read));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<RefusedList>(read));
        EXPECT_EQ(c.problems, std::get<RefusedList>(read).problems);
    }
}

// A backslash that begins no escape stands for itself, as lists written for
// other programs hold it (外\挂), and the reader notes where; the escapes around
// it are read as ever, and what `list` writes reads back without a note.
TEST(ListFormat, ABackslashThatBeginsNoEscapeIsItself) {
    struct Case {
        std::string file;
        std::string text;
        std::string value; // of the word, or of sm
        std::vector<std::string> notes;
    };
    const std::vector<Case> cases{
        {"list.txt",
         "外\\挂\n",
         "外\\挂",
         {"第 1 行的词中“\\挂”不是转义，已按反斜杠本身读取（要写转义时，反斜杠本身写作 \\\\）。"}},
        {"list.txt",
         "a\\qb\\t\n",
         "a\\qb\t",
         {"第 1 行的词中“\\q”不是转义，已按反斜杠本身读取（要写转义时，反斜杠本身写作 \\\\）。"}},
        {"list.txt",
         "3\tend\\\n",
         "end\\",
         {"第 1 行的词中“\\”不是转义，已按反斜杠本身读取（要写转义时，反斜杠本身写作 \\\\）。"}},
        {"list.tsv",
         "mc\tsm\n最\ta\\x4\n",
         "a\\x4",
         {"第 2 行的说明（sm）中“\\x4”不是转义，已按反斜杠本身读取（要写转义时，反斜杠本身写作 "
          "\\\\）。"}},
        {"list.txt", "外\\\\挂\n", "外\\挂", {}},
        // The tab of an empty neighbouring cell after a word: the word.
        {"list.txt", "最佳\t\n", "最佳", {"第 1 行末尾的制表符已忽略（词是“最佳”）。"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = readWordList(c.file, c.text);
        ASSERT_TRUE(std::holds_alternative<WordList>(read));
        const WordList& list = std::get<WordList>(read);
        ASSERT_EQ(list.rows.size(), 1u);
        const std::size_t column = c.file == "list.tsv" ? 2 : 1; // bh, mc, sm
        ASSERT_LT(column, list.rows[0].size());
        EXPECT_EQ(std::get<std::string>(list.rows[0][column]), c.value);
        EXPECT_EQ(list.notes, c.notes);
    }
}

} // namespace
} // namespace quillora::list
