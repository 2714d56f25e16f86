#include "jet/error.h"
#include "jet/protocol.h"
#include "jet/writer.h"
#include "list/settings.h"
#include "list/store.h"
#include "tests/support/files.h"
#include "tests/support/helper_paths.h"

#include <QString>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>

namespace quillora::list {
namespace {

namespace fs = std::filesystem;

class WordStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "system");
        ::unsetenv(passwordEnvironmentVariable);
    }
    void TearDown() override { ::unsetenv(passwordEnvironmentVariable); }

    std::string programDir() const { return dir_.string(); }

    void writeList(const std::vector<jet::Row>& rows, const std::string& password) {
        jet::writeDatabase(wordDatabasePath(programDir()),
                           {{"wjck",
                             {{"bh", jet::ColumnType::Long, 0}, {"mc", jet::ColumnType::Text, 255}},
                             rows}},
                           password);
    }
    void writeSettings(const std::string& text) { std::ofstream(dir_ / settingsFileName) << text; }
    WordStore store() const {
        return WordStore(
            wordDatabasePath(programDir()), [d = programDir()] { return databasePassword(d); },
            jet::IsolatedReader(quillora::testing::helpers::jetread));
    }

    testsupport::TempDir temp_;
    fs::path dir_{temp_.path()};
};

std::vector<std::u16string> texts(const std::vector<Word>& words) {
    std::vector<std::u16string> out;
    for (const Word& w : words)
        out.push_back(w.text);
    return out;
}

TEST_F(WordStoreTest, ReadsTheListInKeyOrderWithNullAsEmpty) {
    writeSettings("[database]\nDatabasePassword=k1234\n");
    writeList({{jet::Value(30), jet::Value(std::string("第一"))},
               {jet::Value(-2), jet::Value(std::string("最"))},
               {jet::Value(7), jet::Value()},
               {jet::Value(7), jet::Value(std::string("国家级"))}},
              "k1234");
    const std::vector<Word> words = store().load();
    EXPECT_EQ(texts(words), (std::vector<std::u16string>{u"最", u"", u"国家级", u"第一"}));
    EXPECT_EQ(words[0].key, "-2");
    EXPECT_EQ(words[3].key, "30");
}

TEST_F(WordStoreTest, ReadsAfreshAtEveryLoad) {
    writeSettings("[database]\nDatabasePassword=k1234\n");
    writeList({{jet::Value(1), jet::Value(std::string("治疗"))}}, "k1234");
    const WordStore s = store();
    EXPECT_EQ(texts(s.load()), std::vector<std::u16string>{u"治疗"});
    writeList({{jet::Value(1), jet::Value(std::string("消炎"))}}, "k1234");
    EXPECT_EQ(texts(s.load()), std::vector<std::u16string>{u"消炎"});
}

// The file is copied at every load, and the copy parsed only when its bytes
// differ from those of the last list parsed: neither its size nor its time
// decides. The password counts too: a refused one is refused again.
TEST_F(WordStoreTest, ParsesTheFileOnlyWhenItsBytesChanged) {
    writeSettings("[database]\nDatabasePassword=k1234\n");
    writeList({{jet::Value(1), jet::Value(std::string("治疗"))}}, "k1234");
    const fs::path path = wordDatabasePath(programDir());
    const WordStore s = store();
    EXPECT_EQ(texts(s.load()), std::vector<std::u16string>{u"治疗"});
    EXPECT_EQ(s.parses(), 1u);

    // The same bytes, also written anew with a later time, and through a copy
    // of the store (the window keeps one): not parsed again. (The writer
    // records the time of writing, so the same list written again is not the
    // same bytes.)
    EXPECT_EQ(texts(s.load()), std::vector<std::u16string>{u"治疗"});
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::hours(1));
    const WordStore copy = s;
    EXPECT_EQ(texts(copy.load()), std::vector<std::u16string>{u"治疗"});
    EXPECT_EQ(s.parses(), 1u);

    // Another word of the same length, the file's size and time as before:
    // parsed afresh.
    const auto size = fs::file_size(path);
    const auto time = fs::last_write_time(path);
    writeList({{jet::Value(1), jet::Value(std::string("消炎"))}}, "k1234");
    fs::last_write_time(path, time);
    ASSERT_EQ(fs::file_size(path), size);
    EXPECT_EQ(texts(s.load()), std::vector<std::u16string>{u"消炎"});
    EXPECT_EQ(s.parses(), 2u);

    writeSettings("[database]\nDatabasePassword=wrong\n");
    EXPECT_THROW(s.load(), jet::Error);
    writeSettings("[database]\nDatabasePassword=k1234\n");
    EXPECT_EQ(texts(s.load()), std::vector<std::u16string>{u"消炎"});
    EXPECT_EQ(s.parses(), 2u);
}

