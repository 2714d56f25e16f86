// Disputed readings of recognised artwork: a list word that another reading of
// a line holds where the taken reading holds something else becomes a variant
// of kind Ocr over the taken characters; agreeing readings, a word the taken
// text holds too and a word that is in no reading give none.

#include "check/disputed.h"
#include "check/variants.h"
#include "sys/utf8.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillora::check {
namespace {

// A variant as the cases spell it: the taken characters it covers and the word.
struct Expected {
    std::u16string form;
    std::u16string word;
    friend bool operator==(const Expected&, const Expected&) = default;
};

std::ostream& operator<<(std::ostream& os, const Expected& e) {
    return os << "{" << sys::utf8::fromUtf16(e.form) << " -> " << sys::utf8::fromUtf16(e.word)
              << "}";
}

TEST(DisputedReadings, ListWordsOfOtherReadingsOverTheTakenCharacters) {
    const std::vector<std::u16string> words = {u"祛痘", u"痤疮", u"永久",
                                               u"美白", u"100%", u"100%安全"};
    const Matcher matcher(words);
    const struct {
        const char* name;
        std::u16string text;
        std::vector<DisputedLine> lines;
        std::vector<Expected> expected;
    } cases[] = {
        {"one character misread",
         u"本品祛瘟淡斑",
         {{u"本品祛瘟淡斑", {u"本品祛痘淡斑"}}},
         {{u"祛瘟", u"祛痘"}}},
        {"a character dropped by the taken reading",
         u"有效改善痤，温和",
         {{u"有效改善痤，温和", {u"有效改善痤疮，温和"}}},
         {{u"痤", u"痤疮"}}},
        {"a character added by the taken reading",
         u"永入久保湿",
         {{u"永入久保湿", {u"永久保湿"}}},
         {{u"永入久", u"永久"}}},
        {"the taken reading holds the word there too",
         u"美白祛瘟",
         {{u"美白祛瘟", {u"美白祛斑"}}},
         {}},
        {"readings agree", u"本品祛痘", {{u"本品祛痘", {}}}, {}},
        {"nested words, one misread occurrence of two",
         u"1 00%安全，100%",
         {{u"1 00%安全，100%", {u"100%安全，100%"}}},
         {{u"1 00%安全", u"100%安全"}, {u"1 00%", u"100%"}}},
        {"no list word in the other reading", u"本品祛瘟", {{u"本品祛瘟", {u"本品祛痕"}}}, {}},
        {"the line's place: after the line before, in the second page",
         u"本品祛瘟淡斑\n\n本品祛瘟淡斑",
         {{u"本品祛瘟淡斑", {}}, {u"本品祛瘟淡斑", {u"本品祛痘淡斑"}}},
         {{u"祛瘟", u"祛痘"}}},
        {"a line not in the text is passed over",
         u"本品祛瘟淡斑",
         {{u"别的行", {u"祛痘"}}, {u"本品祛瘟淡斑", {u"本品祛痘淡斑"}}},
         {{u"祛瘟", u"祛痘"}}},
        {"two other readings holding the same word give one variant",
         u"本品祛瘟",
         {{u"本品祛瘟", {u"本品祛痘", u"木品祛痘"}}},
         {{u"祛瘟", u"祛痘"}}},
        {"a word read where the taken line ends",
         u"改善",
         {{u"改善", {u"改善美白"}}},
         {{u"善", u"美白"}}},
    };
    for (const auto& c : cases) {
        std::vector<Expected> got;
        for (const Variant& v : disputedReadings(matcher, c.text, c.lines)) {
            EXPECT_EQ(v.kinds, VariantKinds(VariantKind::Ocr)) << c.name;
            got.push_back({c.text.substr(v.start, v.length), words[v.word]});
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// The kind is named for the reviewer, and is no setting: "all" leaves it out
// and "ocr" is no kind a setting can name.
TEST(DisputedReadings, KindIsNamedButNoSetting) {
    EXPECT_EQ(variantKindName(VariantKind::Ocr), "图像识别有歧义");
    EXPECT_EQ(variantKindNames(VariantKinds(VariantKind::Ocr)), "图像识别有歧义");
    EXPECT_FALSE(VariantKinds::all().has(VariantKind::Ocr));
    EXPECT_TRUE((VariantKinds(VariantKind::Ocr) | VariantKind::Space).has(VariantKind::Ocr));
    EXPECT_THROW(parseVariantKinds("ocr"), std::invalid_argument);
}

} // namespace
} // namespace quillora::check
