// What the writer refuses (and the exact sentence it says), and that a write
// either replaces the file completely or leaves the old one as it was.
#include "jet/error.h"
#include "jet/writer.h"
#include "tests/support/files.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora::jet {
namespace {

using testsupport::readFile;
using testsupport::TempDir;

Value txt(std::string s) {
    return Value{std::move(s)};
}
Value num(std::int64_t n) {
    return Value{n};
}

TableDef words(std::vector<Row> rows) {
    return TableDef{
        "wjck", {{"bh", ColumnType::Long}, {"mc", ColumnType::Text, 255}}, std::move(rows)};
}

std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

struct RefusedCase {
    std::string name;
    std::vector<TableDef> tables;
    std::string password;
    std::string message;
};

std::vector<RefusedCase> refusedCases() {
    std::vector<TableDef> manyColumns(1);
    manyColumns[0].name = "wide";
    for (int i = 0; i < 60; ++i) // 60 × (25 + 2 + 2 × 40) bytes: more than one page
        manyColumns[0].columns.push_back(
            {"c" + std::to_string(100000 + i) + repeat("x", 33), ColumnType::Long});
    TableDef nineTexts{"t", {}, {{}}};
    for (int i = 0; i < 9; ++i) {
        nineTexts.columns.push_back({"c" + std::to_string(i), ColumnType::Text, 255});
        nineTexts.rows[0].push_back(txt(repeat("字", 255)));
    }
    return {
        {"TextLongerThanColumn",
         {words({{num(1), txt("ok")}, {num(2), txt(repeat("禁", 256))}})},
         "",
         "表“wjck”第 2 行“mc”列的文本长 256 个字符，超过上限 255 个字符。"},
        {"AstralCharacterCountsTwice",
         {TableDef{"t", {{"one", ColumnType::Text, 1}}, {{txt("😀")}}}},
         "",
         "表“t”第 1 行“one”列的文本长 1 个字符（表情符号、生僻字等各占 2 个位置，共占 2 "
         "个），超过上限 1 个位置。"},
        {"InvalidUtf8",
         {words({{num(1), txt("ab\xC3")}})},
         "",
         "表“wjck”第 1 行“mc”列的文本不是有效的 UTF-8。"},
        {"EncodedSurrogate",
         {words({{num(1), txt("\xED\xA0\x80")}})},
         "",
         "表“wjck”第 1 行“mc”列的文本不是有效的 UTF-8。"},
        {"NulCharacter",
         {words({{num(1), txt(std::string("a\0b", 3))}})},
         "",
         "表“wjck”第 1 行“mc”列的文本含有空字符（U+0000），无法保存。"},
        {"ByteOrderMarkWithZeroLowByte",
         {words({{num(1), txt("\xEF\xBB\xBF一")}})},
         "",
         "表“wjck”第 1 行“mc”列的文本以 U+FEFF（字节顺序标记）开头，又含有低字节为零的字符 "
         "U+4E00，Jet 数据库无法原样保存这样的文本。"},
        {"LongOutOfRange",
         {words({{num(2147483648), txt("x")}})},
         "",
         "表“wjck”第 1 行“bh”列的值 2147483648 超出长整型的范围（-2147483648 到 2147483647）。"},
        {"TextInLongColumn",
         {words({{txt("1"), txt("x")}})},
         "",
         "表“wjck”第 1 行“bh”列需要整数值。"},
        {"NumberInTextColumn",
         {words({{num(1), num(2)}})},
         "",
         "表“wjck”第 1 行“mc”列需要文本值。"},
        {"WrongNumberOfValues", {words({{num(1)}})}, "", "表“wjck”第 1 行有 1 个值，但表有 2 列。"},
        {"RowTooLong",
         {nineTexts},
         "",
         "表“t”第 1 行的数据太长（4616 字节），一行最多 4060 字节。"},
        {"DefinitionTooLarge", manyColumns, "",
         "表“wide”的定义（列说明和列名）超过一页（4096 字节），请减少列数或缩短列名。"},
        {"TextLengthZero",
         {TableDef{"t", {{"c", ColumnType::Text, 0}}, {}}},
         "",
         "表“t”的文本列“c”长度为 0，文本列的长度必须在 1 到 255 之间。"},
        {"NoColumns", {TableDef{"t", {}, {}}}, "", "表“t”没有列。"},
        {"DuplicateColumn",
         {TableDef{"t", {{"Name", ColumnType::Long}, {"name", ColumnType::Memo}}, {}}},
         "",
         "表“t”有两列都叫“name”（列名不区分大小写）。"},
        {"DuplicateTable",
         {words({}), TableDef{"WJCK", {{"x", ColumnType::Long}}, {}}},
         "",
         "数据库中有两张表都叫“WJCK”（表名不区分大小写）。"},
        {"SystemTableName",
         {TableDef{"msysobjects", {{"x", ColumnType::Long}}, {}}},
         "",
         "表名“msysobjects”是 Jet 系统表的名称，不能使用。"},
        {"BadTableName",
         {TableDef{"a.b", {{"x", ColumnType::Long}}, {}}},
         "",
         "表名“a.b”不合法：名称不能以空格开头，也不能含有控制字符或 . ! ` [ ] 这些字符。"},
        {"EmptyColumnName",
         {TableDef{"t", {{"", ColumnType::Long}}, {}}},
         "",
         "表“t”的列名是空的。"},
        {"PasswordTooLong",
         {words({})},
         "abcdefghijklmnopqrstu",
         "数据库密码太长：最多 20 个字符。"},
        {"PasswordWithAstralTooLong",
         {words({})},
         repeat("😀", 10) + "a",
         "数据库密码太长：最多 20 个字符（表情符号、生僻字等各占 2 个位置）。"},
        {"PasswordInvalidUtf8", {words({})}, "k7315\xFF", "数据库密码不是有效的 UTF-8。"},
    };
}

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class WriterRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(WriterRefuses, WithInvalidDataAndWritesNothing) {
    const RefusedCase& c = GetParam();
    TempDir dir;
    try {
        writeDatabase(dir.file("x.mdb"), c.tables, c.password);
        FAIL() << "written";
    } catch (const Error& e) {
        EXPECT_EQ(ErrorCode::InvalidData, e.code());
        EXPECT_EQ(c.message, e.what());
        if (!c.password.empty()) {
            EXPECT_EQ(std::string(e.what()).find(c.password), std::string::npos);
        }
    }
    EXPECT_EQ(std::vector<std::string>{}, dir.entries());
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterRefuses, ::testing::ValuesIn(refusedCases()),
                         [](const auto& info) { return info.param.name; });

TEST(WriterLimits, AcceptsValuesAtTheirLimits) {
    TempDir dir;
    TableDef t{
        "t",
        {{"n", ColumnType::Long}, {"one", ColumnType::Text, 1}, {"two", ColumnType::Text, 2}},
        {{num(-2147483648), txt("字"), txt("😀")}, {num(2147483647), txt("a"), txt("ab")}}};
    EXPECT_NO_THROW(writeDatabase(dir.file("x.mdb"), {t}, repeat("😀", 10)));
}

TEST(WriterTextLength, CountsUtf16Units) {
    EXPECT_EQ(std::optional<std::size_t>(0), textLength(""));
    EXPECT_EQ(std::optional<std::size_t>(3), textLength("a中é"));
    EXPECT_EQ(std::optional<std::size_t>(4), textLength("😀𠀋"));
    EXPECT_EQ(std::nullopt, textLength("\xC0\x80"));         // overlong NUL
    EXPECT_EQ(std::nullopt, textLength("\xF4\x90\x80\x80")); // above U+10FFFF
}

TEST(WriterTextProblem, NamesWhatCannotBeStored) {
    EXPECT_EQ(std::nullopt, textProblem("最佳", 2));
    EXPECT_EQ(std::nullopt, textProblem("\xEF\xBB\xBF佳美", 3)); // U+4F73 U+7F8E
    EXPECT_EQ(std::optional<std::string>("长 3 个字符，超过上限 2 个字符"),
              textProblem("最佳!", 2));
    // Lengths count characters; one outside the Basic Multilingual Plane takes
    // two of the column's places.
    EXPECT_EQ(std::optional<std::string>("长 128 个字符（表情符号、生僻字等各占 2 个位置，共占 256 "
                                         "个），超过上限 255 个位置"),
              textProblem(repeat("😀", 128), 255));
    EXPECT_EQ(std::optional<std::string>("长 3 个字符（表情符号、生僻字等各占 2 个位置，共占 4 "
                                         "个），超过上限 3 个位置"),
              textProblem("a𠀋b", 3));
    EXPECT_EQ(std::optional<std::string>("不是有效的 UTF-8"), textProblem("\xE6\x9C", 255));
    EXPECT_EQ(std::optional<std::string>("含有空字符（U+0000），无法保存"),
              textProblem(std::string("\0", 1), 255));
    EXPECT_EQ(std::optional<std::string>("以 U+FEFF（字节顺序标记）开头，又含有低字节为零的字符 "
                                         "U+0100，Jet 数据库无法原样保存这样的文本"),
              textProblem("\xEF\xBB\xBF\xC4\x80", 255));
}

// ---------------------------------------------------------------------------
// Atomic replacement

class WriterAtomicity : public ::testing::Test {
protected:
    void SetUp() override {
        writeDatabase(target, {words({{num(1), txt("旧的词")}})}, "old");
        original = readFile(target);
    }
    void expectUntouched() {
        EXPECT_EQ(original, readFile(target));
        EXPECT_EQ(std::vector<std::string>{"check.mdb"}, dir.entries());
    }
    TempDir dir;
    std::string target = dir.file("check.mdb");
    std::string original;
};

TEST_F(WriterAtomicity, InvalidDataInALaterTableLeavesTheOldFile) {
    std::vector<Row> rows;
    for (int i = 0; i < 3000; ++i)
        rows.push_back({num(i), txt("词")});
    rows.push_back({num(1), txt(repeat("x", 300))});
    EXPECT_THROW(writeDatabase(target, {words({{num(1), txt("新")}}), words(rows)}, ""), Error);
    expectUntouched();
}

TEST_F(WriterAtomicity, FailureWhileWritingLeavesTheOldFileAndNoTemporary) {
    // Limit the size of files this process may write, so that the write of the
    // temporary file fails half-way (EFBIG instead of the SIGXFSZ signal).
    std::vector<Row> rows;
    for (int i = 0; i < 5000; ++i)
        rows.push_back({num(i), txt("一个比较长的违禁词" + std::to_string(i))});
    rlimit previous{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &previous));
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));
    std::string message;
    ErrorCode code{};
    try {
        writeDatabase(target, {words(rows)}, "");
    } catch (const Error& e) {
        message = e.what();
        code = e.code();
    }
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(ErrorCode::WriteFailed, code);
    EXPECT_EQ("无法写入数据库文件“" + target + "”：写入失败（文件太大）。", message);
    expectUntouched();
}

