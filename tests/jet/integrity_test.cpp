// Damaged databases never read as a shorter table: a file damaged in any of the
// ways disks, copies and other programs damage files reads with every row it
// holds or fails as damaged, in process and through the isolated reader. A file
// copied over while it is read gives the whole table or an error, and a path
// that is not a regular file is refused at once.

#include "jet/page.h"
#include "support.h"
#include "tests/support/word_database.h"

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quillora::jet::test {
namespace {

constexpr std::size_t pageSize = 4096; // every file here is Jet 4

std::uint16_t get16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}
std::uint32_t get32(const std::string& b, std::size_t at) {
    return get16(b, at) | (static_cast<std::uint32_t>(get16(b, at + 2)) << 16);
}
void put16(std::string& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<char>(v);
    b[at + 1] = static_cast<char>(v >> 8);
}

// The data pages of the table defined on page `tdef`, in file order.
std::vector<std::size_t> dataPages(const std::string& b, std::size_t tdef) {
    std::vector<std::size_t> pages;
    for (std::size_t pg = 1; (pg + 1) * pageSize <= b.size(); ++pg)
        if (b[pg * pageSize] == 0x01 && get32(b, pg * pageSize + 4) == tdef)
            pages.push_back(pg);
    return pages;
}

std::size_t slotAt(std::size_t pg, std::size_t row) {
    return pg * pageSize + 14 + 2 * row;
}

// The first row of page `pg` that libmdb reads (no 0x4000 flag).
std::size_t firstLiveRow(const std::string& b, std::size_t pg) {
    std::size_t row = 0;
    while (get16(b, slotAt(pg, row)) & 0x4000)
        ++row;
    return row;
}

// Clears the usage-map bit of page `pg` in the (type 0) map of table `tdef`.
void clearUsageBit(std::string& b, std::size_t tdef, std::size_t pg) {
    const std::uint32_t ptr = get32(b, tdef * pageSize + 55);
    const std::size_t map =
        (ptr >> 8) * pageSize + (get16(b, slotAt(ptr >> 8, ptr & 0xFF)) & 0x1FFF);
    ASSERT_EQ(b[map], 0) << "usage map type";
    const std::size_t bit = pg - get32(b, map + 1);
    b[map + 5 + bit / 8] = static_cast<char>(b[map + 5 + bit / 8] & ~(1 << (bit % 8)));
}

void zeroRun(std::string& b, std::size_t at) {
    std::fill(b.begin() + static_cast<std::ptrdiff_t>(at),
              b.begin() + static_cast<std::ptrdiff_t>(at + 64), '\0');
}

struct Source {
    std::string name;
    std::function<std::string(const std::string& dir)> bytes;
    std::string table;
    std::size_t tdef; // page of the table's definition
    std::size_t rows;
    std::string password;
};

std::string fixture(const std::string& name) {
    return readFile(std::string(QUILLORA_FIXTURES_DIR) + "/" + name);
}

std::string writtenWords(const std::string& dir, int count, const std::string& password) {
    std::vector<testing::WordRow> rows;
    for (int i = 1; i <= count; ++i)
        rows.push_back({i, "违禁词" + std::to_string(i)});
    const std::string path = dir + "/written-" + std::to_string(count) + ".mdb";
    testing::writeWordList(path, rows, password);
    return readFile(path);
}

std::vector<Source> sources() {
    return {
        // Our writer: several data pages; the table's definition follows the catalog's.
        {"Written", [](const std::string& dir) { return writtenWords(dir, 700, "密码pw"); }, "wjck",
         3, 700, "密码pw"},
        // Access files: a deleted row slot; rows moved to overflow pages.
        {"DeletedRowSlot", [](const std::string&) { return fixture("delTestV2000.mdb"); }, "Table",
         23, 2, ""},
        {"OverflowRows", [](const std::string&) { return fixture("overflowTestV2000.mdb"); },
         "Table1", 24, 7, ""},
    };
}

struct Damage {
    std::string name;
    // Damages the file `b` whose table is defined on page `tdef`.
    std::function<void(std::string& b, std::size_t tdef)> apply;
};

std::size_t firstDataPage(const std::string& b, std::size_t tdef) {
    return dataPages(b, tdef).at(0);
}

std::vector<Damage> damages() {
    return {
        {"RowOffsetsZeroed",
         [](std::string& b, std::size_t tdef) {
             zeroRun(b, firstDataPage(b, tdef) * pageSize + 12);
         }},
        {"RowBytesZeroed",
         [](std::string& b, std::size_t tdef) {
             zeroRun(b, (firstDataPage(b, tdef) + 1) * pageSize - 64);
         }},
        {"DefinitionZeroed",
         [](std::string& b, std::size_t tdef) { zeroRun(b, tdef * pageSize + 8); }},
        {"BitFlippedInARowOffset",
         [](std::string& b, std::size_t tdef) {
             const std::size_t pg = firstDataPage(b, tdef);
             const std::size_t at = slotAt(pg, firstLiveRow(b, pg));
             put16(b, at, get16(b, at) ^ 0x1000);
         }},
        {"DataPageSwappedWithACatalogPage",
         [](std::string& b, std::size_t tdef) {
             const std::size_t a = firstDataPage(b, tdef) * pageSize;
             const std::size_t c = firstDataPage(b, 2) * pageSize;
             std::swap_ranges(b.begin() + static_cast<std::ptrdiff_t>(a),
                              b.begin() + static_cast<std::ptrdiff_t>(a + pageSize),
                              b.begin() + static_cast<std::ptrdiff_t>(c));
         }},
        {"UsageMapBitCleared",
         [](std::string& b, std::size_t tdef) {
             clearUsageBit(b, tdef, dataPages(b, tdef).back());
         }},
        {"DataPageRowCountLowered",
         [](std::string& b, std::size_t tdef) {
             const std::size_t at = dataPages(b, tdef).back() * pageSize + 12;
             put16(b, at, static_cast<std::uint16_t>(get16(b, at) - 1));
         }},
        {"RowMarkedDeleted",
         [](std::string& b, std::size_t tdef) {
             const std::size_t pg = firstDataPage(b, tdef);
             const std::size_t at = slotAt(pg, firstLiveRow(b, pg));
             put16(b, at, get16(b, at) | 0xC000);
         }},
        {"CatalogRowMarkedDeleted",
         [](std::string& b, std::size_t) {
             const std::size_t pg = firstDataPage(b, 2);
             std::size_t row = get16(b, pg * pageSize + 12);
             while (get16(b, slotAt(pg, --row)) & 0x4000) {
             }
             put16(b, slotAt(pg, row), get16(b, slotAt(pg, row)) | 0xC000);
         }},
        {"CatalogUsageMapBitCleared",
         [](std::string& b, std::size_t) { clearUsageBit(b, 2, dataPages(b, 2).back()); }},
        {"CatalogRowOffsetsZeroed",
         [](std::string& b, std::size_t) { zeroRun(b, firstDataPage(b, 2) * pageSize + 12); }},
    };
}

class DamageTest : public TempDirTest,
                   public ::testing::WithParamInterface<std::tuple<std::size_t, std::size_t>> {};

TEST_P(DamageTest, FailsAsDamagedInsteadOfReadingFewerRows) {
    const Source source = sources()[std::get<0>(GetParam())];
    const Damage damage = damages()[std::get<1>(GetParam())];
    OpenOptions options;
    options.password = source.password;
    std::string bytes = source.bytes(dir_.string());
    const std::string whole = file("whole.mdb");
    writeFile(whole, bytes);
    const ResultSet expected = readTable(whole, source.table, {}, options);
    ASSERT_EQ(expected.rows.size(), source.rows);

    damage.apply(bytes, source.tdef);
    const std::string path = file("damaged.mdb");
    writeFile(path, bytes);
    const std::vector<std::function<ResultSet()>> readers = {
        [&] { return readTable(path, source.table, {}, options); },
        [&] { return helper().readTable(path, source.table, {}, options); }};
    for (const auto& read : readers) {
        try {
            const ResultSet got = read();
            // Every damage here loses or moves rows: reading it at all is wrong,
            // and reading fewer rows is what must never happen.
            ADD_FAILURE() << "read " << got.rows.size() << " of " << source.rows << " rows";
            EXPECT_EQ(render(got.rows), render(expected.rows));
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::Damaged) << e.what();
            EXPECT_NE(std::string(e.what()).find("”已损坏："), std::string::npos) << e.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DamageTest,
                         ::testing::Combine(::testing::Range<std::size_t>(0, sources().size()),
                                            ::testing::Range<std::size_t>(0, damages().size())),
                         [](const auto& info) {
                             return sources()[std::get<0>(info.param)].name + "_" +
                                    damages()[std::get<1>(info.param)].name;
                         });

// Every single-bit flip and every zeroed 64-byte run in the used bytes of the
// definition and data page of a small word list: the table reads with all its
// rows, or the read fails; it never comes back shorter.
TEST_F(TempDirTest, EveryFlippedBitOrZeroedRunReadsWholeOrFails) {
    const std::string original = writtenWords(dir_.string(), 12, "");
    const std::size_t tdef = 3;
    const std::vector<std::size_t> data = dataPages(original, tdef);
    ASSERT_EQ(data.size(), 1u);
    const std::size_t pg = data[0];
    const std::size_t rows = get16(original, pg * pageSize + 12);
    // The used bytes: the definition, the data page's header and offset table,
    // and its rows (packed at the end of the page).
    std::vector<std::pair<std::size_t, std::size_t>> ranges = {
        {tdef * pageSize, tdef * pageSize + get32(original, tdef * pageSize + 8)},
        {pg * pageSize, slotAt(pg, rows)},
        {pg * pageSize + (get16(original, slotAt(pg, rows - 1)) & 0x1FFF), (pg + 1) * pageSize}};
    const std::string path = file("swept.mdb");
    std::size_t reads = 0;
    std::size_t failures = 0;
    auto check = [&](const std::string& bytes, const std::string& what) {
        writeFile(path, bytes);
        ++reads;
        try {
            const ResultSet got = readTable(path, "wjck", {}, {});
            EXPECT_EQ(got.rows.size(), 12u) << what;
        } catch (const Error& e) {
            ++failures;
            EXPECT_NE(e.code(), ErrorCode::ReaderFailed) << what << ": " << e.what();
        }
    };
    for (const auto& [begin, end] : ranges)
        for (std::size_t at = begin; at < end; ++at)
            for (int bit = 0; bit < 8; ++bit) {
                std::string bytes = original;
                bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
                check(bytes, "bit " + std::to_string(bit) + " of byte " + std::to_string(at));
            }
    for (const std::size_t page : {tdef, pg})
        for (std::size_t at = page * pageSize; at < (page + 1) * pageSize; at += 64) {
            std::string bytes = original;
            zeroRun(bytes, at);
            check(bytes, "64 bytes zeroed at " + std::to_string(at));
        }
    // The sweep reached the structure: many of its changes must be refused.
    EXPECT_GT(failures, reads / 10);
}

// A word list rewritten in place (truncated and written again, as cp does) by
// another thread while it is read: every read gives one of the two lists whole,
// or fails as busy or damaged, in process and through the helper.
TEST_F(TempDirTest, FileRewrittenWhileReadGivesAWholeListOrAnError) {
    const std::string small = writtenWords(dir_.string(), 300, "");
    const std::string large = writtenWords(dir_.string(), 900, "");
    const std::string path = file("check.mdb");
    writeFile(path, small);
    const auto smallRows = render(readTable(path, "wjck", {}, {}).rows);
    writeFile(path, large);
    const auto largeRows = render(readTable(path, "wjck", {}, {}).rows);

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (std::size_t round = 0; !stop; ++round) {
            const std::string& bytes = round % 2 ? large : small;
            const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd < 0)
                continue;
            for (std::size_t at = 0; at < bytes.size(); at += pageSize)
                if (::write(fd, bytes.data() + at, std::min(pageSize, bytes.size() - at)) < 0)
                    break;
            ::close(fd);
        }
    });
    std::size_t whole = 0;
    std::size_t refused = 0;
    for (int i = 0; i < 150; ++i) {
        try {
            // Every other read goes through the helper, whose errors cross the
            // process boundary with their code.
            const auto rows = render(i % 2 ? helper().readTable(path, "wjck", {}, {}).rows
                                           : readTable(path, "wjck", {}, {}).rows);
            EXPECT_TRUE(rows == smallRows || rows == largeRows) << rows.size() << " rows";
            ++whole;
        } catch (const Error& e) {
            EXPECT_TRUE(e.code() == ErrorCode::Busy || e.code() == ErrorCode::Damaged ||
                        e.code() == ErrorCode::NotJet)
                << e.what();
            if (e.code() == ErrorCode::Busy) {
                EXPECT_EQ(e.what(), "数据库文件“" + path + "”正在被修改，请稍后再试。");
            }
            EXPECT_EQ(std::string(e.what()).find("/proc/self/fd"), std::string::npos) << e.what();
            ++refused;
        }
    }
    stop = true;
    writer.join();
    EXPECT_EQ(whole + refused, 150u);
    // Once the copying is over the file reads whole again.
    writeFile(path, large);
    EXPECT_EQ(render(readTable(path, "wjck", {}, {}).rows), largeRows);
}

