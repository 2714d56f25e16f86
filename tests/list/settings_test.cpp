/*
 * Checks how the database password is found in settings text, how that text is rewritten with a
 * new password, and how both work on a real file. The syntax tests pass strings to
 * passwordInSettings, withPassword and passwordProblem and touch no disk. The fixture tests go
 * through readSettingsFile, passwordSetting, databasePassword and storePassword in a temporary
 * folder, where an environment variable can override the file. That variable belongs to the whole
 * process, so the fixture clears it around its tests. Errors are compared by their full message
 * text, so rewording a message means changing it here too.
 */
#include "jet/error.h"
#include "list/settings.h"
#include "tests/support/files.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quillora::list {
namespace {

namespace fs = std::filesystem;

// Passwords that INI readers in the QSettings manner would change or cut.
const std::vector<std::string>& awkwardPasswords() {
    // These values are also run through passwordProblem and storePassword, so an added one must be
    // storable: valid UTF-8, no line break or zero byte, at most 20 places. For example, "密码Ä😀"
    // takes 2 + 1 + 2 = 5.
    static const std::vector<std::string> values{
        "a,b",   "a;b",    "a\\b",      "\"ab\"",       "@Variant(x)", "  pw  ", "\tpw",
        "a=b=c", "密码Ä😀", "k7315 ; x", "# not a note", "[database]",  "",
    };
    return values;
}

// Gives a test its own temporary folder and an unset password variable. The helpers default to the
// settings file name, which is the name passwordSetting and databasePassword look for when given
// the folder.
class SettingsFile : public ::testing::Test {
protected:
    // A value inherited from the shell that runs the tests would win over the files written here.
    void SetUp() override { ::unsetenv(passwordEnvironmentVariable); }
    void TearDown() override { ::unsetenv(passwordEnvironmentVariable); }
    std::string path(const std::string& name = settingsFileName) const {
        return (dir_ / name).string();
    }
    void write(const std::string& text, const std::string& name = settingsFileName) const {
        // Binary mode keeps CR LF and odd bytes as given. The stream is a temporary, so it is
        // flushed and closed at the end of the statement, before the code under test opens the
        // file.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    // Returns an empty string for a missing file as well, so an empty result does not prove that
    // the file exists.
    std::string read(const std::string& name = settingsFileName) const {
        std::ifstream f(dir_ / name, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }

    // Must stay declared before dir_, whose initializer uses it: members are initialized in
    // declaration order.
    testsupport::TempDir temp_;
    fs::path dir_{temp_.path()};
};

// The message of the jet::Error that `f` throws, or "no error".
template <typename F> std::string errorOf(F f) {
    try {
        f();
    } catch (const jet::Error& e) {
        // Other exception types pass through to the caller, so they are not mistaken for an
        // expected refusal.
        return e.what();
    }
    return "no error";
}

// ---------------------------------------------------------------------------
// The syntax

TEST(SettingsSyntax, ValueIsReadByteForByte) {
    struct Case {
        const char* name;
        std::string text;
        // std::nullopt means that no setting was found, which is different from a setting whose
        // value is empty.
        std::optional<std::string> value;
    };
    // Blanks are dropped around the header and before the "=", but what follows the first "=" is
    // kept up to the line ending: "=  k7315 " gives "  k7315 ".
    const std::vector<Case> cases{
        {"shipped file", "; a note\n[database]\nDatabasePassword=k7315\n", "k7315"},
        {"no line ending at the end", "[database]\nDatabasePassword=k7315", "k7315"},
        {"CR LF", "[database]\r\nDatabasePassword=k7315\r\n", "k7315"},
        {"byte order mark", "\xEF\xBB\xBF[database]\nDatabasePassword=k7315\n", "k7315"},
        {"spaces around key and header", "  [database]\t\n \tDatabasePassword \t=k7315\n", "k7315"},
        {"outer spaces of the value are kept", "[database]\nDatabasePassword=  k7315 \n",
         "  k7315 "},
        {"empty value", "[database]\nDatabasePassword=\n", ""},
        {"last line wins", "[database]\nDatabasePassword=a\nDatabasePassword=b\n", "b"},
        {"sections merge", "[database]\nDatabasePassword=a\n[other]\nx=1\n[database]\n", "a"},
        {"other section", "[other]\nDatabasePassword=a\n", std::nullopt},
        {"before any section", "DatabasePassword=a\n[database]\n", std::nullopt},
        {"after the section", "[database]\nDatabasePassword=a\n[x]\nDatabasePassword=b\n", "a"},
        {"key is case-sensitive", "[database]\ndatabasepassword=a\n", std::nullopt},
        {"section is case-sensitive", "[Database]\nDatabasePassword=a\n", std::nullopt},
        {"comments", "[database]\n; DatabasePassword=a\n# DatabasePassword=b\n", std::nullopt},
        {"other keys", "[database]\nDatabasePasswordX=a\nX=DatabasePassword\n", std::nullopt},
        {"empty file", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(passwordInSettings(c.text), c.value);
    }
    // The CR LF ending checks that just the line ending is cut: "  pw  " must keep its two
    // trailing spaces.
    for (const std::string& value : awkwardPasswords()) {
        SCOPED_TRACE(value);
        EXPECT_EQ(passwordInSettings("[database]\nDatabasePassword=" + value + "\r\n"), value);
    }
}

TEST(SettingsSyntax, SettingThePasswordKeepsTheRestOfTheFile) {
    struct Case {
        const char* name;
        std::string before;
        std::string after; // with the password "n"
    };
    // In "later duplicates dropped", the first password line becomes "n" in its place, the
    // indented second one goes, and "k=v" and both headers stay. Added lines take the file's own
    // line ending, and "x=1" without an ending is given one before a section is appended. A
    // replaced last line without an ending stays without one.
    const std::vector<Case> cases{
        {"new file", "", "[database]\nDatabasePassword=n\n"},
        {"replaced in place", "; note\n[database]\nDatabasePassword=old\n[ui]\nx=1\n",
         "; note\n[database]\nDatabasePassword=n\n[ui]\nx=1\n"},
        {"later duplicates dropped",
         "[database]\nDatabasePassword=a\nk=v\n[database]\n  DatabasePassword = b\n",
         "[database]\nDatabasePassword=n\nk=v\n[database]\n"},
        {"other sections untouched",
         "[ui]\nDatabasePassword=keep\n[database]\nDatabasePassword=a\n",
         "[ui]\nDatabasePassword=keep\n[database]\nDatabasePassword=n\n"},
        {"added after the header", "[database]\nOther=1\n",
         "[database]\nDatabasePassword=n\nOther=1\n"},
        {"header without line ending", "[database]", "[database]\nDatabasePassword=n\n"},
        {"section appended", "[ui]\nx=1", "[ui]\nx=1\n[database]\nDatabasePassword=n\n"},
        {"CR LF and byte order mark kept", "\xEF\xBB\xBF[ui]\r\nx=1\r\n",
         "\xEF\xBB\xBF[ui]\r\nx=1\r\n[database]\r\nDatabasePassword=n\r\n"},
        {"line ending of the replaced line kept", "[database]\r\nDatabasePassword=a",
         "[database]\r\nDatabasePassword=n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withPassword(c.before, "n"), c.after);
    }
}

TEST(SettingsSyntax, WhatIsWrittenReadsBackByteForByte) {
    // The starting points cover the different edits: a new file, a replacement with byte order
    // mark and CR LF, a key that exists just in another section, and a duplicate on an
    // unterminated last line.
    const std::string files[] = {
        "",
        "\xEF\xBB\xBF; note\r\n[database]\r\nDatabasePassword=old\r\n",
        "[ui]\nDatabasePassword=other\n",
        "[database]\nDatabasePassword=a\nDatabasePassword=b",
    };
    for (const std::string& file : files) {
        for (const std::string& value : awkwardPasswords()) {
            SCOPED_TRACE(::testing::PrintToString(file) + " " + value);
            const std::string text = withPassword(file, value);
            EXPECT_EQ(passwordInSettings(text), value);
            // Setting it again changes nothing.
            EXPECT_EQ(withPassword(text, value), text);
        }
    }
}

TEST(SettingsSyntax, PasswordsThatCannotBeStored) {
    EXPECT_EQ(passwordProblem("a\nb"), "密码中不能有换行符。");
    EXPECT_EQ(passwordProblem("a\rb"), "密码中不能有换行符。");
    // The explicit length is needed: built from the literal alone, the string would end at the
    // zero byte and hold just "a".
    EXPECT_EQ(passwordProblem(std::string("a\0b", 3)), "密码中不能有空字符（U+0000）。");
    EXPECT_EQ(passwordProblem("a\xFF"), "密码不是有效的 UTF-8。");
    EXPECT_EQ(passwordProblem(std::string(21, 'x')), "密码太长：最多 20 个字符。");
    EXPECT_EQ(passwordProblem(std::string(20, 'x')), std::nullopt);
    // Eleven characters, but each emoji takes two of the twenty places.
    std::string emoji;
    for (int i = 0; i < 11; ++i)
        emoji += "😀";
    // 11 emoji make 22 places, over the limit of 20. The message then adds the hint about double
    // places, which the one for 21 plain letters leaves out.
    EXPECT_EQ(passwordProblem(emoji),
              "密码太长：最多 20 个字符（表情符号、生僻字等各占 2 个位置）。");
    for (const std::string& value : awkwardPasswords())
        EXPECT_EQ(passwordProblem(value), std::nullopt) << value;
}

// ---------------------------------------------------------------------------
// Reading the file

TEST_F(SettingsFile, OnlyASmallRegularFileIsRead) {
    write("[database]\nDatabasePassword=k7315\n");
    EXPECT_EQ(readSettingsFile(path()), "[database]\nDatabasePassword=k7315\n");
    EXPECT_EQ(readSettingsFile(path("missing.ini")), std::nullopt);

    // The limit is inclusive: a file of exactly settingsSizeLimit bytes is read, and one byte more
    // is refused below.
    write(std::string(settingsSizeLimit, ';'), "limit.ini");
    EXPECT_EQ(readSettingsFile(path("limit.ini"))->size(), settingsSizeLimit);

    write(std::string(settingsSizeLimit + 1, ';'), "large.ini");
    fs::create_directory(dir_ / "folder.ini");
    // The link is followed, so the expected message names the character device behind it and not a
    // link.
    fs::create_symlink("/dev/null", dir_ / "device.ini");
    const struct {
        std::string file;
        std::string message;
    } refused[] = {
        {path("large.ini"), "设置文件“" + path("large.ini") + "”太大：设置文件最多 64 KiB。"},
        {path("folder.ini"),
         "设置文件“" + path("folder.ini") + "”不是普通文件（而是文件夹），无法读取。"},
        {path("device.ini"),
         "设置文件“" + path("device.ini") + "”不是普通文件（而是字符设备），无法读取。"},
        {path("limit.ini/") + settingsFileName, "无法读取设置文件“" + path("limit.ini/") +
                                                    settingsFileName +
                                                    "”：路径中有一部分不是文件夹。"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.file);
        EXPECT_EQ(errorOf([&] { readSettingsFile(r.file); }), r.message);
    }
}

// A named pipe without a writer would block an ordinary open for ever. The read
// runs in a thread of the test so that a hang fails the test instead of stalling it.
TEST_F(SettingsFile, NamedPipeIsRefusedAndDoesNotHang) {
    ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
    // The detached thread may outlive the test if the read hangs, so it shares ownership of the
    // promise and holds its own copy of the folder name instead of referring to the fixture.
    auto result = std::make_shared<std::promise<std::string>>();
    std::future<std::string> message = result->get_future();
    std::thread([result, dir = dir_.string()] {
        // An exception leaving a thread function would end the whole process. If one is swallowed
        // here, the promise stays unset and the wait below runs out, which fails the test.
        try {
            result->set_value(errorOf([&] { passwordSetting(dir); }));
        } catch (...) {
        }
    }).detach();
    // This must come before get(), which would block without a limit if no result arrived. The 20
    // seconds are slack on top of the reader's own time limit; a quick result ends the wait at
    // once.
    ASSERT_EQ(message.wait_for(settingsTimeLimit + std::chrono::seconds(20)),
              std::future_status::ready)
        << "reading a named pipe as the settings file did not return";
    EXPECT_EQ(message.get(), "设置文件“" + path() + "”不是普通文件（而是命名管道），无法读取。");
}

TEST_F(SettingsFile, UnreadableFileIsAnErrorNotAMissingSetting) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    write("[database]\nDatabasePassword=k7315\n");
    fs::permissions(path(), fs::perms::none);
    EXPECT_EQ(errorOf([&] { passwordSetting(dir_.string()); }),
              "无法读取设置文件“" + path() + "”：没有权限。");
}

// ---------------------------------------------------------------------------
// The setting and where it comes from

TEST_F(SettingsFile, EnvironmentOverridesTheFileOnlyWhenNotEmpty) {
    struct Case {
        const char* name;
        std::optional<std::string> file;        // settings file text
        std::optional<std::string> environment; // unset when empty optional
        std::string value;
        PasswordOrigin origin;
        // Expected settingsFileExists. It is false in "environment wins" although the file is
        // there, so it is not a plain existence check once the variable has supplied the password.
        bool fileExists;
    };
    const std::string ini = "[database]\nDatabasePassword=f1\n";
    const std::vector<Case> cases{
        {"file", ini, std::nullopt, "f1", PasswordOrigin::SettingsFile, true},
        {"environment wins", ini, "e1", "e1", PasswordOrigin::Environment, false},
        {"empty environment does not", ini, "", "f1", PasswordOrigin::SettingsFile, true},
        {"empty environment, no file", std::nullopt, "", "", PasswordOrigin::None, false},
        {"nothing", std::nullopt, std::nullopt, "", PasswordOrigin::None, false},
        {"file without the key", "[database]\n", std::nullopt, "", PasswordOrigin::None, true},
        {"empty value", "[database]\nDatabasePassword=\n", std::nullopt, "",
         PasswordOrigin::SettingsFile, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's file; removing one that is not there is no error.
        fs::remove(path());
        if (c.file)
            write(*c.file);
        if (c.environment)
            ::setenv(passwordEnvironmentVariable, c.environment->c_str(), 1);
        else
            ::unsetenv(passwordEnvironmentVariable);
        const PasswordSetting s = passwordSetting(dir_.string());
        EXPECT_EQ(s.value, c.value);
        EXPECT_EQ(s.origin, c.origin);
        EXPECT_EQ(s.settingsFileExists, c.fileExists);
        EXPECT_EQ(databasePassword(dir_.string()), c.value);
    }
}

TEST_F(SettingsFile, ValueThatIsNotUtf8IsAnError) {
    // 0xC3 opens a two-byte sequence, but 0xDC is not a continuation byte (0x80 to 0xBF), so the
    // value is malformed UTF-8.
    write("[database]\nDatabasePassword=\xC3\xDC\n"); // saved in a legacy code page
    EXPECT_EQ(errorOf([&] { passwordSetting(dir_.string()); }),
              "设置文件“" + path() +
                  "”中 DatabasePassword 的值不是有效的 UTF-8 文本：请以 UTF-8 保存设置文件。");
}

// ---------------------------------------------------------------------------
// Storing the password

TEST_F(SettingsFile, StoredPasswordReadsBackAndTheFileKeepsItsMode) {
    // The first pass creates the file and the later ones replace it, so the mode checked after the
    // loop has survived repeated storing.
    for (const std::string& value : awkwardPasswords()) {
        SCOPED_TRACE(value);
        storePassword(path(), value);
        EXPECT_EQ(databasePassword(dir_.string()), value);
    }
    EXPECT_EQ(fs::status(path()).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    write("; shared\n[database]\nDatabasePassword=old\n[ui]\nx=1\n", "shared.ini");
    // Group read sets this mode apart from the owner-only one of a newly created file, so the
    // check below shows that the existing mode is carried over.
    fs::permissions(path("shared.ini"),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    storePassword(path("shared.ini"), "n1");
    EXPECT_EQ(read("shared.ini"), "; shared\n[database]\nDatabasePassword=n1\n[ui]\nx=1\n");
    EXPECT_EQ(fs::status(path("shared.ini")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// The new file is renamed into place: a reader holding the old file keeps reading
// the old text whole, and no temporary file is left behind.
TEST_F(SettingsFile, StoringIsAtomic) {
    write("[database]\nDatabasePassword=old\n");
    // The hard link is a second name for the same file. Writing in place would change the text
    // seen through it, while a rename leaves it with the old content.
    fs::create_hard_link(path(), dir_ / "old-view");
    storePassword(path(), "new");
    EXPECT_EQ(read("old-view"), "[database]\nDatabasePassword=old\n");
    EXPECT_EQ(read(), "[database]\nDatabasePassword=new\n");

    const std::string refused[] = {"a\nb", std::string("a\0b", 3), std::string(21, 'x')};
    for (const std::string& value : refused) {
        // The dereference relies on passwordProblem reporting a problem for each value in the
        // list; an acceptable password must not be added to it.
        EXPECT_EQ(errorOf([&] { storePassword(path(), value); }), *passwordProblem(value));
        EXPECT_EQ(read(), "[database]\nDatabasePassword=new\n");
    }
    EXPECT_EQ(errorOf([&] { storePassword(path("no/such/dir.ini"), "x"); }),
              "无法写入设置文件“" + path("no/such/dir.ini") + "”：无法在文件夹“" +
                  path("no/such/") + "”中创建临时文件（文件夹不存在）。");
    ASSERT_EQ(::mkfifo(path("pipe.ini").c_str(), 0600), 0);
    EXPECT_EQ(errorOf([&] { storePassword(path("pipe.ini"), "x"); }),
              "设置文件“" + path("pipe.ini") + "”不是普通文件（而是命名管道），无法读取。");

    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
        names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order. The expected names must be listed in sorted order,
    // and a leftover temporary file would show up as an extra name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"old-view", "pipe.ini", settingsFileName}));
}

} // namespace
} // namespace quillora::list