TEST_F(WriterAtomicity, MissingDirectoryIsAWriteError) {
    const std::string path = dir.file("no/such/dir/x.mdb");
    try {
        writeDatabase(path, {words({})}, "");
        FAIL() << "written";
    } catch (const Error& e) {
        EXPECT_EQ(ErrorCode::WriteFailed, e.code());
        EXPECT_EQ("无法写入数据库文件“" + path + "”：无法在文件夹“" + dir.file("no/such/dir/") +
                      "”中创建临时文件（文件夹不存在）。",
                  std::string(e.what()));
    }
    expectUntouched();
}

TEST_F(WriterAtomicity, TargetThatIsADirectoryIsAWriteError) {
    const std::string path = dir.file("sub");
    std::filesystem::create_directory(path);
    try {
        writeDatabase(path, {words({})}, "");
        FAIL() << "written";
    } catch (const Error& e) {
        EXPECT_EQ(ErrorCode::WriteFailed, e.code());
    }
    EXPECT_EQ((std::vector<std::string>{"check.mdb", "sub"}), dir.entries());
    EXPECT_TRUE(std::filesystem::is_empty(path));
}

TEST_F(WriterAtomicity, ReadOnlyDirectoryIsAWriteError) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write into read-only directories";
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
    EXPECT_THROW(writeDatabase(target, {words({})}, ""), Error);
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    expectUntouched();
}

