// Variants through quillora-check: a word of the list written in another form
// (check/variants.h) in every output format, beside the hits and apart from
// their count; the kinds from --variants or the setting; the exit status.

#include "support.h"

namespace quillora::tools::testing {
namespace {

const std::string tsvHeader = "file\tline\tcolumn\toffset\tlength\tbh\tword\tcategory\treason\tsugg"
                              "estion\tkind\tform\tkinds\n";

// A word of the list with its explanation (lb, sm, jy); std::nullopt writes NULL.
struct ListWord {
    std::int64_t bh;
    std::string mc;
    std::optional<std::string> lb{}, sm{}, jy{};
};

void writeList(const std::string& path, const std::vector<ListWord>& list) {
    jet::TableDef table{"wjck",
                        {{"bh", jet::ColumnType::Long},
                         {"mc", jet::ColumnType::Text},
                         {"lb", jet::ColumnType::Text},
                         {"sm", jet::ColumnType::Memo},
                         {"jy", jet::ColumnType::Memo}},
                        {}};
    auto value = [](const std::optional<std::string>& v) {
        return v ? jet::Value(*v) : jet::Value();
    };
    for (const ListWord& w : list)
        table.rows.push_back({w.bh, w.mc, value(w.lb), value(w.sm), value(w.jy)});
    jet::writeDatabase(path, {table}, testPassword);
}

struct VariantCase {
    const char* name;
    std::vector<ListWord> list;
    std::string label; // the bytes of a.txt, UTF-8
    std::vector<std::string> options;
    std::string text, json, tsv;
    int code;
};

const VariantCase variantCases[] = {
    // A label whose only finding is a variant is not clean. Offsets are the
    // editor's (an astral character two units, CR LF one), the form the
    // original text, made visible in the text format.
    {"VariantOnlyIsNotClean",
     {{1, "最佳"}},
     "😀最\r\n佳",
     {},
     "a.txt:1:2: 疑似变体 最[换行]佳 → 最佳（编号 1，偏移 2，空白）\n"
     "a.txt: 系统共查出违禁词汇 0 个\n"
     "a.txt: 疑似变体 1 个（不计入违禁词汇数，请核对）\n",
     R"({"file":"a.txt","source":"text","encoding":"UTF-8","encodingUncertain":false,"encodingAlternatives":[],"count":0,"hits":[],"categories":[],"variants":[)"
     R"({"word":"最佳","bh":"1","offset":2,"length":3,"line":1,"column":2,"form":"最\n佳","kinds":["space"],"category":null,"reason":null,"suggestion":null}]})"
     "\n",
     tsvHeader + "a.txt\t1\t2\t2\t3\t1\t最佳\t\t\t\tvariant\t最\\n佳\tspace\n",
     1},
    // Off: the output and the status of a check without variants.
    {"SwitchedOff",
     {{1, "最佳"}},
     "😀最\r\n佳",
     {"--variants", "none"},
     "a.txt: 系统共查出违禁词汇 0 个\n",
     R"({"file":"a.txt","source":"text","encoding":"UTF-8","encodingUncertain":false,"encodingAlternatives":[],"count":0,"hits":[],"categories":[],"variants":[]})"
     "\n",
     tsvHeader,
     0},
    // Hits first with their count and categories, then the variants (list
    // order, each word in text order) with the list's explanation; several
    // kinds at once; an invisible character named in the text format and kept
    // in the others.
    {"AfterTheHitsWithTheirExplanation",
     {{1, "美白", "功效", "需注册", "提亮"}, {2, "无副作用", "绝对化用语"}},
     "無副\n作用 美白 美\xE2\x80\x8B白",
     {},
     "a.txt:2:4: 美白（编号 1，偏移 6）【功效】 需注册 建议：提亮\n"
     "a.txt:2:7: 疑似变体 美[零宽空格]白 → 美白（编号 1，偏移 9，不可见字符）【功效】 需注册 "
     "建议：提亮\n"
     "a.txt:1:1: 疑似变体 無副[换行]作用 → 无副作用（编号 2，偏移 0，空白、繁体）【绝对化用语】\n"
     "a.txt: 系统共查出违禁词汇 1 个\n"
     "a.txt: 类别 功效：1 个\n"
     "a.txt: 疑似变体 2 个（不计入违禁词汇数，请核对）\n",
     R"({"file":"a.txt","source":"text","encoding":"UTF-8","encodingUncertain":false,"encodingAlternatives":[],"count":1,"hits":[)"
     R"({"word":"美白","bh":"1","offset":6,"length":2,"line":2,"column":4,"category":"功效","reason":"需注册","suggestion":"提亮"}],)"
     R"("categories":[{"category":"功效","count":1}],"variants":[)"
     R"({"word":"美白","bh":"1","offset":9,"length":3,"line":2,"column":7,"form":"美)"
     "\xE2\x80\x8B"
     R"(白","kinds":["invisible"],"category":"功效","reason":"需注册","suggestion":"提亮"},)"
     R"({"word":"无副作用","bh":"2","offset":0,"length":5,"line":1,"column":1,"form":"無副\n作用","kinds":["space","traditional"],"category":"绝对化用语","reason":null,"suggestion":null}]})"
     "\n",
     tsvHeader +
         "a.txt\t2\t4\t6\t2\t1\t美白\t功效\t需注册\t提亮\thit\t\t\n"
         "a.txt\t2\t7\t9\t3\t1\t美白\t功效\t需注册\t提亮\tvariant\t美\xE2\x80\x8B白\tinvisible\n"
         "a.txt\t1\t1\t0\t5\t2\t无副作用\t绝对化用语\t\t\tvariant\t無副\\n作用\tspace,"
         "traditional\n",
     1},
    // --sort position puts the variants in text order; only the kinds asked
    // for are looked for (the traditional form is no longer a variant).
    {"KindsChosenAndTextOrder",
     {{1, "SPF50"}, {2, "最佳"}, {3, "国家级"}},
     "最 佳 ＳＰＦ５０ 國家級",
     {"--variants", "width, SPACE", "--sort", "position"},
     "a.txt:1:1: 疑似变体 最[空格]佳 → 最佳（编号 2，偏移 0，空白）\n"
     "a.txt:1:5: 疑似变体 ＳＰＦ５０ → SPF50（编号 1，偏移 4，全角/半角）\n"
     "a.txt: 系统共查出违禁词汇 0 个\n"
     "a.txt: 疑似变体 2 个（不计入违禁词汇数，请核对）\n",
     R"({"file":"a.txt","source":"text","encoding":"UTF-8","encodingUncertain":false,"encodingAlternatives":[],"count":0,"hits":[],"categories":[],"variants":[)"
     R"({"word":"最佳","bh":"2","offset":0,"length":3,"line":1,"column":1,"form":"最 佳","kinds":["space"],"category":null,"reason":null,"suggestion":null},)"
     R"({"word":"SPF50","bh":"1","offset":4,"length":5,"line":1,"column":5,"form":"ＳＰＦ５０","kinds":["width"],"category":null,"reason":null,"suggestion":null}]})"
     "\n",
     tsvHeader + "a.txt\t1\t1\t0\t3\t2\t最佳\t\t\t\tvariant\t最 佳\tspace\n"
                 "a.txt\t1\t5\t4\t5\t1\tSPF50\t\t\t\tvariant\tＳＰＦ５０\twidth\n",
     1},
};

