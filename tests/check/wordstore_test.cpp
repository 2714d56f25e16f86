/*
 * Exercises reading a word list out of a Jet database, and turning the stored bytes into editor
 * text. The fixture keeps a database and a settings file in a directory of its own; a WordStore
 * gets the database path, a callback that supplies the password and a reader that runs a separate
 * program. A test that expects words therefore writes its list before it calls load. The directory
 * and the password environment variable are the state shared by the helpers and the store. The
 * closing tests call editorText directly and need no files.
 */
#include "check/settings.h"
#include "check/wordstore.h"
#include "jet/error.h"
#include "jet/protocol.h"
#include "jet/writer.h"

#include <QString>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace quillora::check {
namespace {

namespace fs = std::filesystem;

class WordStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep tests apart when several processes run at
        // the same time.
        dir_ = fs::temp_directory_path() /
               ("wordstore-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier process with the same id may have left; an old database would
        // defeat the test that expects none.
        fs::remove_all(dir_);
        // Makes dir_ as well as the folder inside it. The helpers rely on this, because
        // std::ofstream creates no directories.
        fs::create_directories(dir_ / "system");
        ::unsetenv(passwordEnvironmentVariable);
    }
    // The password variable belongs to the whole process, so a value left behind would override
    // the settings file of the next test. It is cleared here as well as in SetUp.
    void TearDown() override {
        fs::remove_all(dir_);
        ::unsetenv(passwordEnvironmentVariable);
    }

    std::string programDir() const { return dir_.string(); }

    // Each row gives its values in column order: the first comes back as the word's key, the
    // second as its text. A default jet::Value() is a null, and an empty password makes a database
    // that opens without one.
    void writeList(const std::vector<jet::Row>& rows, const std::string& password) {
        jet::writeDatabase(wordDatabasePath(programDir()),
                           {{"wjck",
                             {{"bh", jet::ColumnType::Long, 0}, {"mc", jet::ColumnType::Text, 255}},
                             rows}},
                           password);
    }
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the next step reads it. A second call replaces the earlier text.
    void writeSettings(const std::string& text) { std::ofstream(dir_ / settingsFileName) << text; }
    WordStore store() const {
        // The callback holds its own copy of the directory string, because programDir() returns a
        // temporary.
        return WordStore(
            wordDatabasePath(programDir()), [d = programDir()] { return databasePassword(d); },
            jet::IsolatedReader(QUILLORA_JETREAD));
    }

    fs::path dir_;
};

// Drops the keys but keeps the order, so a comparison also checks sorting.
std::vector<std::u16string> texts(const std::vector<Word>& words) {
    std::vector<std::u16string> out;
    for (const Word& w : words)
        out.push_back(w.text);
    return out;
}

TEST_F(WordStoreTest, ReadsTheListInKeyOrderWithNullAsEmpty) {
    writeSettings("[database]\nDatabasePassword=k1234\n");
    // Keys are written as 30, -2, 7, 7 and must come back as -2, 7, 7, 30. That is numeric order:
    // sorted as text, "30" would come before "7". The two rows with key 7 stay in the order
    // written, and the null one still takes a place in the list.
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
    // One store serves both loads, so a list remembered from the first would show up as the old
    // word in the second.
    const WordStore s = store();
    EXPECT_EQ(texts(s.load()), std::vector<std::u16string>{u"治疗"});
    writeList({{jet::Value(1), jet::Value(std::string("消炎"))}}, "k1234");
    EXPECT_EQ(texts(s.load()), std::vector<std::u16string>{u"消炎"});
}

