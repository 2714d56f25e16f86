#include "sys/decoding.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace quillora::sys::test {
namespace {

// Short labels in UTF-8 in scripts other than Chinese: a few bytes, which other
// encodings could read as well (two or three GBK characters), yet letters of
// one script in UTF-8 are UTF-8.
TEST(Decoding, ShortUtf8LabelsInOtherScriptsAreUtf8) {
    const char* labels[] = {
        "é",     "Crème", "Noël", "Öl",    "ñ",          "Água",        "Łódź",     "ß",
        "Ω",     "Ζωή",   "μέλι", "κρέμα", "ника",       "крем",        "мёд",      "Ї",
        "최고",  "미백",  "크림", "한",    "ナチュラル", "ひかり",      "クリーム", "שמן",
        "קרם",   "زيت",   "كريم", "ครีม",   "น้ำมัน",       "क्रीम",        "तेल",       "Կրեմ",
        "კრემი", "ክሬም",   "ஒளி",  "ক্রিম",  "Soin Crème", "Ñandú 50 ml", "Éclat\n",  "çà",
    };
    static_assert(std::size(labels) == 40);
    for (const char* label : labels) {
        SCOPED_TRACE(label);
        const DecodedLabel d = decodeLabel(label);
        EXPECT_EQ(d.encoding.name, "UTF-8");
        EXPECT_EQ(d.utf8, label);
        EXPECT_FALSE(d.encoding.uncertain);
    }
}

// UTF-8 that leaves no doubt is taken without weighing every reading in full;
// whatever the text, the result is the one weighing every reading gives: the
// same encoding, text, doubt and other readings. The texts mix what moves the
// weighing: frequent and rare Chinese characters, ASCII words and digits,
// accented, Greek and Cyrillic letters, combining marks, punctuation, symbols,
// Korean, line breaks; from one character to a few hundred.
TEST(Decoding, NoDoubtShortcutDecidesAsWeighingEveryReading) {
    const std::vector<std::string> pieces = {
        "美",    "白",     "祛", "斑", "的", "霜", "龘",     "鱻",   "㐀", "𠀀",  "，", "。", "（",
        "）",    "a",      "B",  "z",  "7",  " ",  "\n",     "\r\n", "\t", "SPF", "ml", "%",  "é",
        "Crème", "ß",      "Ω",  "ζ",  "н",  "Ё",  "\u0301", "★",    "℃",  "①",   "ｍ", "최", "ナ",
        "©",     "\u00A0", "×",  "—",  "…",  "·",  "ë",      "ő",    "ø",  "ą"};
    std::mt19937 random(29);
    std::size_t shortcutTaken = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::size_t length = 1 + random() % (round % 10 == 0 ? 300 : 12);
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
            text += pieces[random() % pieces.size()];
        SCOPED_TRACE(text);
        const DecodedLabel quick = decodeLabel(text);
        const DecodedLabel full = detail::decodeWeighingEveryReading(text);
        ASSERT_EQ(quick.encoding.name, full.encoding.name);
        ASSERT_EQ(quick.utf8, full.utf8);
        ASSERT_EQ(quick.encoding.uncertain, full.encoding.uncertain);
        ASSERT_EQ(quick.encoding.others.size(), full.encoding.others.size());
        for (std::size_t k = 0; k < quick.encoding.others.size(); ++k) {
            EXPECT_EQ(quick.encoding.others[k].encoding, full.encoding.others[k].encoding);
            EXPECT_EQ(quick.encoding.others[k].utf8, full.encoding.others[k].utf8);
            EXPECT_EQ(quick.encoding.others[k].close, full.encoding.others[k].close);
        }
        shortcutTaken += full.encoding.name == "UTF-8" && full.encoding.others.empty();
    }
    // Both kinds of text came up: those that leave no doubt and those that do.
    EXPECT_GT(shortcutTaken, 300u);
    EXPECT_LT(shortcutTaken, 2700u);
}

// Letters of two scripts run together, or a character that is no letter, are
// weighed as before: GBK's 唯一 is valid UTF-8 as Ψһ, and stays GBK; the other
// readings are kept with their text, so that a caller can look for words in them.
TEST(Decoding, MixedScriptsAreWeighedAndOtherReadingsKeepTheirText) {
    const DecodedLabel gbk = decodeLabel("\xCE\xA8\xD2\xBB");
    EXPECT_EQ(gbk.encoding.name, "GB18030");
    EXPECT_EQ(gbk.utf8, "唯一");
    bool utf8Listed = false;
    for (const OtherReading& o : gbk.encoding.others)
        if (o.encoding == "UTF-8") {
            utf8Listed = true;
            EXPECT_EQ(o.utf8, "\xCE\xA8\xD2\xBB");
        }
    EXPECT_TRUE(utf8Listed);
    const DecodedLabel e = decodeLabel("\xC3\xA9");
    ASSERT_FALSE(e.encoding.others.empty());
    EXPECT_EQ(e.encoding.others.front().encoding, "GB18030");
    EXPECT_EQ(e.encoding.others.front().utf8, "茅");
}

} // namespace
} // namespace quillora::sys::test
