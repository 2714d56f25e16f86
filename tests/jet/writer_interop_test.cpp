// Every file the writer produces must read back exactly through every reader we
// know: our own reader (in process and isolated), libmdb's mdb-export, and the
// independent JavaScript reader mdb-reader. One table of cases, run through all
// readers; each reader's output is turned into one text dump and compared whole.
//
// Readers see slightly different things, and the expected dump says so:
// - libmdb cannot tell NULL from "" (both empty) and its UCS-2 converter turns each
//   half of a character outside the BMP into '?'; it does not expose the password.
// - mdb-reader reports the row count stored in the table definition.
#include "jet/error.h"
#include "jet/isolated.h"
#include "jet/password.h"
#include "jet/reader.h"
#include "jet/writer.h"
#include "tests/support/files.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace quillora::jet {
namespace {

using testsupport::TempDir;

struct InteropCase {
    std::string name;
    std::vector<TableDef> tables;
    std::string password;
};

Value txt(std::string s) {
    return Value{std::move(s)};
}
Value num(std::int64_t n) {
    return Value{n};
}
const Value null{};

TableDef wordTable(std::vector<Row> rows) {
    return TableDef{
        "wjck", {{"bh", ColumnType::Long}, {"mc", ColumnType::Text, 255}}, std::move(rows)};
}

// A deterministic stream of characters: Latin, CJK, punctuation and, when asked,
// characters outside the BMP. Never U+0000.
class Chars {
public:
    explicit Chars(std::uint32_t seed) : state_(seed) {}
    std::string next(bool astral = true) {
        static const char* pool[] = {"a",  "Z",  "7",  " ", "-",  "最", "佳", "祛", "斑", "美",
                                     "白", "，", "！", "é", "\t", "\"", "\\", "😀",  "𠀋"};
        const std::size_t n = astral ? std::size(pool) : std::size(pool) - 2;
        return pool[step() % n];
    }
    std::string text(std::size_t chars, bool astral = true) {
        std::string s;
        for (std::size_t i = 0; i < chars; ++i)
            s += next(astral);
        return s;
    }
    std::uint32_t step() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }

private:
    std::uint32_t state_;
};

std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

std::vector<InteropCase> interopCases() {
    std::vector<InteropCase> cases;
    cases.push_back({"WordsWithPassword",
                     {wordTable({{num(1), txt("最")},
                                 {num(2), txt("最佳")},
                                 {num(3), txt("SPF100")},
                                 {num(-7), txt("No.1")},
                                 {num(2147483647), txt("国家级")},
                                 {num(-2147483648), txt("100%纯天然")}})},
                     "k7315"});
    cases.push_back({"NullsAndEmptyStringsWithoutPassword",
                     {wordTable({{null, txt("没有编号")},
                                 {num(5), null},
                                 {null, null},
                                 {num(0), txt("")},
                                 {num(6), txt(" 前后空格 ")}})},
                     ""});
    cases.push_back({"AwkwardCharacters",
                     {wordTable({{num(1), txt("tab\there")},
                                 {num(2), txt("line\nbreak\r\nwindows")},
                                 {num(3), txt("back\\slash, \"quotes\", 'single'")},
                                 {num(4), txt("😀 astral 𠀋 and 中文")},
                                 {num(5), txt("\xEF\xBB\xBF"
                                              "starts with U+FEFF")},
                                 {num(6), txt("\xEF\xBB\xBF")},
                                 {num(7), txt("ends with U+FEFF\xEF\xBB\xBF")},
                                 {num(8), txt("ÿ þ ſ Ā")}})},
                     "密码口令"});
    cases.push_back({"EmptyTable", {wordTable({})}, "abcdefghijklmnopqrst"});
    {
        // A realistic word list over many data pages.
        Chars chars(1);
        std::vector<Row> rows;
        for (int i = 0; i < 5000; ++i)
            rows.push_back({i % 97 == 0 ? null : num(i), txt(chars.text(1 + chars.step() % 12))});
        cases.push_back({"FiveThousandWords", {wordTable(std::move(rows))}, "k7315"});
    }
    {
        // Full Text(255) values, seven rows per page: more than 512 data pages, more
        // than a 64-byte usage-map bitmap starting at page 0 could describe.
        std::vector<Row> rows;
        for (int i = 0; i < 4000; ++i)
            rows.push_back({num(i), txt(repeat("禁", 250) + std::to_string(10000 + i))});
        cases.push_back({"MoreThan512DataPages", {wordTable(std::move(rows))}, ""});
    }
    {
        // Memo values: inline up to the row limit, one LVAL row, chains of LVAL
        // rows, several long values in one row, U+FEFF at the start of a chain.
        Chars chars(2);
        TableDef t{"memos",
                   {{"bh", ColumnType::Long}, {"m1", ColumnType::Memo}, {"m2", ColumnType::Memo}},
                   {}};
        t.rows = {
            {num(1), txt("short inline"), txt("")},
            {num(2), txt(repeat("a", 2010)), null}, // inline, row just below the limit
            {num(3), txt(repeat("b", 2030)), null}, // just too long: a chain of two
            {num(4), txt(repeat("a", 1500)), txt(repeat("中", 1600))},  // m2 to one LVAL row
            {num(5), txt(repeat("x", 2000)), txt(repeat("y", 2000))},   // both 4000 bytes
            {num(6), txt(chars.text(30000)), txt(chars.text(3))},       // a long chain
            {num(7), txt("\xEF\xBB\xBF" + repeat("祛斑", 5000)), null}, // compressed form, chain
            {null, null, null},
        };
        for (int i = 0; i < 40; ++i) // LVAL rows sharing pages
            t.rows.push_back({num(100 + i), txt(chars.text(2100 + i, false)), txt(chars.text(5))});
        cases.push_back({"Memos", {std::move(t)}, "memo"});
    }
    {
        TableDef words = wordTable({{num(1), txt("第一")}, {num(2), txt("顶级")}});
        TableDef empty{"空表", {{"名称", ColumnType::Text, 1}, {"说明", ColumnType::Memo}}, {}};
        TableDef mixed{"Mixed_Columns",
                       {{"n1", ColumnType::Long},
                        {"short", ColumnType::Text, 1},
                        {"t2", ColumnType::Text, 2},
                        {"memo", ColumnType::Memo},
                        {"n2", ColumnType::Long}},
                       {{num(1), txt("a"), txt("😀"), txt("备注"), num(-1)},
                        {null, txt("字"), txt("ab"), null, null},
                        {num(3), null, null, txt(""), num(4)}}};
        cases.push_back({"SeveralTables", {words, empty, mixed}, "多表"});
    }
    return cases;
}