// A copy can be consistent and still show a file half rewritten: cut to nothing
// or written up to where the writer paused. Such a snapshot, once the file has
// changed since, is taken again; a file that keeps changing is busy.
std::function<void(const std::string&)> writerAfterSnapshot;

TEST_F(TempDirTest, SnapshotOfAFileHalfRewrittenIsTakenAgain) {
    const std::string whole = writtenWords(dir_.string(), 300, "");
    const std::string path = file("check.mdb");
    writeFile(path, whole);
    const auto wholeRows = render(readTable(path, "wjck", {}, {}).rows);
    int snapshots = 0;
    detail::afterSnapshot = [](const std::string& p) { writerAfterSnapshot(p); };
    const struct {
        const char* name;
        std::string caught; // the file as the first snapshot sees it
        bool keepsChanging; // the writer never finishes: each snapshot sees another cut
    } cases[] = {
        {"cut to nothing", "", false},
        {"written in part", whole.substr(0, whole.size() / 2), false},
        {"cut again and again", "", true},
    };
    // Read in process, and by the helper from copies taken here (the copy the
    // helper got is the one taken again).
    struct Collected final : RowSink {
        std::vector<Row> rows;
        void begin(const std::vector<std::string>&, std::uint64_t) override {}
        void row(std::span<const ValueView> cells) override {
            Row& row = rows.emplace_back();
            for (const ValueView& cell : cells)
                row.push_back(std::visit(
                    [](const auto& v) -> Value {
                        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string_view>)
                            return std::string(v);
                        else
                            return v;
                    },
                    cell));
        }
    };
    const std::pair<const char*, std::function<std::vector<std::string>()>> reads[] = {
        {"in process", [&] { return render(readTable(path, "wjck", {}, {}).rows); }},
        {"copy taken here",
         [&] {
             Collected sink;
             EXPECT_TRUE(helper().runQueryUnlessKnown(path, "SELECT * FROM wjck", {}, sink, {},
                                                      [](const DatabaseCopy&) { return false; }));
             return render(sink.rows);
         }},
    };
    for (const auto& [how, read] : reads)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(how) + ", " + c.name);
            snapshots = 0;
            writeFile(path, c.caught);
            writerAfterSnapshot = [&](const std::string& p) {
                ++snapshots;
                writeFile(p, c.keepsChanging ? std::string(static_cast<std::size_t>(snapshots), 'x')
                                             : whole);
            };
            try {
                EXPECT_EQ(read(), wholeRows);
                EXPECT_FALSE(c.keepsChanging);
            } catch (const Error& e) {
                EXPECT_TRUE(c.keepsChanging) << e.what();
                EXPECT_EQ(e.code(), ErrorCode::Busy) << e.what();
                EXPECT_EQ(e.what(), "数据库文件“" + path + "”正在被修改，请稍后再试。");
            }
            EXPECT_GE(snapshots, 2);
        }
    detail::afterSnapshot = nullptr;
}

