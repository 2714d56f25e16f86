// The one query form the layer understands, and running it on real files.

#include "jet/order.h"
#include "support.h"

namespace quillora::jet::test {
namespace {

// A statement and the parts it should parse into. Empty columns stand for *, and an empty orderBy
// means that the statement has no ORDER BY.
struct ParseCase {
    std::string sql;
    std::vector<std::string> columns;
    std::string table;
    std::string orderBy;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the type. It makes a failing case show its statement.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.sql;
}

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, Accepts) {
    const SelectQuery q = parseSelect(GetParam().sql);
    EXPECT_EQ(q.columns, GetParam().columns);
    EXPECT_EQ(q.table, GetParam().table);
    EXPECT_EQ(q.orderBy, GetParam().orderBy);
}

// Keywords match in any case, spaces and line breaks may surround the parts, and ASC and one
// closing semicolon are accepted. Brackets are stripped from names; inside them a name may hold a
// space or be a keyword, as in [from] and [select].
INSTANTIATE_TEST_SUITE_P(
    Valid, ParseTest,
    ::testing::Values(
        ParseCase{"SELECT bh,mc from wjck order by bh", {"bh", "mc"}, "wjck", "bh"},
        ParseCase{"select * FROM Table1", {}, "Table1", ""},
        ParseCase{"  SeLeCt a , b,c\n FrOm t ORDER   BY c asc ; ", {"a", "b", "c"}, "t", "c"},
        ParseCase{"SELECT [my col], 名称 FROM [词 表] ORDER BY [my col]",
                  {"my col", "名称"},
                  "词 表",
                  "my col"},
        ParseCase{"SELECT [from] FROM [select]", {"from"}, "select", ""}));

// A statement the parser must refuse, with the reason that the test sets between the quoted
// statement and the fixed description of the supported form. The whole message is compared, so a
// change to either fixed part affects all these cases.
struct BadCase {
    std::string sql;
    std::string reason; // the part of the message after the quoted statement
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.sql;
}

class BadQueryTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadQueryTest, RefusesWithReason) {
    const Error e = errorOf([&] { parseSelect(GetParam().sql); });
    EXPECT_EQ(e.code(), ErrorCode::BadQuery);
    EXPECT_EQ(e.what(), "无法理解查询语句“" + GetParam().sql + "”：" + GetParam().reason +
                            "。支持的形式是 SELECT 列[, 列...] FROM 表 [ORDER BY 列 [ASC]]。");
}

// Where parsing stops decides the reason. In "SELECT FROM wjck" the unbracketed FROM is not taken
// as a column name, so the column list is what is missing. A semicolon followed by more text is
// reported as an unknown character, although one at the very end is accepted.
INSTANTIATE_TEST_SUITE_P(
    Invalid, BadQueryTest,
    ::testing::Values(BadCase{"", "缺少 SELECT"}, BadCase{"UPDATE wjck SET bh=1", "缺少 SELECT"},
                      BadCase{"SELECT FROM wjck", "SELECT 后面应是列名或 *"},
                      BadCase{"SELECT a,", "SELECT 后面应是列名或 *"},
                      BadCase{"SELECT a b FROM t", "缺少 FROM"},
                      BadCase{"SELECT a FROM", "FROM 后面应是表名"},
                      BadCase{"SELECT a FROM t WHERE a=1", "表名后面只能是 ORDER BY"},
                      BadCase{"SELECT a FROM t ORDER a", "缺少 BY"},
                      BadCase{"SELECT a FROM t ORDER BY a DESC", "只支持升序排序（ASC）"},
                      BadCase{"SELECT a FROM t ORDER BY a, b", "只支持按一个列排序"},
                      BadCase{"SELECT a FROM t; DROP TABLE t", "无法识别的字符“;”"},
                      BadCase{"SELECT a FROM t ORDER BY a ASC x", "语句末尾有多余的内容“x”"},
                      BadCase{"SELECT a+b FROM t", "无法识别的字符“+”"},
                      BadCase{"SELECT 'a' FROM t", "无法识别的字符“'”"},
                      BadCase{"SELECT [a FROM t", "方括号中的名称不完整"}));

// The expected rows are read with the sort key as a second column, sorted by it here, and compared
// on the first column only. The size check on each row makes sure that the key, needed for
// sorting, does not leak into the result.
TEST(RunQuery, OrdersByAColumnItDoesNotReturn) {
    const std::string path = corpus("compIndexTestV2000.mdb");
    const ResultSet sorted =
        helper().runQuery(path, "SELECT RS_AGENTE FROM Table1 ORDER BY CD_AGENTE", {});
    ResultSet expected = readTable(path, "Table1", {"RS_AGENTE", "CD_AGENTE"}, {});
    orderBy(expected, 1);
    EXPECT_EQ(sorted.columns, std::vector<std::string>{"RS_AGENTE"});
    ASSERT_EQ(sorted.rows.size(), expected.rows.size());
    for (std::size_t i = 0; i < sorted.rows.size(); ++i) {
        ASSERT_EQ(sorted.rows[i].size(), 1u);
        EXPECT_EQ(render(sorted.rows[i][0]), render(expected.rows[i][0])) << "row " << i;
    }
}