void PrintTo(const VariantCase& c, std::ostream* os) {
    *os << c.name;
}

class Variants : public CliTest, public ::testing::WithParamInterface<VariantCase> {};

TEST_P(Variants, InEveryFormat) {
    const VariantCase& c = GetParam();
    writeList(databasePath(), c.list);
    file("a.txt", c.label);
    const std::pair<const char*, const std::string*> formats[] = {
        {"text", &c.text}, {"json", &c.json}, {"tsv", &c.tsv}};
    for (const auto& [format, expected] : formats) {
        SCOPED_TRACE(format);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--format", format, "a.txt"});
        const RunResult r = run(args);
        EXPECT_EQ(r.out, *expected);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.code, c.code);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Variants, ::testing::ValuesIn(variantCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The kinds without --variants: the setting Variants beside the program, all
// kinds without it; --variants wins over it; a setting not understood stops
// the run with a message naming the file.
TEST_F(CliTest, KindsFromTheSettingUnlessGiven) {
    words({{1, "最佳"}});
    file("a.txt", "最 佳");
    const std::string password = "[database]\nDatabasePassword=" + std::string(testPassword) + "\n";
    const std::string variant = "a.txt:1:1: 疑似变体 最[空格]佳 → 最佳（编号 1，偏移 0，空白）\n"
                                "a.txt: 系统共查出违禁词汇 0 个\n"
                                "a.txt: 疑似变体 1 个（不计入违禁词汇数，请核对）\n";
    const std::string clean = "a.txt: 系统共查出违禁词汇 0 个\n";
    const struct {
        const char* settings; // besides the password
        std::vector<std::string> options;
        std::string out;
        int code;
    } cases[] = {
        {"", {}, variant, checkExitHits},
        {"[check]\nVariants=\n", {}, variant, checkExitHits},
        {"[check]\nVariants=none\n", {}, clean, checkExitClean},
        {"[check]\nVariants=width,case\n", {}, clean, checkExitClean},
        {"[check]\nVariants=none\n", {"--variants", "all"}, variant, checkExitHits},
        {"[check]\nVariants=space\n", {"--variants=none"}, clean, checkExitClean},
        {"[check]\nVariants=space\n", {}, variant, checkExitHits},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings + ::testing::PrintToString(c.options));
        file(list::settingsFileName, password + c.settings);
        std::vector<std::string> args = c.options;
        args.push_back("a.txt");
        const RunResult r = run(args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.code, c.code);
    }

    file(list::settingsFileName, password + "[check]\nVariants=blank\n");
    const RunResult bad = run({"a.txt"});
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "设置文件“" + (dir_ / list::settingsFileName).string() +
                           "”中 [check] 的 Variants 有误：未知的变体种类“blank”：可用 all、none，"
                           "或以逗号分隔的 space, invisible, width, case, traditional, radical, "
                           "mark, bidi。\n");
    EXPECT_EQ(bad.code, checkExitError);
    // --variants needs no setting.
    EXPECT_EQ(run({"--variants", "none", "a.txt"}).out, clean);
}

} // namespace
} // namespace quillora::tools::testing