TEST_F(WordStoreTest, PasswordComesFromTheSettingAndTheEnvironmentOverridesIt) {
    writeList({{jet::Value(1), jet::Value(std::string("最"))}}, "k1234");
    writeSettings("[database]\nDatabasePassword=wrong\n");
    try {
        store().load();
        FAIL() << "a wrong password must not open the database";
    } catch (const jet::Error& e) {
        EXPECT_EQ(e.code(), jet::ErrorCode::WrongPassword);
        // The message must not repeat the password that was tried. Messages quote file paths, and
        // the directory carries the test's name, so this test's name must not contain "wrong"
        // either.
        EXPECT_EQ(std::string(e.what()).find("wrong"), std::string::npos);
    }
    ::setenv(passwordEnvironmentVariable, "k1234", 1);
    // The settings file still holds the wrong password, so only the variable can have opened the
    // database.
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
        // nullopt means no settings file at all, which gets a different message from a file that
        // lacks the key.
        std::optional<std::string> settingsText;
        const char* environment; // nullptr: unset
        std::string message;
    };
    // An empty variable counts as unset, as the second case shows. In the last case the settings
    // file has the right password, yet loading must fail: a wrong variable does not fall back to
    // the file.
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
            // Removes the file of the previous case. Removing a file that does not exist is not an
            // error, so the first round passes too.
            fs::remove(dir_ / settingsFileName);
            if (c.settingsText)
                writeSettings(*c.settingsText);
            if (c.environment)
                ::setenv(passwordEnvironmentVariable, c.environment, 1);
            else
                ::unsetenv(passwordEnvironmentVariable);
            // Built from the program directory alone, unlike store(), so this covers how beside()
            // itself finds the database and the password.
            const WordStore s = WordStore::beside(programDir());
            if (!protectedList) {
                if (std::string(c.name).starts_with("wrong"))
                    continue; // any password opens a database without one
                EXPECT_EQ(texts(s.load()), std::vector<std::u16string>{u"最"});
                continue;
            }
            try {
                s.load();
                // Records the failure without leaving the test, so the remaining cases still run.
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
    // Keys are written as 3, 1, 2 and null. The null key sorts first and reads as an empty string,
    // giving the order null, 1, 2, 3 that the indexes below rely on.
    writeList({{jet::Value(3), jet::Value(std::string("\xEF\xBB\xBF"))},
               {jet::Value(1), jet::Value(std::string("a\r\nb"))},
               {jet::Value(2), jet::Value()},
               {jet::Value(), jet::Value(std::string("最"))}},
              "k1234");
    const std::vector<StoredWord> stored = WordStore::beside(programDir()).loadStored().words;
    // Stops the test here on a wrong size, since the lines below index four entries.
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0].key, "");
    EXPECT_EQ(stored[0].text, "最");
    EXPECT_EQ(stored[1].key, "1");
    EXPECT_EQ(stored[1].text, "a\r\nb");
    // loadStored keeps a null apart from an empty text, while load turns both into an empty word.
    EXPECT_EQ(stored[2].text, std::nullopt);
    EXPECT_EQ(stored[3].text, "\xEF\xBB\xBF");
    // The last word is stored as three bytes, but they are only a byte order mark, which decodes
    // to nothing. It therefore ends up empty like the null before it, and neither is checked.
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
    // Saves a well-formed reply with one column, which the script below prints in place of the
    // real reader.
    std::ofstream(reply, std::ios::binary) << jet::detail::encodeResult(one);
    const fs::path helper = dir_ / "helper.sh";
    std::ofstream(helper) << "#!/bin/sh\ncat '" << reply.string() << "'\n";
    // A file made by std::ofstream is not executable, and the reader has to run this one.
    fs::permissions(helper, fs::perms::owner_all);
    // The script ignores its arguments, so the missing database path plays no part in the failure.
    const WordStore s(
        "/nonexistent/check.mdb", [] { return std::string(); },
        jet::IsolatedReader(helper.string()));
    try {
        s.load();
        FAIL() << "expected an error";
    } catch (const jet::Error& e) {
        EXPECT_EQ(e.code(), jet::ErrorCode::ReaderFailed);
        // The message tells how many columns arrived, here one.
        EXPECT_NE(std::string(e.what()).find("1 列"), std::string::npos) << e.what();
    }
}

TEST(EditorText, LineBreaksBecomeTheEditorsSeparator) {
    EXPECT_EQ(editorText("a\r\nb\nc\rd"), u"a\u2029b\u2029c\u2029d");
    // Read from the left this is "\r\n", "\r", "\r\n": three breaks, not five, because a pair
    // counts once.
    EXPECT_EQ(editorText("\r\n\r\r\n"), u"\u2029\u2029\u2029");
    EXPECT_EQ(editorText("祛斑😀"), u"祛斑\U0001F600");
    EXPECT_EQ(editorText(""), u"");
}

// Apart from line breaks, a word decodes exactly as Qt decodes UTF-8 anywhere
// else: a leading byte order mark is dropped, malformed bytes become U+FFFD, and long words are as
// whole as short ones.
TEST(EditorText, DecodesAsQtDecodesUtf8) {
    // The literal after \xAF is split because a hex escape takes in every hex digit that follows,
    // and "b" is one.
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
        // The expected text comes from Qt at run time rather than from literals, so both sides
        // follow the Qt in use.
        const QString qt = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        EXPECT_EQ(editorText(utf8), qt.toStdU16String()) << ::testing::PrintToString(utf8);
    }
}

} // namespace
} // namespace quillora::check
