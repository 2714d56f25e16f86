// Every file of the corpus of real Access databases reads as documented: through
// the isolated reader (the path the program uses) and in process, with the same
// result both ways.

#include "support.h"

#include <cstdio>
#include <memory>

namespace quillora::jet::test {
namespace {

// One table of one corpus file and what reading it must give. The row count is checked in every
// case; an empty column list skips the check of the names, as for Table2 of testV1997.mdb, where
// only the count and the agreement of the readers are fixed here.
struct CorpusCase {
    std::string file;
    std::string table;
    std::string password;
    std::vector<std::string> columns; // as the database names them, all columns
    std::size_t rows;
    std::vector<std::string> values; // rendered rows; empty: compared with mdb-export
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CorpusCase; without it a failing case is shown as raw bytes.
void PrintTo(const CorpusCase& c, std::ostream* os) {
    *os << c.file << ":" << c.table;
}

const CorpusCase corpusCases[] = {
    {"V2000_with-password.mdb",
     "Table1",
     "password",
     {"ID", "Data"},
     3,
     {R"(1|"One")", R"(2|"Two")", R"(3|"Three")"}},
    {"V2000_no-password.mdb",
     "Table1",
     "",
     {"ID", "Data"},
     3,
     {R"(1|"One")", R"(2|"Two")", R"(3|"Three")"}},
    {"db-enc.mdb", "Table1", "", {"ID", "col1", "col2"}, 2, {R"(1|"hello"|0)", R"(2|"world"|42)"}},
    {"db97-enc.mdb",
     "Table1",
     "",
     {"ID", "col1", "col2"},
     2,
     {R"(1|"hello"|0)", R"(2|"world"|42)"}},
    {"delTestV2000.mdb", "Table", "", {"a", "b"}, 2, {R"("z"|"y")", R"("v"|"u")"}},
    {"testV1997.mdb", "Table1", "", {"A", "B", "C", "D", "E", "F", "G", "H", "I"}, 2, {}},
    {"testV1997.mdb", "Table2", "", {}, 0, {}},
    {"testV1997.mdb", "Table3", "", {}, 0, {}},
    {"testV1997.mdb", "Table4", "", {}, 0, {}},
    {"testUnicodeCompV2003.mdb", "Table", "", {"ID", "Unicode"}, 8, {}},
    {"test2V2000.mdb", "MSP_PROJECTS", "", {}, 1, {}},
    {"overflowTestV2000.mdb",
     "Table1",
     "",
     {"data1", "data3", "data4", "data5", "data6", "data7", "data8", "data9", "data10"},
     7,
     {}},
    {"compIndexTestV2000.mdb", "Table1", "", {"CD_AGENTE", "RS_AGENTE", "DC_AGENTE"}, 512, {}},
};

// mdb-export's view of a table: NULL as "\x02", binary as upper-case hex.
std::vector<std::vector<std::string>> exportTable(const std::string& file,
                                                  const std::string& table) {
    // Two shells read this. popen starts sh, which strips the double quotes and hands the rest to
    // bash, because $'\x02' is a bash form for the byte 2. File and table names go in unescaped,
    // so they must hold no quotes, dollar signs or backticks.
    const std::string cmd = "mdb-export -H -Q -b hex -d '<F>' -R '<R>' -0 $'\\x02' '" + file +
                            "' '" + table + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(("bash -c \"" + cmd + "\"").c_str(), "r"),
                                            pclose);
    // Long markers in place of commas and newlines let a text value contain either and still stay
    // one field; a value containing a marker itself would be split.
    const std::string fieldEnd = "<F>";
    const std::string rowEnd = "<R>";
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p.get())) > 0)
        out.append(buf, n);
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
    // For "1<F>a<R>2<F><R>" the first pass takes "1<F>a" and moves start to 8, the second takes
    // "2<F>", giving {"1", "a"} and {"2", ""}.
    while (start < out.size()) {
        auto end = out.find(rowEnd, start);
        // A last row without its end marker runs to the end of the output, and start then passes
        // the size and ends the loop.
        if (end == std::string::npos)
            end = out.size();
        std::vector<std::string> fields;
        std::string line = out.substr(start, end - start);
        std::size_t f = 0;
        // The field is pushed before the exit test, so a row has at least one field and an empty
        // last field is kept.
        for (;;) {
            auto g = line.find(fieldEnd, f);
            fields.push_back(line.substr(f, g == std::string::npos ? std::string::npos : g - f));
            if (g == std::string::npos)
                break;
            f = g + fieldEnd.size();
        }
        rows.push_back(fields);
        start = end + rowEnd.size();
    }
    return rows;
}