TEST_F(WordStoreTest, PasswordComesFromTheSettingAndTheEnvironmentOverridesIt) {
    writeList({{jet::Value(1), jet::Value(std::string("最"))}}, "k1234");
    writeSettings("[database]\nDatabasePassword=wrong\n");
    try {
        store().load();
        FAIL() << "a wrong password must not open the database";
    } catch (const jet::Error& e) {
        EXPECT_EQ(e.code(), jet::ErrorCode::WrongPassword);
        EXPECT_EQ(std::string(e.what()).find("wrong"), std::string::npos);
    }
    ::setenv(passwordEnvironmentVariable, "k1234", 1);
    EXPECT_EQ(texts(store().load()), std::vector<std::u16string>{u"最"});
}

// A refused password says whether the setting was missing (and where it was
// looked for), empty or wrong; never the password itself. A database without a
// password opens whatever the setting says.
TEST_F(WordStoreTest, RefusedPasswordIsExplainedByItsSource) {
    const std::string database = "数据库文件“" + wordDatabasePath(programDir()) + "”";
    const std::string settings = "设置文件“" + (dir_ / settingsFileName).string() + "”";
    struct Case {
        const char* name;
        std::optional<std::string> settingsText;
        const char* environment; // nullptr: unset
        std::string message;
    };
    const std::vector<Case> cases{
        {"no file", std::nullopt, nullptr,
         database +
             "设有密码，但没有找到密码设置：环境变量 QUILLORA_DATABASE_PASSWORD "
             "没有设置或为空，" +
             settings + "不存在。"},
        {"no key, empty variable", "[database]\nOther=1\n", "",
         database +
             "设有密码，但没有找到密码设置：环境变量 QUILLORA_DATABASE_PASSWORD "
             "没有设置或为空，" +
             settings + "中没有 [database] 节的 DatabasePassword。"},
        {"empty value", "[database]\nDatabasePassword=\n", nullptr,
         database + "设有密码，但" + settings + "中的 DatabasePassword 为空。"},
        {"wrong value", "[database]\nDatabasePassword=w9999\n", nullptr,
         database + "的密码不正确：请检查" + settings + "中的 DatabasePassword。"},
        {"wrong variable", "[database]\nDatabasePassword=k1234\n", "w9999",
         database + "的密码不正确：请检查环境变量 QUILLORA_DATABASE_PASSWORD。"},
    };
    for (const bool protectedList : {true, false}) {
        writeList({{jet::Value(1), jet::Value(std::string("最"))}}, protectedList ? "k1234" : "");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (protectedList ? "" : " (no password)"));
            fs::remove(dir_ / settingsFileName);
            if (c.settingsText)
                writeSettings(*c.settingsText);
            if (c.environment)
                ::setenv(passwordEnvironmentVariable, c.environment, 1);
            else
                ::unsetenv(passwordEnvironmentVariable);
            const WordStore s = WordStore::beside(programDir());
            if (!protectedList) {
                if (std::string(c.name).starts_with("wrong"))
                    continue; // any password opens a database without one
                EXPECT_EQ(texts(s.load()), std::vector<std::u16string>{u"最"});
                continue;
            }
            try {
                s.load();
                ADD_FAILURE() << "opened";
            } catch (const jet::Error& e) {
                EXPECT_EQ(e.code(), jet::ErrorCode::WrongPassword);
                EXPECT_EQ(e.what(), c.message);
            }
        }
    }
}

