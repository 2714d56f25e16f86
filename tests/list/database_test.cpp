// Opening and saving the list: round trip through the writer, mdb-export and
// the isolated reader; the backup; refusals for a file changed on disk and for
// files that hold more than the list (ours with extras, and Access-made ones).

#include "jet/error.h"
#include "jet/writer.h"
#include "list/database.h"
#include "tests/support/files.h"
#include "tests/support/helper_paths.h"

#include <QFile>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace quillora;
using namespace quillora::list;
using testsupport::TempDir;

const jet::IsolatedReader reader(quillora::testing::helpers::jetread);
const std::string password = "k7315";

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

std::vector<Entry> sample() {
    return {
        Entry{1, std::string("最佳"), std::string("绝对化"), std::string("绝对化用语"),
              std::string("较好")},
        Entry{2, std::string("治疗"), {}, repeat("说", 300), {}},
        Entry{0, std::string("SPF\"100\""), std::string("防晒"), {}, {}},
    };
}

SaveRequest request(const std::string& path, const std::vector<Entry>& entries) {
    SaveRequest r;
    r.path = path;
    r.password = password;
    r.entries = &entries;
    Shape shape;
    shape.mcLength = 255;
    r.shape = shape;
    return r;
}

TEST(Database, SaveRoundTripsThroughMdbExportAndTheReader) {
    const TempDir dir;
    const std::string path = dir.file("check.mdb");
    const auto entries = sample();
    const SaveResult saved = saveList(request(path, entries), reader);
    EXPECT_TRUE(saved.backupPath.empty()); // nothing was there
    EXPECT_EQ(saved.sha256, fileSha256(path));

    const auto exported = testsupport::run({"mdb-export", "-H", "-Q", "-d", "|", path, "wjck"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(exported.out, "1|最佳|绝对化|绝对化用语|较好\n2|治疗||" + repeat("说", 300) +
                                "|\n0|SPF\"100\"|防晒||\n");

    const OpenedList opened = openList(path, password, reader);
    // The check's order: by bh, the entry without a number first.
    ASSERT_EQ(opened.entries.size(), 3u);
    EXPECT_EQ(opened.entries[0], entries[2]);
    EXPECT_EQ(opened.entries[1], entries[0]);
    EXPECT_EQ(opened.entries[2], entries[1]);
    EXPECT_TRUE(opened.otherContents.empty());
    EXPECT_EQ(opened.shape.mcLength, 255);
    EXPECT_EQ(opened.shape.lbLength, 255);
    EXPECT_EQ(opened.shape.smLength, 0); // Memo
    EXPECT_EQ(opened.sha256, saved.sha256);

    EXPECT_THROW(
        {
            try {
                openList(path, "wrong", reader);
            } catch (const jet::Error& e) {
                EXPECT_EQ(e.code(), jet::ErrorCode::WrongPassword);
                throw;
            }
        },
        jet::Error);
}

TEST(Database, SavingOverTheListKeepsOneBackup) {
    const TempDir dir;
    const std::string path = dir.file("check.mdb");
    auto entries = sample();
    saveList(request(path, entries), reader);
    const std::string first = testsupport::readFile(path);
    std::filesystem::permissions(path, std::filesystem::perms(0640));

    entries.push_back(Entry{3, std::string("美白"), {}, {}, {}});
    auto r = request(path, entries);
    r.expectedSha256 = fileSha256(path);
    const SaveResult saved = saveList(r, reader);
    EXPECT_EQ(saved.backupPath, dir.file("check.备份.mdb"));
    EXPECT_EQ(testsupport::readFile(dir.file("check.备份.mdb")), first);
    EXPECT_EQ(openList(path, password, reader).entries.size(), 4u);
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(std::filesystem::status(dir.file("check.备份.mdb")).permissions(),
              std::filesystem::perms(0640));

    // The next save replaces the backup: one generation.
    const std::string second = testsupport::readFile(path);
    r.expectedSha256 = saved.sha256;
    saveList(r, reader);
    EXPECT_EQ(testsupport::readFile(dir.file("check.备份.mdb")), second);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"check.mdb", "check.备份.mdb"}));
}

TEST(Database, AFileChangedSinceItWasOpenedIsNotOverwrittenUnlessAsked) {
    const TempDir dir;
    const std::string path = dir.file("check.mdb");
    const auto entries = sample();
    saveList(request(path, entries), reader);
    const OpenedList opened = openList(path, password, reader);
    // Another maintainer saves meanwhile.
    const std::vector<Entry> theirs{Entry{9, std::string("别人的词"), {}, {}, {}}};
    saveList(request(path, theirs), reader);
    const std::string before = testsupport::readFile(path);

    auto r = request(path, entries);
    r.expectedSha256 = opened.sha256;
    try {
        saveList(r, reader);
        FAIL() << "saved over a changed file";
    } catch (const SaveRefused& e) {
        EXPECT_EQ(e.reason(), SaveRefused::Reason::ChangedOnDisk);
    }
    EXPECT_EQ(testsupport::readFile(path), before);
    r.overwriteChanged = true;
    saveList(r, reader);
    EXPECT_EQ(openList(path, password, reader).entries.size(), 3u);
}