class CorpusTest : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(CorpusTest, ReadsAsDocumented) {
    const auto& c = GetParam();
    OpenOptions options;
    options.password = c.password;
    const ResultSet isolated = helper().readTable(corpus(c.file), c.table, {}, options);
    const ResultSet direct = readTable(corpus(c.file), c.table, {}, options);

    if (!c.columns.empty()) {
        EXPECT_EQ(isolated.columns, c.columns);
    }
    EXPECT_EQ(isolated.rows.size(), c.rows);
    // Once both readings agree, the checks below need only look at the isolated one.
    EXPECT_EQ(render(isolated.rows), render(direct.rows)); // the protocol loses nothing
    EXPECT_EQ(isolated.columns, direct.columns);
    if (!c.values.empty()) {
        EXPECT_EQ(render(isolated.rows), c.values);
        return;
    }
    // Without documented values, libmdb's own exporter is the reference for
    // integers and text (it formats reals and dates its own way).
    const auto exported = exportTable(corpus(c.file), c.table);
    // This must be an ASSERT, as must the one on the field count: the loops run over the
    // exporter's sizes and index our rows with them.
    ASSERT_EQ(exported.size(), isolated.rows.size());
    for (std::size_t r = 0; r < exported.size(); ++r) {
        ASSERT_EQ(exported[r].size(), isolated.columns.size()) << "row " << r;
        for (std::size_t k = 0; k < exported[r].size(); ++k) {
            const Value& v = isolated.rows[r][k];
            const std::string& e = exported[r][k];
            SCOPED_TRACE("row " + std::to_string(r) + " column " + isolated.columns[k]);
            // Values of other types, such as reals, match no branch and are covered only by the
            // comparison of the two readings above.
            if (isNull(v)) {
                EXPECT_EQ(e, "\x02");
            } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
                EXPECT_EQ(e, std::to_string(*i));
            } else if (const auto* s = std::get_if<std::string>(&v)) {
                // The cell does not say whether it was text or binary, so either spelling passes:
                // hex "0aff" matches an exported "0AFF", while text matches unchanged. The cast to
                // unsigned char is needed because toupper is undefined for negative values, which
                // UTF-8 bytes can be.
                std::string upper = *s; // binary values: our hex is lower-case
                for (auto& ch : upper)
                    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                EXPECT_TRUE(e == *s || e == upper) << e << " vs " << *s;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusTest, ::testing::ValuesIn(corpusCases));

TEST(CorpusValues, TypedValuesOfAJet3Table) {
    // testV1997 Table1: Text, Text, Byte, Integer, Long, Double, DateTime, Currency, Boolean.
    const ResultSet r = helper().readTable(corpus("testV1997.mdb"), "Table1", {}, {});
    ASSERT_EQ(r.rows.size(), 2u);
    // In rendered rows an r marks a real, so DateTime and Currency both arrive as reals, while the
    // Boolean arrives as the integer 1.
    EXPECT_EQ(render(r.rows[1]),
              R"("abcdefg"|"hijklmnop"|2|222|333333333|444.55500000000001r|27293r|3.5r|1)");
}

TEST(CorpusValues, NonLatinTextDecodesToUtf8) {
    const ResultSet r =
        helper().readTable(corpus("testUnicodeCompV2003.mdb"), "Table", {"Unicode"}, {});
    ASSERT_EQ(r.rows.size(), 8u);
    EXPECT_EQ(render(r.rows[2]), R"("Мир")");
    EXPECT_EQ(render(r.rows[4]), R"("漢字仮名交じり文")");
}

// Names match without regard to case, but the result keeps the caller's spelling. The stored row
// 1, "hello", 0 therefore comes back as "0|1", with col2 first.
TEST(CorpusValues, NamedColumnsComeInRequestedOrderAndSpelling) {
    const ResultSet r = helper().readTable(corpus("db-enc.mdb"), "table1", {"COL2", "id"}, {});
    EXPECT_EQ(r.columns, (std::vector<std::string>{"COL2", "id"}));
    EXPECT_EQ(render(r.rows), (std::vector<std::string>{"0|1", "42|2"}));
}

TEST(CorpusValues, NullDiffersFromEmptyText) {
    // overflowTestV2000 row 1: data1 set, data3 NULL.
    const ResultSet r =
        readTable(corpus("overflowTestV2000.mdb"), "Table1", {"data1", "data3"}, {});
    ASSERT_FALSE(r.rows.empty());
    // The cell must be null itself; an empty string here would mean the difference was lost in
    // reading.
    EXPECT_TRUE(isNull(r.rows[0][1]));
    EXPECT_EQ(render(r.rows[0][0]), R"("row1col1")");
}

} // namespace
} // namespace quillora::jet::test
