// Files that are not readable databases: each ends in its own error code and a
// message naming the file, through the isolated reader and in process alike.

#include "support.h"

#include <chrono>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora::jet::test {
namespace {

std::string realFile() {
    return readFile(corpus("V2000_no-password.mdb"));
}

void put32(std::string& bytes, std::size_t off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[off + i] = static_cast<char>(v >> (8 * i));
}

// The definition page of Table1(ID, Data) in V2000_no-password.mdb: a user-table
// TDEF page (type 0x02, table type 0x4E) naming the column "Data".
std::size_t firstUserTdef(const std::string& bytes) {
    const std::string data("D\0a\0t\0a\0", 8);
    for (std::size_t pg = 3; (pg + 1) * 4096 <= bytes.size(); ++pg) {
        const std::string page = bytes.substr(pg * 4096, 4096);
        if (page[0] == 0x02 && page[40] == 0x4E && page.find(data) != std::string::npos)
            return pg;
    }
    return 0;
}

struct BadCase {
    std::string name;
    // Creates the file (or not) at the given path.
    std::function<void(const std::string&)> make;
    ErrorCode code;
    std::string message; // "{}" stands for the path
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string notJet = "文件“{}”不是可读取的 Access 数据库（.mdb）：";
const std::string damaged = "数据库文件“{}”已损坏：";

std::vector<BadCase> badCases() {
    return {
        {"Missing", [](const std::string&) {}, ErrorCode::FileMissing, "找不到数据库文件“{}”。"},
        {"Directory", [](const std::string& p) { mkdir(p.c_str(), 0755); },
         ErrorCode::FileUnreadable, "无法读取数据库文件“{}”：这是一个文件夹，不是文件。"},
        {"Empty", [](const std::string& p) { writeFile(p, ""); }, ErrorCode::NotJet,
         notJet + "文件是空的。"},
        {"OneByte", [](const std::string& p) { writeFile(p, std::string(1, '\0')); },
         ErrorCode::NotJet, notJet + "文件太短。"},
        {"TextFile",
         [](const std::string& p) { writeFile(p, std::string(5000, 'x') + "\nbh,mc\n1,word\n"); },
         ErrorCode::NotJet, notJet + "文件头不是 Jet 数据库的文件头。"},
        {"RandomBytes",
         [](const std::string& p) {
             std::mt19937 rng(7);
             std::string b(16384, '\0');
             for (auto& c : b)
                 c = static_cast<char>(rng());
             writeFile(p, b);
         },
         ErrorCode::NotJet, notJet + "文件头不是 Jet 数据库的文件头。"},
        {"RandomBytesAfterAJetHeader",
         [](const std::string& p) {
             std::mt19937 rng(11);
             std::string b = realFile().substr(0, 4096);
             b.resize(4096 * 16);
             for (std::size_t i = 4096; i < b.size(); ++i)
                 b[i] = static_cast<char>(rng());
             writeFile(p, b);
         },
         ErrorCode::Damaged, damaged + "系统表 MSysObjects的定义页类型错误。"},
        {"TruncatedInHeader", [](const std::string& p) { writeFile(p, realFile().substr(0, 100)); },
         ErrorCode::NotJet, notJet + "文件被截断，连第一页都不完整。"},
        {"TruncatedInFirstPage",
         [](const std::string& p) { writeFile(p, realFile().substr(0, 4095)); }, ErrorCode::NotJet,
         notJet + "文件被截断，连第一页都不完整。"},
        {"TruncatedToTwoPages",
         [](const std::string& p) { writeFile(p, realFile().substr(0, 8192)); }, ErrorCode::Damaged,
         damaged + "文件不完整，缺少系统表。"},
        {"TruncatedMidPage",
         [](const std::string& p) { writeFile(p, realFile().substr(0, 4096 * 20 + 1000)); },
         ErrorCode::Damaged, damaged + "文件长度不是页大小的整数倍，文件不完整。"},
        {"UnknownVersion",
         [](const std::string& p) {
             std::string b = realFile();
             b[0x14] = 7;
             writeFile(p, b);
         },
         ErrorCode::NotJet, notJet + "未知的 Jet 版本号 7。"},
        {"Accdb",
         [](const std::string& p) {
             std::string b = realFile();
             b.replace(4, 15, "Standard ACE DB");
             b[0x14] = 2;
             writeFile(p, b);
         },
         ErrorCode::NotJet,
         notJet +
             "这是 Access 2007 及以后版本的 .accdb 格式，只支持 Access 97–2003 的 .mdb 格式。"},
        {"CatalogUsageMapRowMissing",
         [](const std::string& p) {
             std::string b = realFile();
             const std::uint32_t ptr = static_cast<unsigned char>(b[2 * 4096 + 55]) |
                                       (static_cast<unsigned char>(b[2 * 4096 + 56]) << 8) |
                                       (static_cast<unsigned char>(b[2 * 4096 + 57]) << 16);
             put32(b, 2 * 4096 + 55, (ptr & ~0xFFu) | 0xC8); // row 200 of the same page
             writeFile(p, b);
         },
         ErrorCode::Damaged, damaged + "系统表 MSysObjects的使用映射指针无效（所指的行不存在）。"},
        {"TableUsageMapRowMissing",
         [](const std::string& p) {
             std::string b = realFile();
             const std::size_t tdef = firstUserTdef(b);
             ASSERT_NE(tdef, 0u);
             const std::uint32_t ptr = static_cast<unsigned char>(b[tdef * 4096 + 55]) |
                                       (static_cast<unsigned char>(b[tdef * 4096 + 56]) << 8) |
                                       (static_cast<unsigned char>(b[tdef * 4096 + 57]) << 16);
             put32(b, tdef * 4096 + 55, (ptr & ~0xFFu) | 0xC8);
             writeFile(p, b);
         },
         ErrorCode::Damaged, damaged + "表“Table1”的使用映射指针无效（所指的行不存在）。"},
        {"TableUsageMapPointsOutsideTheFile",
         [](const std::string& p) {
             std::string b = realFile();
             const std::size_t tdef = firstUserTdef(b);
             ASSERT_NE(tdef, 0u);
             put32(b, tdef * 4096 + 55, 0x00FFFF00);
             writeFile(p, b);
         },
         ErrorCode::Damaged, damaged + "表“Table1”的使用映射指针无效（指向文件之外的页）。"},
        {"TableFreeSpaceMapPointerZero",
         [](const std::string& p) {
             std::string b = realFile();
             const std::size_t tdef = firstUserTdef(b);
             ASSERT_NE(tdef, 0u);
             put32(b, tdef * 4096 + 59, 0);
             writeFile(p, b);
         },
         ErrorCode::Damaged, damaged + "表“Table1”的空闲空间映射指针无效（指向文件之外的页）。"},
    };
}

class BadInputTest : public TempDirTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadInputTest, EndsInItsOwnError) {
    const auto& c = GetParam();
    const std::string path = file("case.mdb");
    c.make(path);
    std::string expected = c.message;
    expected.replace(expected.find("{}"), 2, path);
    OpenOptions options;
    options.password = "pw-never-shown";
    for (const Error& e :
         {errorOf([&] { helper().readTable(path, "Table1", {"ID"}, options); }),
          errorOf([&] { helper().runQuery(path, "SELECT Data FROM Table1 ORDER BY ID", options); }),
          errorOf([&] { readTable(path, "Table1", {"ID"}, options); })}) {
        EXPECT_EQ(e.code(), c.code);
        EXPECT_EQ(e.what(), expected);
        EXPECT_EQ(std::string(e.what()).find("pw-never-shown"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, BadInputTest, ::testing::ValuesIn(badCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(TempDirTest, FileWithoutReadPermissionIsUnreadable) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const std::string path = file("locked.mdb");
    writeFile(path, realFile());
    chmod(path.c_str(), 0);
    const Error e = errorOf([&] { helper().readTable(path, "Table1", {}, {}); });
    EXPECT_EQ(e.code(), ErrorCode::FileUnreadable);
    EXPECT_EQ(e.what(), "无法读取数据库文件“" + path + "”：没有读取权限。");
}

TEST_F(TempDirTest, WholePagesCutOffNeverReadAsAShorterTable) {
    // Cutting whole pages off the end keeps page 0 valid; the table must then
    // read completely (its pages were all before the cut) or fail as damaged,
    // never come back with fewer rows.
    const std::string whole = readFile(corpus("compIndexTestV2000.mdb"));
    const std::size_t pages = whole.size() / 4096;
    std::size_t damaged = 0;
    for (std::size_t keep = 3; keep < pages; ++keep) {
        const std::string path = file("cut" + std::to_string(keep) + ".mdb");
        writeFile(path, whole.substr(0, keep * 4096));
        try {
            EXPECT_EQ(helper().readTable(path, "Table1", {}, {}).rows.size(), 512u) << keep;
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::Damaged) << keep << " pages: " << e.what();
            ++damaged;
        }
    }
    EXPECT_GT(damaged, 0u);
}

TEST_F(TempDirTest, MissingTableAndColumnNameThem) {
    const std::string path = corpus("db-enc.mdb");
    const Error table = errorOf([&] { helper().readTable(path, "wjck", {}, {}); });
    EXPECT_EQ(table.code(), ErrorCode::TableMissing);
    EXPECT_EQ(table.what(), "数据库文件“" + path + "”中没有名为“wjck”的表。");
    const Error column = errorOf([&] { helper().readTable(path, "Table1", {"ID", "mc"}, {}); });
    EXPECT_EQ(column.code(), ErrorCode::ColumnMissing);
    EXPECT_EQ(column.what(), "数据库文件“" + path + "”的表“Table1”中没有名为“mc”的列。");
}

} // namespace
} // namespace quillora::jet::test

namespace quillora::jet::test {
namespace {

// Files that crash or hang libmdb 1.0.0 itself (found by fuzzing or by hand),
// kept small: each must end in a clear Error through the isolated reader, and in
// process too, since the layer guards against each of them before libmdb sees it.
struct Crasher {
    std::string file;
    std::string table;
    std::string message; // "{}" stands for the path
};

void PrintTo(const Crasher& c, std::ostream* os) {
    *os << c.file;
}

using namespace std::chrono_literals;

class CrasherTest : public ::testing::TestWithParam<Crasher> {};

TEST_P(CrasherTest, EndsInAClearError) {
    const std::string path = std::string(QUILLORA_CRASHERS_DIR) + "/" + GetParam().file;
    std::string expected = GetParam().message;
    expected.replace(expected.find("{}"), 2, path);
    for (const Error& e : {errorOf([&] { helper(10s).readTable(path, GetParam().table, {}, {}); }),
                           errorOf([&] { readTable(path, GetParam().table, {}, {}); })}) {
        EXPECT_EQ(e.code(), ErrorCode::Damaged);
        EXPECT_EQ(e.what(), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Crashers, CrasherTest,
    ::testing::Values(
        // mdb_read_catalog loops forever on a property record of length 0 (the
        // reader does not parse properties); the file is cut short as well.
        Crasher{"catalog-property-record-length-zero.mdb", "MSP_PROJECTS",
                "数据库文件“{}”已损坏：表“MSP_PROJECTS”的使用映射列出了文件之外的第 60 页。"},
        // The TDEF's usage-map pointer names a row that is not there (the file
        // is cut before its page): mdb-export and mdb_fetch_row die of SIGSEGV.
        Crasher{"table-usage-map-pointer-outside-file.mdb", "Table1",
                "数据库文件“{}”已损坏：表“Table1”的使用映射指针无效（指向文件之外的页）。"}));

} // namespace
} // namespace quillora::jet::test