TEST_F(WriterAtomicity, SuccessReplacesTheFileAndKeepsItsMode) {
    std::filesystem::permissions(target, std::filesystem::perms(0640));
    writeDatabase(target, {words({{num(2), txt("新的词")}})}, "new");
    const std::string now = readFile(target);
    EXPECT_NE(original, now);
    EXPECT_EQ(0u, now.size() % 4096);
    EXPECT_NE(std::string::npos, now.find(std::string("\xB0\x65\x84\x76\xCD\x8B", 6))); // 新的词
    EXPECT_EQ(std::filesystem::perms(0640),
              std::filesystem::status(target).permissions() & std::filesystem::perms::mask);
    EXPECT_EQ(std::vector<std::string>{"check.mdb"}, dir.entries());
}

TEST_F(WriterAtomicity, NewFileHasTheModeTheUmaskLeaves) {
    const mode_t previous = ::umask(027);
    const std::string fresh = dir.file("fresh.mdb");
    writeDatabase(fresh, {words({})}, "");
    ::umask(previous);
    EXPECT_EQ(std::filesystem::perms(0640),
              std::filesystem::status(fresh).permissions() & std::filesystem::perms::mask);
    EXPECT_EQ((std::vector<std::string>{"check.mdb", "fresh.mdb"}), dir.entries());
}