// ---------------------------------------------------------------------------
// The dumps

// A text as `mdb-export -e` and mdb_reader_dump.mjs write it: backslash, tab,
// LF and CR escaped, every other byte as it is. This is libmdb's export format,
// the oracle the dumps are compared with, not the list format of quillora-words
// (which also writes other control characters as \xHH).
std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// libmdb's view of a text: every UTF-8 sequence of four bytes (a character
// outside the BMP, two UTF-16 units) becomes "??".
std::string libmdbText(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xF8) == 0xF0) {
            out += "??";
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string cell(const Value& v, bool libmdbView) {
    if (isNull(v))
        return libmdbView ? "" : "\\N";
    if (const auto* n = std::get_if<std::int64_t>(&v))
        return std::to_string(*n);
    if (const auto* s = std::get_if<std::string>(&v))
        return escape(libmdbView ? libmdbText(*s) : *s);
    return "<double>";
}

std::string rowsDump(const std::string& table, const std::vector<std::string>& columns,
                     const std::vector<Row>& rows, bool libmdbView) {
    std::string out = "== " + table + " (" + std::to_string(rows.size()) + " rows)\n";
    for (std::size_t i = 0; i < columns.size(); ++i)
        out += (i ? "\t" : "") + columns[i];
    out += "\n";
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i)
            out += (i ? "\t" : "") + cell(row[i], libmdbView);
        out += "\n";
    }
    return out;
}

std::string tableList(const InteropCase& c) {
    std::string out = "tables: ";
    for (std::size_t i = 0; i < c.tables.size(); ++i)
        out += (i ? ", " : "") + c.tables[i].name;
    return out + "\n";
}

std::string passwordLine(const std::optional<std::string>& password) {
    return "password: " + (password ? escape(*password) : std::string("(none)")) + "\n";
}

struct Reader {
    std::string name;
    bool listsTables;
    bool showsPassword;
    bool libmdbView;
    std::function<std::string(const std::string& file, const InteropCase&)> dump;
};

std::string expectedDump(const Reader& reader, const InteropCase& c) {
    std::string out;
    if (reader.listsTables)
        out += tableList(c);
    if (reader.showsPassword)
        out += passwordLine(c.password.empty() ? std::nullopt
                                               : std::optional<std::string>(c.password));
    for (const TableDef& t : c.tables) {
        std::vector<std::string> columns;
        for (const ColumnDef& col : t.columns)
            columns.push_back(col.name);
        out += rowsDump(t.name, columns, t.rows, reader.libmdbView);
    }
    return out;
}

std::string npmDir() {
    return QUILLORA_TEST_NPM_DIR;
}

// Why mdb-reader cannot run here (its install step could not reach npm), or
// nothing when it is installed.
std::optional<std::string> mdbReaderUnavailable() {
    if (std::filesystem::exists(npmDir() + "/node_modules/mdb-reader/package.json"))
        return std::nullopt;
    std::ifstream why(npmDir() + "/unavailable.txt");
    std::string reason;
    std::getline(why, reason);
    return reason.empty()
               ? "mdb-reader 没有安装在 " + npmDir() +
                     "（由 CTest 的准备步骤 jet_writer_install_mdb_reader 从 npm 仓库安装）"
               : reason;
}