// Optional columns on files Access wrote: read with the query when the table has
// them (names without regard to case, memo columns too), left out otherwise.
TEST(RunQuery, ReadsOptionalColumnsTheTableHas) {
    // Each case pairs a query and its optional columns with a plain readTable call that should
    // give the same rows. Empty columns mean that the result's names are compared with those
    // readTable returns, as for SELECT *.
    struct Case {
        const char* file;
        const char* sql;
        std::vector<std::string> optional;
        std::vector<std::string> columns; // of the result
        const char* table;
        std::vector<std::string> read; // readTable's columns giving the same rows
        std::size_t key;               // of `read`, npos: physical order
    };
    // No column can have this index, so it marks the cases that are not sorted.
    constexpr std::size_t physical = std::string::npos;
    // An added column keeps the spelling of the request: cd_agente comes back in lower case though
    // the comparison read names it CD_AGENTE. In the third case data1 is already selected, so only
    // DATA3 is added and missing is dropped, giving data1, DATA3. With * the column data3 is
    // already there and nothing is added.
    const std::vector<Case> cases{
        {"compIndexTestV2000.mdb",
         "SELECT RS_AGENTE FROM Table1 ORDER BY CD_AGENTE",
         {"nope"},
         {"RS_AGENTE"},
         "Table1",
         {"RS_AGENTE", "CD_AGENTE"},
         1},
        {"compIndexTestV2000.mdb",
         "SELECT RS_AGENTE FROM Table1 ORDER BY CD_AGENTE",
         {"nope", "cd_agente"},
         {"RS_AGENTE", "cd_agente"},
         "Table1",
         {"RS_AGENTE", "CD_AGENTE"},
         1},
        {"overflowTestV2000.mdb",
         "SELECT data1 FROM Table1",
         {"DATA3", "missing", "data1"},
         {"data1", "DATA3"},
         "Table1",
         {"data1", "data3"},
         physical},
        {"overflowTestV2000.mdb", "SELECT * FROM Table1", {"data3"}, {}, "Table1", {}, physical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sql) + " + " + std::to_string(c.optional.size()));
        const std::string path = corpus(c.file);
        const ResultSet got = helper().runQuery(path, c.sql, {}, c.optional);
        // Running the query in this process must give the same rows as running it through the
        // helper.
        EXPECT_EQ(runQuery(path, c.sql, {}, c.optional).rows, got.rows);
        ResultSet expected = readTable(path, c.table, c.read, {});
        // Sorting has to come before the rows are cut below, because the key may be the very
        // column that is cut off.
        if (c.key != physical)
            orderBy(expected, c.key);
        if (!c.columns.empty()) {
            EXPECT_EQ(got.columns, c.columns);
            // In the first case readTable returns two columns but the query only one, so each
            // expected row shrinks from 2 cells to 1, dropping the sort key.
            if (c.columns.size() < c.read.size())
                for (Row& row : expected.rows)
                    row.resize(c.columns.size());
        } else {
            EXPECT_EQ(got.columns, expected.columns);
        }
        EXPECT_EQ(render(got.rows), render(expected.rows));
    }
}

TEST(RunQuery, SortsTextKeysWithoutCase) {
    // delTestV2000 holds z/y then v/u; ordering by a puts v first.
    const ResultSet r =
        helper().runQuery(corpus("delTestV2000.mdb"), "select * from TABLE order by A", {});
    // Each row renders as its quoted cells joined by a bar. The expected order is the reverse of
    // the physical one, so an ORDER BY that did nothing would fail here.
    EXPECT_EQ(render(r.rows), (std::vector<std::string>{R"("v"|"u")", R"("z"|"y")"}));
}

// Unlike an optional column, which is left out when the table lacks it, an unknown ORDER BY column
// is an error, even though it is not among the selected ones.
TEST(RunQuery, UnknownOrderColumnIsColumnMissing) {
    const std::string path = corpus("db-enc.mdb");
    const Error e =
        errorOf([&] { helper().runQuery(path, "SELECT ID FROM Table1 ORDER BY nope", {}); });
    EXPECT_EQ(e.code(), ErrorCode::ColumnMissing);
    EXPECT_EQ(e.what(), "数据库文件“" + path + "”的表“Table1”中没有名为“nope”的列。");
}

// The expected text comes from parsing the same statement in this process, so the test follows any
// change of wording and checks only that code and message survive the way back.
TEST(RunQuery, BadQueryTravelsBackFromTheHelper) {
    const Error e =
        errorOf([&] { helper().runQuery(corpus("db-enc.mdb"), "DELETE FROM Table1", {}); });
    EXPECT_EQ(e.code(), ErrorCode::BadQuery);
    EXPECT_EQ(std::string(e.what()), errorOf([] { parseSelect("DELETE FROM Table1"); }).what());
}

} // namespace
} // namespace quillora::jet::test