TEST_F(WriterAtomicity, LinkToAFileElsewhereStaysALinkAndItsTargetIsReplaced) {
    namespace fs = std::filesystem;
    fs::create_directory(dir.file("links"));
    fs::permissions(target, fs::perms(0640));
    const std::string link = dir.file("links/words.mdb");
    fs::create_symlink("../check.mdb", link);
    writeDatabase(link, {words({{num(2), txt("新的词")}})}, "new");
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::path("../check.mdb"), fs::read_symlink(link));
    const std::string now = readFile(target);
    EXPECT_NE(original, now);
    EXPECT_NE(std::string::npos, now.find(std::string("\xB0\x65\x84\x76\xCD\x8B", 6))); // 新的词
    EXPECT_EQ(fs::perms(0640), fs::status(target).permissions() & fs::perms::mask);
    EXPECT_EQ((std::vector<std::string>{"check.mdb", "links"}), dir.entries());
    EXPECT_EQ(1, std::distance(fs::directory_iterator(dir.file("links")), {}));
}

TEST_F(WriterAtomicity, DanglingLinkIsRefusedAndLeftAlone) {
    namespace fs = std::filesystem;
    const std::string link = dir.file("dangling.mdb");
    fs::create_symlink("nowhere/words.mdb", link);
    try {
        writeDatabase(link, {words({})}, "");
        FAIL() << "written";
    } catch (const Error& e) {
        EXPECT_EQ(ErrorCode::WriteFailed, e.code());
        EXPECT_EQ("无法写入数据库文件“" + link + "”：它是指向不存在的文件“" +
                      dir.file("nowhere/words.mdb") + "”的符号链接。",
                  std::string(e.what()));
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ((std::vector<std::string>{"check.mdb", "dangling.mdb"}), dir.entries());
}

} // namespace
} // namespace quillora::jet
