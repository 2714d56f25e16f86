#include "sys/decoding.h"

#include <gtest/gtest.h>
#include <string>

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
