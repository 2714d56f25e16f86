// Variants: the folded projection and its map back to the original, the
// variants a list has in a text (a table per kind, combinations, precision
// cases of ordinary label text), the exact check beside them, the kinds'
// setting and the helpers that show variants to the reviewer.

#include "check/checkrun.h"
#include "check/fold.h"
#include "check/ideographs.h"
#include "check/variants.h"
#include "check/variantsetting.h"
#include "list/settings.h"
#include "sys/utf8.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillora::check {
namespace {

using K = VariantKind;

// A variant as the cases spell it: the original form it covers, the word, the kinds.
struct Expected {
    // Cut from the original text, not the folded one, so characters that folding drops inside the
    // word are part of it.
    std::u16string form;
    std::u16string word;
    // The union of the kinds the form needs, such as Width and Case together for ＳＰＦ against spf.
    VariantKinds kinds;
    // Compares all three members, so the right form with a wrong or missing kind still fails.
    friend bool operator==(const Expected&, const Expected&) = default;
};

std::string utf8(std::u16string_view s) {
    return sys::utf8::fromUtf16(s);
}

// GoogleTest prints a failed comparison through this operator. visibleForm spells out what a
// terminal would hide: 美 and 白 with U+200B between them appear as 美[零宽空格]白 and can be told from
// the plain word.
std::ostream& operator<<(std::ostream& os, const Expected& e) {
    return os << "{" << visibleForm(e.form) << " -> " << utf8(e.word) << " ("
              << variantKindNames(e.kinds) << ")}";
}

// Runs the finder without the engine around it. A variant's start and length count UTF-16 units of
// the original text, and its word is an index into the list. The finder's order is kept, so the
// tables below pin the order of the results as well as their content.
std::vector<Expected> variantsOf(const std::vector<std::u16string>& words, std::u16string_view text,
                                 VariantKinds kinds = VariantKinds::all()) {
    const VariantFinder finder(words, kinds);
    std::vector<Expected> out;
    for (const Variant& v : finder.find(text))
        out.push_back({std::u16string(text.substr(v.start, v.length)), words[v.word], v.kinds});
    return out;
}

struct Case {
    const char* name;
    std::vector<std::u16string> words;
    std::u16string text;
    // Empty where nothing may be reported, which includes texts that hold the word exactly as
    // listed: those are hits of the exact check, not variants.
    std::vector<Expected> expected;
};

// EXPECT rather than ASSERT lets the other rows run after one has failed; the name says which row
// it was.
void run(const std::vector<Case>& cases, VariantKinds kinds = VariantKinds::all()) {
    for (const Case& c : cases)
        EXPECT_EQ(variantsOf(c.words, c.text, kinds), c.expected) << c.name;
}

// White space inside a word is skipped as long as each gap has at most one line break, with CR LF
// counted as one. 无\n副\n作\n用 therefore matches with three breaks in three gaps, while 最\n\n佳 has
// two in one gap, a blank line, and does not. Folding applies to the list as well: 维生素 C loses its
// space and meets 维生素C.
TEST(Variants, Space) {
    run({
        {"line feed", {u"最佳"}, u"本品最\n佳之选", {{u"最\n佳", u"最佳", K::Space}}},
        {"CR LF", {u"最佳"}, u"最\r\n佳", {{u"最\r\n佳", u"最佳", K::Space}}},
        {"paragraph separator (the editor's line break)",
         {u"美白"},
         u"美\u2029白",
         {{u"美\u2029白", u"美白", K::Space}}},
        {"line separator", {u"美白"}, u"美\u2028白", {{u"美\u2028白", u"美白", K::Space}}},
        {"ideographic space", {u"美白"}, u"美\u3000白", {{u"美\u3000白", u"美白", K::Space}}},
        {"no-break space", {u"美白"}, u"美\u00A0白", {{u"美\u00A0白", u"美白", K::Space}}},
        {"spaces and a tab", {u"美白"}, u"美 \t 白", {{u"美 \t 白", u"美白", K::Space}}},
        {"spaces and one line break", {u"美白"}, u"美 \n 白", {{u"美 \n 白", u"美白", K::Space}}},
        {"Latin and digits", {u"SPF50"}, u"SPF 50", {{u"SPF 50", u"SPF50", K::Space}}},
        {"several breaks in one word",
         {u"无副作用"},
         u"无\n副\n作\n用",
         {{u"无\n副\n作\n用", u"无副作用", K::Space}}},
        {"a word with a space in the list",
         {u"维生素 C"},
         u"维生素C",
         {{u"维生素C", u"维生素 C", K::Space}}},
        {"blank line", {u"最佳"}, u"最\n\n佳", {}},
        {"blank line with spaces", {u"最佳"}, u"最\n  \n佳", {}},
        {"blank line in CR LF", {u"最佳"}, u"最\r\n\r\n佳", {}},
        {"blank line in the editor", {u"最佳"}, u"最\u2029\u2029佳", {}},
        {"sentence end before the break", {u"佳最"}, u"最佳。\n最好", {}},
        {"white space outside the word is not in its span", {u"美白"}, u" \n美白\n ", {}},
    });
}

// A run of these characters has no limit of one, unlike marks: three in a row between 美 and 白
// still give one variant. Nor do they end a sentence, so 白 and 祛 are joined across U+200B although
// a comma in the same place would keep them apart.
TEST(Variants, Invisible) {
    run({
        {"zero-width space", {u"美白"}, u"美\u200B白", {{u"美\u200B白", u"美白", K::Invisible}}},
        {"joiners and word joiner",
         {u"美白"},
         u"美\u200C\u200D\u2060白",
         {{u"美\u200C\u200D\u2060白", u"美白", K::Invisible}}},
        {"byte order mark", {u"美白"}, u"美\uFEFF白", {{u"美\uFEFF白", u"美白", K::Invisible}}},
        {"soft hyphen in Latin",
         {u"Whitening"},
         u"White\u00ADning",
         {{u"White\u00ADning", u"Whitening", K::Invisible}}},
        {"bidirectional marks",
         {u"美白"},
         u"美\u200E\u202A白",
         {{u"美\u200E\u202A白", u"美白", K::Invisible}}},
        {"variation selector", {u"美白"}, u"美\uFE0F白", {{u"美\uFE0F白", u"美白", K::Invisible}}},
        {"astral variation selector",
         {u"美白"},
         u"美\U000E0100白",
         {{u"美\U000E0100白", u"美白", K::Invisible}}},
        {"between two sentences (as the exact check would join them)",
         {u"白祛"},
         u"美白\u200B祛斑",
         {{u"白\u200B祛", u"白祛", K::Invisible}}},
    });
}

// One character can fold to several: ㎏ becomes k and g, both mapped back to the same source
// character. A match has to cover source characters whole, so kg is found in ㎏ but g alone is not.
// In the first row the span stops before ＋, which is no part of the word.
TEST(Variants, Width) {
    run({
        {"full-width Latin and digits",
         {u"SPF50"},
         u"防晒ＳＰＦ５０＋",
         {{u"ＳＰＦ５０", u"SPF50", K::Width}}},
        {"full-width percent", {u"100%"}, u"有效率１００％", {{u"１００％", u"100%", K::Width}}},
        {"circled digit", {u"1"}, u"第①", {{u"①", u"1", K::Width}}},
        {"a unit sign is two letters", {u"kg"}, u"5㎏", {{u"㎏", u"kg", K::Width}}},
        {"never a part of a character", {u"g"}, u"5㎏", {}},
        {"half-width katakana", {u"カ"}, u"ｶ", {{u"ｶ", u"カ", K::Width}}},
        {"full-width in the list", {u"ＳＰＦ"}, u"SPF", {{u"SPF", u"ＳＰＦ", K::Width}}},
    });
}

// Folding may change the length: ß becomes ss, so the six units of straße match the seven of
// STRASSE and the form keeps its own length. A Latin word needs a boundary on both sides, which
// rules out the Pa of Panthenol and the pa of Spa; a Chinese neighbour counts as a boundary.
TEST(Variants, Case) {
    run({
        {"capital in the list",
         {u"Whitening"},
         u"美白whitening精华",
         {{u"whitening", u"Whitening", K::Case}}},
        {"all capitals", {u"Whitening"}, u"WHITENING", {{u"WHITENING", u"Whitening", K::Case}}},
        {"sharp s", {u"STRASSE"}, u"straße", {{u"straße", u"STRASSE", K::Case}}},
        {"full-width capitals are two kinds",
         {u"spf"},
         u"ＳＰＦ",
         {{u"ＳＰＦ", u"spf", VariantKinds{K::Width, K::Case}}}},
        {"not inside a longer Latin word", {u"PA"}, u"Panthenol, Spa", {}},
        {"a Latin word between Chinese characters", {u"PA"}, u"美pa白", {{u"pa", u"PA", K::Case}}},
    });
}

// A traditional character can have several simplified readings, and it matches when one of them
// fits: 鍊 meets both 炼 and 链. The relation must not be chained through such a character, or 代炼
// would match 代链, two different words. At least one side has to be a traditional form, as in 生髮
// against 生發, which share the reading 发.
TEST(Variants, Traditional) {
    run({
        {"Hong Kong label",
         {u"无副作用"},
         u"本品無副作用。",
         {{u"無副作用", u"无副作用", K::Traditional}}},
        {"national", {u"国家级"}, u"國家級", {{u"國家級", u"国家级", K::Traditional}}},
        {"hair: 髮 and 發 are both 发", {u"生发"}, u"生髮", {{u"生髮", u"生发", K::Traditional}}},
        {"a phrase the first reading would miss",
         {u"计划"},
         u"計畫",
         {{u"計畫", u"计划", K::Traditional}}},
        {"single character", {u"国"}, u"國", {{u"國", u"国", K::Traditional}}},
        {"simplified text is the word itself", {u"国家级"}, u"国家级", {}},
        // 鍊 reads 炼 or 链: a traditional form meets each of its readings, but
        // the two simplified words stay apart.
        {"two simplified words under one traditional form", {u"代炼"}, u"代链", {}},
        {"the other way round", {u"代链"}, u"代炼", {}},
        {"坂 and 阪", {u"坂卷"}, u"阪卷", {}},
        {"the traditional form meets one reading",
         {u"代炼"},
         u"代鍊",
         {{u"代鍊", u"代炼", K::Traditional}}},
        {"and the other", {u"代链"}, u"代鍊", {{u"代鍊", u"代链", K::Traditional}}},
        {"發 in 头发", {u"头发"}, u"頭發", {{u"頭發", u"头发", K::Traditional}}},
        {"發 in 发展", {u"发展"}, u"發展", {{u"發展", u"发展", K::Traditional}}},
        {"two traditional forms of one reading",
         {u"生髮"},
         u"生發",
         {{u"生發", u"生髮", K::Traditional}}},
    });
}

// Radicals and compatibility ideographs look like ordinary characters but have code points of
// their own. The folds can follow one another: U+2ED1 stands for 長, which then reads 长, and both
// steps are recorded as kinds.
TEST(Variants, Radical) {
    run({
        {"Kangxi radical", {u"一"}, u"第\u2F00", {{u"\u2F00", u"一", K::Radical}}},
        {"Kangxi radical in a word",
         {u"白金"},
         u"\u2F69\u2FA6",
         {{u"\u2F69\u2FA6", u"白金", K::Radical}}},
        {"radicals supplement", {u"母"}, u"\u2E9F", {{u"\u2E9F", u"母", K::Radical}}},
        {"compatibility ideograph", {u"\u8218"}, u"\uFA6D", {{u"\uFA6D", u"\u8218", K::Radical}}},
        {"astral compatibility ideograph",
         {u"\U0002A600"},
         u"\U0002FA1D",
         {{u"\U0002FA1D", u"\U0002A600", K::Radical}}},
        {"radical that stands for a traditional character",
         {u"长"},
         u"\u2ED1",
         {{u"\u2ED1", u"长", VariantKinds{K::Radical, K::Traditional}}}},
    });
}

// A gap may hold one mark, with spaces around it if need be, and it must lie between Chinese
// characters: 最-佳 matches, 最--佳 and A-1 do not. Combining marks are exempt from the limit of one,
// as the row with two U+0332 shows. Commas, colons, 。, brackets and the ellipsis separate text and
// are not skipped, so the end of one phrase and the start of the next form no word.
TEST(Variants, Mark) {
    run({
        {"hyphen", {u"最佳"}, u"最-佳", {{u"最-佳", u"最佳", K::Mark}}},
        {"middle dot", {u"美白"}, u"美·白", {{u"美·白", u"美白", K::Mark}}},
        // A form that is itself a word of the list is its hit, no variant: on
        // 妈的 the hit of 妈的 alone; on 媽的 the hit of 媽的 alone.
        {"a form that is a listed word", {u"妈的", u"媽的"}, u"妈的，媽的", {}},
        {"a form listed, another not",
         {u"无副作用", u"無副作用"},
         u"無副作用，无副作用，無副作用",
         {}},
        // Chinese text ends sentences with 。: between two Chinese characters a
        // half-width full stop is a mark.
        {"half-width full stop",
         {u"修复", u"纯天然"},
         u"修.复，纯.天然，3.5",
         {{u"修.复", u"修复", K::Mark}, {u"纯.天然", u"纯天然", K::Mark}}},
        {"full-width full stop", {u"首选"}, u"首．选", {{u"首．选", u"首选", K::Mark}}},
        // Combining marks on a Chinese character hide nothing.
        {"combining marks",
         {u"最佳"},
         u"最\u0301佳，最\u20DD佳，最\u0332\u0332佳，最\u3099佳，最\u0E31佳",
         {{u"最\u0301佳", u"最佳", K::Mark},
          {u"最\u20DD佳", u"最佳", K::Mark},
          {u"最\u0332\u0332佳", u"最佳", K::Mark},
          {u"最\u3099佳", u"最佳", K::Mark},
          {u"最\u0E31佳", u"最佳", K::Mark}}},
        {"asterisk", {u"抗敏"}, u"抗*敏", {{u"抗*敏", u"抗敏", K::Mark}}},
        {"slash", {u"即刻"}, u"即/刻", {{u"即/刻", u"即刻", K::Mark}}},
        {"full-width hyphen and star",
         {u"最佳"},
         u"最－佳最★佳",
         {{u"最－佳", u"最佳", K::Mark}, {u"最★佳", u"最佳", K::Mark}}},
        {"a mark and spaces",
         {u"最佳"},
         u"最 - 佳",
         {{u"最 - 佳", u"最佳", VariantKinds{K::Space, K::Mark}}}},
        {"two marks", {u"最佳"}, u"最--佳", {}},
        {"two marks with a space", {u"最佳"}, u"最- -佳", {}},
        {"between letters", {u"A1"}, u"A-1", {}},
        {"sentence punctuation between two words", {u"白祛"}, u"美白，祛斑", {}},
        {"half-width comma", {u"白祛"}, u"美白,祛斑", {}},
        {"enumeration comma", {u"白祛"}, u"美白、祛斑", {}},
        {"colon", {u"称美"}, u"名称：美白霜", {}},
        {"full stop", {u"白祛"}, u"美白。祛斑", {}},
        {"brackets and quotes", {u"白祛"}, u"美白（祛斑）“白”祛", {}},
        {"ellipsis", {u"白祛"}, u"美白…祛斑", {}},
        {"a mark in the list", {u"美·白"}, u"美白", {{u"美白", u"美·白", K::Mark}}},
    });
}

// Text that bidirectional controls show in another order than it is written in
// is read as it is shown; each word it shows is a variant over the characters
// it is shown from.
TEST(Variants, Bidi) {
    // The words nest, so one reversed passage gives several variants: 一第量销 is shown as 销量第一 and
    // also contains 第一. With 全网 in front, the longest form starts before the override and so
    // includes U+202E, but it ends before the closing U+202C. 最 is written as listed even inside
    // 佳最, so it is an exact hit and is not expected here.
    const std::vector<std::u16string> list{u"最", u"最佳", u"全网销量第一", u"销量第一", u"第一"};
    run({
        {"overrides reverse two claims",
         list,
         u"本品\u202E佳最\u202C选择，全网\u202E一第量销\u202C",
         {{u"佳最", u"最佳", K::Bidi},
          {u"全网\u202E一第量销", u"全网销量第一", K::Bidi},
          {u"一第量销", u"销量第一", K::Bidi},
          {u"一第", u"第一", K::Bidi}}},
        {"an override inside an isolate",
         list,
         u"\u2067\u202E佳最\u202C\u2069",
         {{u"佳最", u"最佳", K::Bidi}}},
        // Chinese characters are strong left-to-right: a right-to-left isolate
        // or embedding alone keeps them in their order.
        {"an isolate alone", {u"佳最"}, u"\u2067最佳\u2069", {}},
        {"an embedding of Latin letters",
         {u"SPF"},
         u"防晒\u202EFPS\u202C值",
         {{u"FPS", u"SPF", K::Bidi}}},
        {"with another kind",
         {u"无副作用"},
         u"\u202E用作副無\u202C",
         {{u"用作副無", u"无副作用", VariantKinds{K::Bidi, K::Traditional}}}},
        {"a control that changes no order is an invisible character",
         {u"最佳"},
         u"最\u202D佳",
         {{u"最\u202D佳", u"最佳", K::Invisible}}},
        {"a directional mark between Chinese characters",
         {u"最佳"},
         u"最\u200F佳",
         {{u"最\u200F佳", u"最佳", K::Invisible}}},
        {"the line after an override is read as written",
         list,
         u"\u202E佳最\n最佳",
         {{u"佳最", u"最佳", K::Bidi}}},
        {"an override reverses what was written the right way", {u"最佳"}, u"\u202E最佳\u202C", {}},
        {"no controls, no reordering", {u"佳最"}, u"最佳", {}},
    });
    // Without Bidi the text is read as written, so 佳最 is no longer taken for 最佳.
    EXPECT_EQ(variantsOf(list, u"本品\u202E佳最\u202C", VariantKinds::all().without(K::Bidi)),
              std::vector<Expected>{});
}

// A word of one character has no gap inside it, so white space or invisible characters beside it
// make no variant; only another form of the character itself does.
TEST(Variants, SingleCharacterWordsOnlyChangeTheCharacter) {
    run({
        {"exact", {u"最"}, u"最佳", {}},
        {"dropped characters around it", {u"最"}, u"\u200B最 \n", {}},
        {"full width", {u"A"}, u"Ａ", {{u"Ａ", u"A", K::Width}}},
        {"case", {u"a"}, u"A", {{u"A", u"a", K::Case}}},
        {"traditional", {u"发"}, u"髮", {{u"髮", u"发", K::Traditional}}},
        {"radical", {u"白"}, u"\u2F69", {{u"\u2F69", u"白", K::Radical}}},
    });
}

// Kinds are collected over the whole form, from changed and dropped characters alike: in the
// second row the full-width letters add Width and the U+200B between them adds Invisible. The
// order in which they occur does not matter, because they form a set.
TEST(Variants, Combinations) {
    run({
        {"a traditional word broken by a line",
         {u"无副作用"},
         u"無副\n作用",
         {{u"無副\n作用", u"无副作用", VariantKinds{K::Space, K::Traditional}}}},
        {"full width and an invisible character",
         {u"SPF50"},
         u"ＳＰＦ\u200B５０",
         {{u"ＳＰＦ\u200B５０", u"SPF50", VariantKinds{K::Invisible, K::Width}}}},
        {"radical and a mark",
         {u"一流"},
         u"\u2F00-流",
         {{u"\u2F00-流", u"一流", VariantKinds{K::Radical, K::Mark}}}},
        {"a line break and a Kangxi radical as a PDF viewer copies them",
         {u"一次性"},
         u"\u2F00次\r\n性",
         {{u"\u2F00次\r\n性", u"一次性", VariantKinds{K::Space, K::Radical}}}},
    });
}

TEST(Variants, KindsSwitchedOff) {
    const std::vector<std::u16string> words{u"最佳", u"SPF50", u"无副作用"};
    const std::u16string text = u"最\n佳 ＳＰＦ５０ 無副作用 最-佳";
    // The braces pass an empty set of kinds, not the default argument, which would be all of them.
    // No kinds means no variants.
    EXPECT_EQ(variantsOf(words, text, {}), std::vector<Expected>{});
    EXPECT_EQ(variantsOf(words, text, K::Space),
              (std::vector<Expected>{{u"最\n佳", u"最佳", K::Space}}));
    EXPECT_EQ(
        variantsOf(words, text, VariantKinds{K::Width, K::Mark}),
        (std::vector<Expected>{{u"ＳＰＦ５０", u"SPF50", K::Width}, {u"最-佳", u"最佳", K::Mark}}));
    // A combination needs all its kinds.
    EXPECT_EQ(variantsOf({u"无副作用"}, u"無副\n作用", K::Traditional), std::vector<Expected>{});
}

TEST(Variants, OrdinaryLabelTextHasNone) {
    // Real label wording with words of a real list that it does not contain.
    const std::vector<std::u16string> words{u"最佳", u"第一",     u"国家级", u"美白", u"祛斑",
                                            u"特效", u"无副作用", u"抗敏",   u"即刻", u"白祛",
                                            u"品美", u"斑保",     u"称美",   u"量5",  u"PA",
                                            u"SPF",  u"纯天然",   u"100%",   u"级"};
    // Several words of the list would appear if separators were skipped: 白祛 in 美白，祛斑, 斑保 in 祛斑。保湿,
    // 称美 in 名称：美白 and 量5 in 净含量：50ml. PA would appear in Panthenol without the boundary rule for
    // Latin words. Whoever loosens either rule should see this test fail.
    const std::u16string label =
        u"产品名称：美白淡斑精华液\n"
        u"净含量：50ml\n"
        u"功效：美白，祛斑。保湿、滋润\n"
        u"适用人群：一般人群（孕妇、哺乳期妇女慎用）\n"
        u"全成分：水、甘油、丁二醇、烟酰胺（3%）、透明质酸钠、生育酚（维生素E）、"
        u"Panthenol、Sodium Hyaluronate\n"
        u"使用方法：洁面后，取适量涂抹于面部……\n"
        u"\n"
        u"注意事项：1.避免接触眼睛；2.如有不适请停用。\n"
        u"生产日期/批号：见瓶身    保质期：3年\n"
        u"SPF30 PA+++ / spring garden\n";
    // The exact check finds the words the label has; no variant beside them.
    EXPECT_EQ(variantsOf(words, label), std::vector<Expected>{});
}

TEST(Variants, OffsetsMapToTheOriginal) {
    // Astral characters and CR LF before and inside the variant.
    const std::u16string text = u"\U00020000\r\n𠀁最\r\n\U0002FA1D佳";
    // The listed word holds a surrogate pair too, the character that U+2FA1D folds to.
    const VariantFinder finder({u"最\U0002A600佳"}, VariantKinds::all());
    const std::vector<Variant> found = finder.find(text);
    ASSERT_EQ(found.size(), 1u);
    // Offsets are UTF-16 units: two for U+20000, two for CR LF and two for 𠀁 put 最 at 6. The form
    // is 最, CR, LF, the two units of U+2FA1D and 佳, hence also 6 long.
    EXPECT_EQ(found[0].start, 6u);
    EXPECT_EQ(found[0].length, 6u);
    EXPECT_EQ(found[0].kinds, (VariantKinds{K::Space, K::Radical}));

    // The source has a at 0, CR LF at 1 and 2, the surrogate pair at 3 and 4, and Ｂ at 5.
    const FoldedText folded = foldText(u"a\r\n\U00020000Ｂ", VariantKinds::all());
    EXPECT_EQ(folded.text, u"a\U00020000b");
    // One entry per folded unit. Both halves of the pair carry the bounds of the whole character,
    // 3 to 5 with the end exclusive, so a span built from either half cannot cut the pair in the
    // original.
    EXPECT_EQ(folded.sourceStart, (std::vector<std::uint32_t>{0, 3, 3, 5}));
    EXPECT_EQ(folded.sourceEnd, (std::vector<std::uint32_t>{1, 5, 5, 6}));
    // The dropped CR LF leaves no unit in the folded text; its kind is kept with the unit that
    // follows it, which is how a match across the gap can report Space.
    EXPECT_EQ(folded.droppedBefore[1], VariantKinds(K::Space));
    // From the start of the first unit to the end of the last, so the dropped characters in
    // between are included.
    EXPECT_EQ(folded.original(0, 4), (Range{0, 6}));
    EXPECT_FALSE(folded.wholeCharacters(1, 1)); // half of a surrogate pair
}

// The variant search runs between two exact checks on the same engine and must leave the second
// with the same hits as the first.
TEST(Variants, ExactCheckUnchanged) {
    // 最佳 is listed twice, as entries 0 and 3, and 佳 lies inside it, so the counts show that
    // entries are treated separately.
    const std::vector<list::Word> words{
        {u"最佳", "1"}, {u"佳", "2"}, {u"美白", "3"}, {u"最佳", "4"}};
    const std::u16string text = u"最佳\n最\n佳，美\u200B白美白";
    CheckEngine engine;
    // Copied into a vector of its own, since the MatchResult is a temporary that ends with this
    // statement.
    const std::vector<Hit> before = engine.check(words, text).hits();
    const std::vector<Variant> variants = engine.variants(words, text, VariantKinds::all());
    const MatchResult after = engine.check(words, text);
    EXPECT_EQ(after.hits(), before);
    // One hit for each entry of 最佳, two for 佳 (at 1 and 5) and one for 美白 at 10.
    EXPECT_EQ(after.hitCount(), 5);
    // Every entry of a word listed twice has its variant, like its hits.
    ASSERT_EQ(variants.size(), 3u);
    // The fields are word index, start, length and kinds. Results go by position in the text, not
    // by list order: entry 3 at offset 3 comes before entry 2 at offset 7.
    EXPECT_EQ(variants[0], (Variant{0, 3, 3, K::Space}));
    EXPECT_EQ(variants[1], (Variant{3, 3, 3, K::Space}));
    EXPECT_EQ(variants[2], (Variant{2, 7, 3, K::Invisible}));
    // An empty set of kinds yields nothing, here through the engine as well.
    EXPECT_TRUE(engine.variants(words, text, {}).empty());
}

TEST(Variants, ParsesTheKindsSetting) {
    // Names are read without regard to case, and blanks around them are ignored.
    EXPECT_EQ(parseVariantKinds("all"), VariantKinds::all());
    EXPECT_EQ(parseVariantKinds(" ALL "), VariantKinds::all());
    EXPECT_EQ(parseVariantKinds("none"), VariantKinds());
    EXPECT_EQ(parseVariantKinds("space, Width,case"), (VariantKinds{K::Space, K::Width, K::Case}));
    // Names every kind once, so a kind added to all() makes this fail until it is named here.
    EXPECT_EQ(parseVariantKinds("space,invisible,width,case,traditional,radical,mark,bidi"),
              VariantKinds::all());
    // One bad name refuses the whole value. An empty name counts as bad, which covers both the
    // double comma and the empty string, and all cannot be combined with other names.
    for (const char* bad : {"spaces", "space,,case", "", "all,space", "空白"}) {
        try {
            parseVariantKinds(bad);
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& e) {
            // The message has to list the accepted values, so that a user can correct the setting
            // from it.
            EXPECT_NE(std::string(e.what()).find("可用 all、none"), std::string::npos) << bad;
        }
    }
}

TEST(Variants, ReadsTheKindsFromTheSettingsFile) {
    // The process id keeps test processes that run at the same time out of each other's directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("quillora-variants-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto write = [&](const std::string& text) {
        // The stream is a temporary: it is flushed and closed at the end of the statement, before
        // the setting is read. Binary mode keeps the byte order mark and the CR LF of the rows as
        // they are.
        std::ofstream(dir / list::settingsFileName, std::ios::binary) << text;
    };
    // All kinds apply when the file, the section or the value is absent. An empty value counts as
    // absent too, although parseVariantKinds refuses an empty string. The key is read in [check]
    // only, and of two entries the later one wins.
    struct SettingCase {
        const char* file; // nullptr: no file
        VariantKinds kinds;
    } cases[] = {
        {nullptr, VariantKinds::all()},
        {"[database]\nDatabasePassword=x\n", VariantKinds::all()},
        {"[check]\nVariants=none\n", {}},
        {"\xEF\xBB\xBF[check]\r\nVariants = space,mark\r\n", VariantKinds{K::Space, K::Mark}},
        {"[check]\nVariants=\n", VariantKinds::all()},
        {"[database]\nVariants=none\n", VariantKinds::all()},
        {"[check]\nVariants=none\nVariants=case\n", K::Case},
    };
    for (const SettingCase& c : cases) {
        // Needed for the row without a file, which would otherwise read what an earlier row or run
        // had left; removing a file that does not exist is no error.
        std::filesystem::remove(dir / list::settingsFileName);
        if (c.file)
            write(c.file);
        EXPECT_EQ(variantSetting(dir.string()), c.kinds) << (c.file ? c.file : "no file");
    }
    // Unlike an absent value, a wrong one is an error and does not fall back to all kinds, even
    // though space beside it is valid.
    write("[check]\nVariants=space,bold\n");
    try {
        variantSetting(dir.string());
        ADD_FAILURE();
    } catch (const jet::Error& e) {
        EXPECT_EQ(e.code(), jet::ErrorCode::InvalidData);
        // The message names the value at fault and the file it stands in.
        EXPECT_NE(std::string(e.what()).find("“bold”"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("quillora.ini"), std::string::npos) << e.what();
    }
    std::filesystem::remove_all(dir);
}

// What 设置 writes reads back as the same kinds, and the rest of the file stays.
TEST(Variants, StoredKindsReadBack) {
    // Both directory tests may run in one process and so share its id; the different prefix keeps
    // them apart.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("quillora-variants-store-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / list::settingsFileName, std::ios::binary)
        << "; keep\n[database]\nDatabasePassword=x\n[check]\nVariants=none\n";
    for (const VariantKinds kinds :
         {VariantKinds::all(), VariantKinds(), VariantKinds{K::Width, K::Traditional}}) {
        // The empty set needs a written form of its own, since an empty value would read back as
        // all kinds.
        storeVariantSetting(dir.string(), kinds);
        EXPECT_EQ(variantSetting(dir.string()), kinds) << variantSettingValue(kinds);
    }
    // Written without blanks, in the spelling that parseVariantKinds accepts.
    EXPECT_EQ(variantSettingValue(VariantKinds{K::Width, K::Traditional}), "width,traditional");
    std::ifstream in(dir / list::settingsFileName, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // After three stores there is still one Variants line, in its old place: each store replaces
    // the value and adds no second entry, and the comment and the other section are untouched.
    EXPECT_EQ(text,
              "; keep\n[database]\nDatabasePassword=x\n[check]\nVariants=width,traditional\n");
    std::filesystem::remove_all(dir);
}

TEST(Variants, ShowsKindsAndFormsToTheReviewer) {
    EXPECT_EQ(variantKindNames(VariantKinds::all()),
              "空白、不可见字符、全角/半角、大小写、繁体、部首、标点间隔、双向控制字符");
    // The names come in a fixed order, not in the order the set was given: Traditional is passed
    // first here and named last.
    EXPECT_EQ(variantKindNames(VariantKinds{K::Traditional, K::Space}), "空白、繁体");
    EXPECT_EQ(visibleForm(u"美\u200B白"), "美[零宽空格]白");
    EXPECT_EQ(visibleForm(u"最\n佳"), "最[换行]佳");
    // CR LF shows as one line break, just as it counts as one in the search.
    EXPECT_EQ(visibleForm(u"最\r\n佳"), "最[换行]佳");
    EXPECT_EQ(visibleForm(u"最\u2029佳\u3000好"), "最[换行]佳[全角空格]好");
    EXPECT_EQ(visibleForm(u"a\u00AD\u2060\uFE0F\u200Eb \t"),
              "a[软连字符][词连接符][异体选择符][方向控制符]b[空格][制表符]");
    // Visible characters pass through unfolded, given here as the UTF-8 bytes of U+2FA1D: the
    // reviewer must see what the text really has, not the word it was matched with.
    EXPECT_EQ(visibleForm(u"\U0002FA1D最-佳ＳＰＦ"), "\xF0\xAF\xA8\x9D最-佳ＳＰＦ");
    // What has no name of its own is named by what it is, with its code: every
    // default-ignorable code point (Mongolian vowel separator, a shorthand format
    // control, a musical format character, a Hangul filler, a tag), control
    // characters.
    EXPECT_EQ(visibleForm(u"美\u180E白"), "美[不可见字符 U+180E]白");
    // A character outside the basic plane is shown as one code with five digits, not as its two
    // surrogates.
    EXPECT_EQ(visibleForm(u"美\U0001BCA0白"), "美[不可见字符 U+1BCA0]白");
    EXPECT_EQ(visibleForm(u"美\U0001D173白"), "美[不可见字符 U+1D173]白");
    EXPECT_EQ(visibleForm(u"美\u3164\U000E0041白"), "美[不可见字符 U+3164][不可见字符 U+E0041]白");
    EXPECT_EQ(visibleForm(u"美\u2061\u034F白"), "美[不可见字符 U+2061][不可见字符 U+034F]白");
    // Escape, delete and a control above ASCII all count as control characters; short codes are
    // padded to four digits.
    EXPECT_EQ(visibleForm(u"美\x1B\x7F\u0080白"),
              "美[控制字符 U+001B][控制字符 U+007F][控制字符 U+0080]白");
}

TEST(Ideographs, FoldsOnlyTheRadicalAndCompatibilityBlocks) {
    EXPECT_EQ(foldIdeograph(U'\u2F69'), U'白');
    EXPECT_EQ(foldIdeograph(U'\u2E9F'), U'母');
    EXPECT_EQ(foldIdeograph(U'\u2FD5'), U'龠'); // the last Kangxi radical
    EXPECT_EQ(foldIdeograph(U'\uFA6D'), U'\u8218');
    EXPECT_EQ(foldIdeograph(U'\U0002FA1D'), U'\U0002A600'); // the last compatibility ideograph
    // Full-width, circled and half-width characters and unit signs belong to the Width kind;
    // folding them here as well would report them as Radical. U+2FE0 lies just behind the block of
    // Kangxi radicals and guards its upper bound.
    for (const char32_t kept : {U'白', U'Ａ', U'１', U'ｶ', U'①', U'㎎', U'a', U'\u2FE0'})
        EXPECT_EQ(foldIdeograph(kept), kept) << static_cast<unsigned>(kept);
}

} // namespace
} // namespace quillora::check