TEST(Database, AFileHoldingMoreThanTheListIsNeverOverwritten) {
    const TempDir dir;
    const auto entries = sample();
    // Ours, with another table and another column of wjck.
    const std::string ours = dir.file("more.mdb");
    jet::TableDef list{"wjck",
                       {{"bh", jet::ColumnType::Long, 0},
                        {"mc", jet::ColumnType::Text, 50},
                        {"bz", jet::ColumnType::Text, 20}},
                       {{std::int64_t{1}, std::string("最佳"), std::string("备注")}}};
    jet::TableDef other{"客户", {{"名称", jet::ColumnType::Text, 50}}, {{std::string("甲")}}};
    jet::writeDatabase(ours, {list, other}, password);

    const OpenedList opened = openList(ours, password, reader);
    EXPECT_EQ(opened.otherContents, std::vector<std::string>({"表“客户”", "词库表 wjck 的列“bz”"}));
    EXPECT_EQ(opened.shape.mcLength, 50);
    EXPECT_FALSE(opened.shape.hasLb);

    // Access-made files: other tables (one with an index), and one whose password we lack.
    struct Case {
        std::string path;
        SaveRefused::Reason reason;
    } cases[] = {
        {ours, SaveRefused::Reason::HoldsMore},
        {dir.file("access.mdb"), SaveRefused::Reason::HoldsMore},
        {dir.file("access-password.mdb"), SaveRefused::Reason::Unverifiable},
    };
    std::filesystem::copy_file(std::string(QUILLORA_CORPUS_DIR) + "/compIndexTestV2000.mdb",
                               cases[1].path);
    std::filesystem::copy_file(std::string(QUILLORA_CORPUS_DIR) + "/V2000_with-password.mdb",
                               cases[2].path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string before = testsupport::readFile(c.path);
        try {
            saveList(request(c.path, entries), reader);
            FAIL() << "saved over a file holding more than the list";
        } catch (const SaveRefused& e) {
            EXPECT_EQ(e.reason(), c.reason);
            EXPECT_NE(std::string(e.what()).find("新文件"), std::string::npos);
            EXPECT_EQ(std::string(e.what()).find(password), std::string::npos);
        }
        EXPECT_EQ(testsupport::readFile(c.path), before);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("access.备份.mdb")));

    // The Access file has no list: opening says so.
    try {
        openList(cases[1].path, password, reader);
        FAIL();
    } catch (const jet::Error& e) {
        EXPECT_EQ(e.code(), jet::ErrorCode::TableMissing);
    }
    // What the reader tells of it: its table, and the index of that table.
    const jet::ResultSet d =
        reader.describeDatabase(cases[1].path, "Table1", jet::OpenOptions{password, "CP936"});
    int tables = 0, indexes = 0, columns = 0;
    for (const auto& row : d.rows) {
        const std::string kind = jet::valueText(row[0]);
        tables += kind == "table";
        indexes += kind == "index";
        columns += kind == "column";
    }
    EXPECT_EQ(tables, 0); // Table1 itself is described, not listed
    EXPECT_EQ(columns, 3);
    EXPECT_GE(indexes, 1);
}

// Someone else's file (here a zip named .mdb) is replaced only when asked,
// and then kept as a backup; so is a file that holds more or another password.
TEST(Database, AFileThatIsNotOursIsReplacedOnlyByForceAndKeptAsABackup) {
    const TempDir dir;
    const std::string path = dir.file("list.mdb");
    testsupport::writeFile(path, std::string("PK\x03\x04", 4) + "a zip, not a database");
    const auto entries = sample();
    try {
        saveList(request(path, entries), reader);
        FAIL() << "replaced a file that is no database";
    } catch (const SaveRefused& e) {
        EXPECT_EQ(e.reason(), SaveRefused::Reason::NotDatabase);
    }
    auto r = request(path, entries);
    r.force = true;
    r.backup = false; // a forced replace keeps its backup all the same
    const SaveResult saved = saveList(r, reader);
    EXPECT_EQ(testsupport::readFile(saved.backupPath).substr(4), "a zip, not a database");
    EXPECT_EQ(openList(path, password, reader).entries.size(), 3u);

    // An empty file holds nothing to lose.
    const std::string empty = dir.file("empty.mdb");
    testsupport::writeFile(empty, "");
    EXPECT_NO_THROW(saveList(request(empty, entries), reader));
}

// What `quillora-words build` would refuse is refused by a save too, each
// entry named by its row, and nothing is written.
TEST(Database, EntriesThatAListCannotHoldAreNotSaved) {
    const TempDir dir;
    const std::string path = dir.file("check.mdb");
    std::vector<Entry> entries = sample();
    entries.push_back(Entry{7, "", {}, {}, {}});
    entries.push_back(Entry{std::nullopt, "无编号", {}, {}, {}});
    entries.push_back(Entry{8, repeat("长", 256), {}, {}, {}});
    try {
        saveList(request(path, entries), reader);
        FAIL() << "saved faulty entries";
    } catch (const SaveRefused& e) {
        EXPECT_EQ(e.reason(), SaveRefused::Reason::FaultyEntries);
        const std::string what = e.what();
        EXPECT_NE(what.find("第 4 行没有词"), std::string::npos) << what;
        EXPECT_NE(what.find("第 5 行没有编号"), std::string::npos) << what;
        EXPECT_NE(what.find("第 6 行的词长 256 个字符"), std::string::npos) << what;
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