TEST_F(WordStoreTest, StoredRowsKeepTheBytesAndTheCheckSkipsNullAndEmptyWords) {
    writeSettings("[database]\nDatabasePassword=k1234\n");
    writeList({{jet::Value(3), jet::Value(std::string("\xEF\xBB\xBF"))},
               {jet::Value(1), jet::Value(std::string("a\r\nb"))},
               {jet::Value(2), jet::Value()},
               {jet::Value(), jet::Value(std::string("最"))}},
              "k1234");
    const std::vector<StoredWord> stored = WordStore::beside(programDir()).loadStored().words;
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0].key, "");
    EXPECT_EQ(stored[0].text, "最");
    EXPECT_EQ(stored[1].key, "1");
    EXPECT_EQ(stored[1].text, "a\r\nb");
    EXPECT_EQ(stored[2].text, std::nullopt);
    EXPECT_EQ(stored[3].text, "\xEF\xBB\xBF");
    EXPECT_EQ(texts(store().load()), (std::vector<std::u16string>{u"最", u"a\u2029b", u"", u""}));
    // A word the check skips is a word whose editor form is empty.
    const std::vector<bool> checked{true, true, false, false};
    for (std::size_t i = 0; i < stored.size(); ++i)
        EXPECT_EQ(isCheckedWord(stored[i]), checked[i]) << i;
}

TEST_F(WordStoreTest, MissingDatabaseIsAnError) {
    try {
        store().load();
        FAIL() << "expected an error";
    } catch (const jet::Error& e) {
        EXPECT_EQ(e.code(), jet::ErrorCode::FileMissing);
    }
}

// A reply that does not hold the two columns the query names is an error, not
// a crash or a list made of the wrong column.
TEST_F(WordStoreTest, ReplyWithOtherColumnsIsAnError) {
    jet::ResultSet one;
    one.columns = {"bh"};
    one.rows = {{jet::Value(1)}};
    const fs::path reply = dir_ / "reply.bin";
    std::ofstream(reply, std::ios::binary) << jet::detail::encodeResult(one);
    const fs::path helper = dir_ / "helper.sh";
    std::ofstream(helper) << "#!/bin/sh\ncat '" << reply.string() << "'\n";
    fs::permissions(helper, fs::perms::owner_all);
    // The file is copied here before the helper is asked: it must exist.
    writeList({{jet::Value(1), jet::Value(std::string("最"))}}, "");
    const WordStore s(
        wordDatabasePath(programDir()), [] { return std::string(); },
        jet::IsolatedReader(helper.string()));
    try {
        s.load();
        FAIL() << "expected an error";
    } catch (const jet::Error& e) {
        EXPECT_EQ(e.code(), jet::ErrorCode::ReaderFailed);
        EXPECT_NE(std::string(e.what()).find("1 列"), std::string::npos) << e.what();
    }
}

TEST(EditorText, LineBreaksBecomeTheEditorsSeparator) {
    EXPECT_EQ(editorText("a\r\nb\nc\rd"), u"a\u2029b\u2029c\u2029d");
    EXPECT_EQ(editorText("\r\n\r\r\n"), u"\u2029\u2029\u2029");
    EXPECT_EQ(editorText("祛斑😀"), u"祛斑\U0001F600");
    EXPECT_EQ(editorText(""), u"");
}

