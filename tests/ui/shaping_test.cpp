/*
 * Checks needsShaping() against sample texts, one per named case. It must return false for text
 * that can be drawn glyph by glyph and true as soon as one character, wherever it stands, rules
 * that out.
 */
#include "ui/shaping.h"

#include <gtest/gtest.h>
#include <ostream>

namespace quillora::ui {
namespace {

struct ShapingCase {
    const char* name;
    // In UTF-16, so the emoji U+1F600 arrives as two surrogate units, not one character.
    std::u16string text;
    bool needs;
};

// GoogleTest finds this by argument type and prints the name instead of the struct's bytes.
void PrintTo(const ShapingCase& c, std::ostream* os) {
    *os << c.name;
}

class NeedsShaping : public ::testing::TestWithParam<ShapingCase> {};

TEST_P(NeedsShaping, TellsTextDrawnGlyphByGlyphFromTextThatIsNot) {
    EXPECT_EQ(needsShaping(GetParam().text), GetParam().needs);
}

// Several cases pin the edges of a range: U+02FF and U+0370 give false, while U+036F just before
// the latter gives true. The same visible é differs by encoding: precomposed it needs no shaping,
// as e plus U+0301 it does.
INSTANTIATE_TEST_SUITE_P(
    Texts, NeedsShaping,
    ::testing::Values(
        ShapingCase{"empty", u"", false},
        ShapingCase{"label text",
                    u"本品含烟酰胺、透明质酸钠，适用于干性肌肤。Niacinamide 5% + HA, 30ml/瓶"
                    u"（净含量：30 mL）“美白”《化妆品》\u2029保质期：3年 ℃ ① ™ ® © × ± … ——",
                    false},
        ShapingCase{"precomposed Latin, Greek, Cyrillic, Vietnamese",
                    u"café straße Œuvre ĀĒĪ Ελληνικά Кириллица Tiếng Việt ệ ử", false},
        ShapingCase{"kana, Hangul syllables, full and half width",
                    u"ひらがな カタカナ 가나다 ｱｲｳﾞﾟ ＡＢＣ１２３ 【】「」﹏", false},
        ShapingCase{"tab, soft hyphen, line separator, no-break spaces",
                    u"a\tb\u00ADc\u2028d\u00A0e\u202Ff", false},
        ShapingCase{"frame markers and inline objects", u"\uFDD0a\uFFFC\uFDD1", false},
        ShapingCase{"last spacing modifier", u"a\u02FF", false},
        ShapingCase{"first Greek letter after the marks", u"\u0370", false},
        ShapingCase{"combining acute (decomposed é)", u"cafe\u0301", true},
        ShapingCase{"last combining diacritical mark", u"\u036F", true},
        ShapingCase{"Cyrillic combining titlo", u"\u0483", true},
        ShapingCase{"kana voiced sound mark, combining", u"か\u3099", true},
        ShapingCase{"ideographic tone mark", u"\u302A", true},
        ShapingCase{"Arabic", u"مرحبا", true}, ShapingCase{"Hebrew", u"שלום", true},
        ShapingCase{"Devanagari", u"हिन्दी", true}, ShapingCase{"Thai", u"ไทย", true},
        ShapingCase{"zero-width joiner", u"a\u200Db", true},
        ShapingCase{"right-to-left override", u"\u202Eabc", true},
        ShapingCase{"variation selector", u"\u2764\uFE0F", true},
        ShapingCase{"supplementary plane (emoji)", u"\U0001F600", true},
        ShapingCase{"private use", u"\uE000", true},
        ShapingCase{"one such character at the end of a long text",
                    std::u16string(10000, u'字') + u"\u0301", true}),
    [](const auto& info) {
        std::string name = info.param.name;
        // Replaces whatever GoogleTest would refuse in a name, so "tab, soft" becomes "tab__soft".
        // The cast matters because the bytes of é may be negative as char, which isalnum() does
        // not allow. Names must still differ after the replacement.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

} // namespace
} // namespace quillora::ui
