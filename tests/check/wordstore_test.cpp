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

namespace quillora::check {
namespace {

namespace fs = std::filesystem;

class WordStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("wordstore-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "system");
        ::unsetenv(passwordEnvironmentVariable);
    }
    void TearDown() override {
        fs::remove_all(dir_);
        ::unsetenv(passwordEnvironmentVariable);
    }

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
            jet::IsolatedReader(QUILLORA_JETREAD));
    }

    fs::path dir_;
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
    const WordStore s(
        "/nonexistent/check.mdb", [] { return std::string(); },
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
} // namespace quillora::check