std::string mdbReaderDump(const std::string& file, const InteropCase& c) {
    std::vector<std::string> argv{"node", npmDir() + "/mdb_reader_dump.mjs", file};
    for (const TableDef& t : c.tables)
        argv.push_back(t.name);
    const auto result = testsupport::run(argv);
    if (result.exitCode != 0)
        return "node failed (" + std::to_string(result.exitCode) + "): " + result.err;
    return result.out;
}

std::string mdbExportDump(const std::string& file, const InteropCase& c) {
    const auto tables = testsupport::run({"mdb-tables", "-1", file});
    if (tables.exitCode != 0)
        return "mdb-tables failed: " + tables.err;
    std::string out = "tables: ";
    std::string names = tables.out;
    for (std::size_t pos = 0; (pos = names.find('\n', pos)) != std::string::npos;)
        names.replace(pos, 1, pos + 1 < names.size() ? ", " : "");
    out += names + "\n";
    for (const TableDef& t : c.tables) {
        const auto result = testsupport::run({"mdb-export", "-Q", "-e", "-d", "\\t", file, t.name});
        if (result.exitCode != 0)
            return out + "mdb-export failed (" + std::to_string(result.exitCode) +
                   "): " + result.err;
        const auto lines = std::count(result.out.begin(), result.out.end(), '\n');
        out += "== " + t.name + " (" + std::to_string(lines - 1) + " rows)\n" + result.out;
    }
    return out;
}

std::string ourDump(const std::string& file, const InteropCase& c, bool isolated) {
    std::string out;
    try {
        if (!isolated)
            out += passwordLine(storedPassword(file));
        OpenOptions options;
        options.password = c.password;
        for (const TableDef& t : c.tables) {
            const ResultSet r = isolated ? IsolatedReader().readTable(file, t.name, {}, options)
                                         : readTable(file, t.name, {}, options);
            out += rowsDump(t.name, r.columns, r.rows, false);
        }
    } catch (const Error& e) {
        out += std::string("Error: ") + e.what();
    }
    return out;
}

const std::vector<Reader>& readers() {
    static const std::vector<Reader> all{
        {"mdb_reader", true, true, false, mdbReaderDump},
        {"mdb_export", true, false, true, mdbExportDump},
        {"our_reader", false, true, false,
         [](const std::string& f, const InteropCase& c) { return ourDump(f, c, false); }},
        {"isolated_reader", false, false, false,
         [](const std::string& f, const InteropCase& c) { return ourDump(f, c, true); }},
    };
    return all;
}

class WriterInterop : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(WriterInterop, ReadsBackExactly) {
    static const std::vector<InteropCase> cases = interopCases();
    const InteropCase& c = cases[std::get<0>(GetParam())];
    const Reader& reader = readers()[std::get<1>(GetParam())];
    if (reader.name == "mdb_reader")
        if (const auto why = mdbReaderUnavailable())
            GTEST_SKIP() << *why;
    TempDir dir;
    const std::string file = dir.file("case.mdb");
    writeDatabase(file, c.tables, c.password);
    EXPECT_EQ(expectedDump(reader, c), reader.dump(file, c));
}

INSTANTIATE_TEST_SUITE_P(AllReaders, WriterInterop,
                         ::testing::Combine(::testing::Range<std::size_t>(0, interopCases().size()),
                                            ::testing::Range<std::size_t>(0, readers().size())),
                         [](const auto& info) {
                             static const std::vector<InteropCase> cases = interopCases();
                             return cases[std::get<0>(info.param)].name + "_" +
                                    readers()[std::get<1>(info.param)].name;
                         });

// The password check of our reader on files the writer made: the right password
// opens, a wrong one (also one differing only in case) does not, and a file
// without a password opens with anything.
TEST(WriterPassword, OurReaderChecksTheWrittenPassword) {
    struct PasswordCase {
        std::string stored;
        std::string supplied;
        bool opens;
    };
    const std::vector<PasswordCase> cases{
        {"k7315", "k7315", true}, {"k7315", "K7315", false},
        {"k7315", "", false},     {"k7315", "k731", false},
        {"", "", true},           {"", "anything", true},
        {"口令😀", "口令😀", true}, {"口令😀", "口令", false},
    };
    for (const auto& pc : cases) {
        SCOPED_TRACE("stored '" + pc.stored + "', supplied '" + pc.supplied + "'");
        TempDir dir;
        const std::string file = dir.file("p.mdb");
        writeDatabase(file, {wordTable({{num(1), txt("词")}})}, pc.stored);
        OpenOptions options;
        options.password = pc.supplied;
        if (pc.opens) {
            EXPECT_EQ(1u, readTable(file, "wjck", {}, options).rows.size());
        } else {
            try {
                readTable(file, "wjck", {}, options);
                ADD_FAILURE() << "opened with a wrong password";
            } catch (const Error& e) {
                EXPECT_EQ(ErrorCode::WrongPassword, e.code());
            }
        }
    }
}

} // namespace
} // namespace quillora::jet