TEST_F(TempDirTest, FifoAtTheDatabasePathIsRefusedAtOnce) {
    const std::string path = file("check.mdb");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const std::string message = "无法读取数据库文件“" + path + "”：它不是普通文件。";
    for (const Error& e : {errorOf([&] { readTable(path, "wjck", {}, {}); }),
                           errorOf([&] { helper().readTable(path, "wjck", {}, {}); })}) {
        EXPECT_EQ(e.code(), ErrorCode::FileUnreadable);
        EXPECT_EQ(e.what(), message);
    }
}

TEST_F(TempDirTest, MessagesNameTheFileNotTheSnapshot) {
    // A catalog that lost the table's row: the error names the path read.
    std::string bytes = writtenWords(dir_.string(), 5, "");
    const std::size_t pg = firstDataPage(bytes, 2);
    const std::size_t at = slotAt(pg, 1);
    put16(bytes, at, get16(bytes, at) | 0xC000);
    const std::string path = file("check.mdb");
    writeFile(path, bytes);
    const Error e = errorOf([&] { readTable(path, "wjck", {}, {}); });
    EXPECT_EQ(e.code(), ErrorCode::Damaged);
    EXPECT_EQ(e.what(), "数据库文件“" + path +
                            "”已损坏：系统表 MSysObjects的定义记录了 2 行，数据页中却有 1 行。");
}

} // namespace
} // namespace quillora::jet::test