// Apart from line breaks, a word decodes exactly as Qt decodes UTF-8 anywhere
// else: a leading byte order mark is dropped, malformed bytes become U+FFFD, and long words are as
// whole as short ones.
TEST(EditorText, DecodesAsQtDecodesUtf8) {
    const std::string cases[] = {
        "\xEF\xBB\xBF美白", // byte order mark
        "美\xE7\xA5",       // sequence cut at the end
        "\x80美",           // stray continuation byte
        "a\xC0\xAF"
        "b", // overlong form
        "\xED\xA0\x80"
        "x",                                                      // encoded surrogate
        "\xF4\x90\x80\x80",                                       // beyond U+10FFFF
        std::string(400, 'x') + "美白" + std::string(300, '\xE5') // longer than the stack buffer
    };
    for (const std::string& utf8 : cases) {
        const QString qt = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        EXPECT_EQ(editorText(utf8), qt.toStdU16String()) << ::testing::PrintToString(utf8);
    }
}

} // namespace
} // namespace quillora::list

// ---------------------------------------------------------------------------
// The optional columns lb, sm and jy

namespace quillora::list {
namespace {

// The rows of a list with explanations: each column's value per row, by the
// column's name in lower case; std::nullopt writes NULL.
struct ExplainedRow {
    std::optional<std::int64_t> bh;
    std::optional<std::string> mc, lb, sm, jy, other;
};

const std::string longReason = std::string(240, 'x') + "（很长的说明）";

const std::vector<ExplainedRow> explainedRows{
    {30, "第一", "绝对化用语", "广告不得使用绝对化用语。", std::nullopt, "x"},
    {-2, "最", std::nullopt, longReason, "更加", std::nullopt},
    {7, std::nullopt, "其他", "", "无", "y"},
    {7, "国家级", "", std::nullopt, std::nullopt, "z"},
    {std::nullopt, "", "其他", "空词", "", std::nullopt},
};

struct LayoutCase {
    std::string name;
    // The columns of wjck in table order: bh, mc, lb, sm, jy or other (an unrelated
    // column); the name as written in the table.
    std::vector<jet::ColumnDef> columns;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class ExplanationColumns : public WordStoreTest, public ::testing::WithParamInterface<LayoutCase> {
protected:
    static std::string lower(std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return s;
    }
    // The cell of `row` for the column named `name`.
    static jet::Value cell(const ExplainedRow& row, const std::string& name) {
        const std::string n = lower(name);
        if (n == "bh")
            return row.bh ? jet::Value(*row.bh) : jet::Value();
        const std::optional<std::string>& v = n == "mc"   ? row.mc
                                              : n == "lb" ? row.lb
                                              : n == "sm" ? row.sm
                                              : n == "jy" ? row.jy
                                                          : row.other;
        return v ? jet::Value(*v) : jet::Value();
    }
    void writeLayout(const std::vector<jet::ColumnDef>& columns) {
        jet::TableDef table{"wjck", columns, {}};
        for (const ExplainedRow& r : explainedRows) {
            jet::Row row;
            for (const jet::ColumnDef& c : columns)
                row.push_back(cell(r, c.name));
            table.rows.push_back(std::move(row));
        }
        jet::writeDatabase(wordDatabasePath(programDir()), {table}, "k1234");
    }
    bool has(const std::string& name) const {
        for (const jet::ColumnDef& c : GetParam().columns)
            if (lower(c.name) == name)
                return true;
        return false;
    }
};

const jet::ColumnDef bh{"bh", jet::ColumnType::Long, 0};
const jet::ColumnDef mc{"mc", jet::ColumnType::Text, 255};
jet::ColumnDef text(const char* name) {
    return {name, jet::ColumnType::Text, 255};
}
jet::ColumnDef memo(const char* name) {
    return {name, jet::ColumnType::Memo, 255};
}

TEST_P(ExplanationColumns, SameListWithTheFieldsOfTheColumnsPresent) {
    writeSettings("[database]\nDatabasePassword=k1234\n");
    // The list without any optional column: what every layout must give.
    writeLayout({bh, mc});
    const std::vector<Word> plain = store().load();
    const std::vector<StoredWord> plainStored = store().loadStored().words;

    writeLayout(GetParam().columns);
    const std::vector<Word> words = store().load();
    const StoredList stored = store().loadStored();
    EXPECT_EQ(texts(words), texts(plain));
    ASSERT_EQ(words.size(), plain.size());
    ASSERT_EQ(stored.words.size(), plainStored.size());
    EXPECT_EQ(stored.hasCategory, has("lb"));
    EXPECT_EQ(stored.hasReason, has("sm"));
    EXPECT_EQ(stored.hasSuggestion, has("jy"));

    // List order: NULL bh, -2, 7 (NULL word), 7, 30.
    const std::vector<std::size_t> order{4, 1, 2, 3, 0};
    for (std::size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(i);
        const ExplainedRow& row = explainedRows[order[i]];
        EXPECT_EQ(words[i].key, plain[i].key);
        EXPECT_EQ(stored.words[i].key, plainStored[i].key);
        EXPECT_EQ(stored.words[i].text, plainStored[i].text);
        auto expected = [&](const char* name, const std::optional<std::string>& v) {
            return has(name) ? v : std::nullopt;
        };
        EXPECT_EQ(stored.words[i].category, expected("lb", row.lb));
        EXPECT_EQ(stored.words[i].reason, expected("sm", row.sm));
        EXPECT_EQ(stored.words[i].suggestion, expected("jy", row.jy));
        EXPECT_EQ(words[i].category, expected("lb", row.lb).value_or(""));
        EXPECT_EQ(words[i].reason, expected("sm", row.sm).value_or(""));
        EXPECT_EQ(words[i].suggestion, expected("jy", row.jy).value_or(""));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ExplanationColumns,
    ::testing::Values(LayoutCase{"None", {bh, mc}},
                      LayoutCase{"OnlyOtherColumns", {text("other"), bh, mc}},
                      LayoutCase{
                          "TextColumns",
                          {bh, mc, text("lb"), text("sm"), {"jy", jet::ColumnType::Text, 10}}},
                      LayoutCase{"MemoColumns", {bh, mc, text("lb"), memo("sm"), memo("jy")}},
                      LayoutCase{"MemoCategory", {bh, mc, memo("lb"), memo("sm"), memo("jy")}},
                      LayoutCase{"OnlyReason", {bh, mc, memo("sm")}},
                      LayoutCase{"CategoryAndSuggestion", {bh, mc, text("lb"), text("jy")}},
                      LayoutCase{"NamesInOtherCase", {bh, mc, text("LB"), memo("Sm"), memo("jY")}},
                      LayoutCase{"AnyOrderAmongOtherColumns",
                                 {memo("jy"), text("other"), text("lb"), mc, memo("sm"), bh}}),
    [](const auto& info) { return info.param.name; });

TEST_F(WordStoreTest, MissingWordColumnsKeepTheirErrorWithExplanationColumnsPresent) {
    writeSettings("[database]\nDatabasePassword=k1234\n");
    for (const char* missing : {"bh", "mc"}) {
        std::vector<jet::ColumnDef> columns{text("lb"), memo("sm"), memo("jy")};
        columns.push_back(std::string(missing) == "bh" ? mc : bh);
        jet::writeDatabase(wordDatabasePath(programDir()), {{"wjck", columns, {}}}, "k1234");
        try {
            store().load();
            ADD_FAILURE() << missing;
        } catch (const jet::Error& e) {
            EXPECT_EQ(e.code(), jet::ErrorCode::ColumnMissing);
            EXPECT_EQ(std::string(e.what()), "数据库文件“" + wordDatabasePath(programDir()) +
                                                 "”的表“wjck”中没有名为“" + missing + "”的列。");
        }
    }
}

} // namespace
} // namespace quillora::list
