// What a file is by its first bytes, and the clean-up of extracted text:
// look-alike code points folded, lines joined, spaces between Chinese characters
// dropped, paragraph breaks kept.

#include "extract/cleanup.h"
#include "extract/extraction.h"

#include <gtest/gtest.h>
#include <string>

namespace quillora::extract::test {
namespace {

using namespace std::string_literals;

// The bytes are a std::string because many signatures contain zeros; a literal with zeros needs
// the s suffix, or it would end at the first of them.
struct SniffCase {
    const char* name;
    std::string bytes;
    FileKind kind;
};

TEST(Sniff, KindsByContent) {
    // BM and twelve zeros fill the 14-byte file header; 0x28 then gives the size of the next
    // header, 40, low byte first. The BM text case shows that the two letters alone are not
    // enough.
    const std::string bmpHeader = "BM"s + std::string(12, '\0') + "\x28\0\0\0"s;
    // A PDF header may stand behind other bytes, but not too far: it is found after 900 and no
    // longer after 1030. RIFF is a container for several formats, so the name at bytes 8 to 11
    // decides.
    const SniffCase cases[] = {
        {"pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", FileKind::Pdf},
        {"pdf after junk", std::string(900, 'x') + "%PDF-1.4", FileKind::Pdf},
        {"pdf header too late", std::string(1030, 'x') + "%PDF-1.4", FileKind::Other},
        {"png", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, FileKind::Image},
        {"jpeg", "\xFF\xD8\xFF\xE0\0\x10JFIF"s, FileKind::Image},
        {"tiff little-endian", "II*\0\x08\0\0\0"s, FileKind::Image},
        {"tiff big-endian", "MM\0*\0\0\0\x08"s, FileKind::Image},
        {"webp", "RIFF\x24\0\0\0WEBPVP8 "s, FileKind::Image},
        {"riff but not webp", "RIFF\x24\0\0\0WAVEfmt "s, FileKind::Other},
        {"gif", "GIF89a\x01\0\x01\0"s, FileKind::Image},
        {"bmp", bmpHeader, FileKind::Image},
        {"BM text", "BM is not a picture, just text", FileKind::Other},
        {"text", "产品名称：美白霜\n", FileKind::Other},
        {"empty", "", FileKind::Other},
        {"png cut in its signature", "\x89PN", FileKind::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sniff(c.bytes), c.kind) << c.name;
}

// The outer list holds paragraphs, the inner ones their lines. Lines are joined into one;
// paragraphs are parted by a single newline in the expected text.
struct TextCase {
    const char* name;
    std::vector<std::vector<std::string>> paragraphs;
    std::string expected;
};

TEST(Cleanup, PageText) {
    // Folding is limited to look-alike ideographs: full-width letters and digits stay, which a
    // general NFKC normalisation would turn into ASCII. What stands on both sides of a line end
    // decides the join: nothing is put beside Chinese, one space between Latin words, and a hyphen
    // at the end goes, so "emul-" and "sion" give "emulsion". A paragraph of blanks leaves no
    // empty line behind.
    const TextCase cases[] = {
        // U+2F69 KANGXI RADICAL WHITE, U+2EC4 CJK RADICAL WEST TWO, U+2F00 ONE.
        {"kangxi radicals", {{"美⽩祛斑⼀号"}}, "美白祛斑一号"},
        {"radicals supplement", {{"⻄瓜"}}, "西瓜"},
        // U+F900 (豈), U+F9DC (隆), U+2F800 (丽) → unified.
        {"compatibility ideographs", {{"\uF900\uF9DC\U0002F800"}}, "豈隆丽"},
        // A unified ideograph in the compatibility block (U+FA0E) has no other form.
        {"unified ideograph in the compatibility block", {{"\uFA0E"}}, "\uFA0E"},
        {"fullwidth kept", {{"ＳＰＦ５０＋，１２３"}}, "ＳＰＦ５０＋，１２３"},
        {"a word split at a line end", {{"本品能够美", "白肌肤"}}, "本品能够美白肌肤"},
        {"latin words joined with one space",
         {{"Aqua,  Glycerin", "Niacinamide"}},
         "Aqua, Glycerin Niacinamide"},
        {"hyphenated latin word", {{"emul-", "sion"}}, "emulsion"},
        {"chinese then latin across lines", {{"成分：", "Aqua"}}, "成分：Aqua"},
        {"spaces between chinese characters", {{"美 白  祛 斑"}}, "美白祛斑"},
        {"space between chinese and punctuation", {{"成分 ： 水 ，甘油 。"}}, "成分：水，甘油。"},
        {"space between chinese and latin kept", {{"含 VC 精华"}}, "含 VC 精华"},
        {"ascii punctuation beside chinese", {{"成分 : 水 , 甘油 ( 保湿 )"}}, "成分:水,甘油(保湿)"},
        {"ascii punctuation between latin words kept", {{"Aqua , Glycerin"}}, "Aqua , Glycerin"},
        {"ideographic space", {{"美\u3000白"}}, "美白"},
        {"ends trimmed", {{"  美白  ", "\t祛斑 "}}, "美白祛斑"},
        {"paragraph breaks kept",
         {{"产品名称：美白霜"}, {"净含量：", "50g"}},
         "产品名称：美白霜\n净含量：50g"},
        {"empty lines and paragraphs left out", {{"", "美白"}, {" "}, {"祛斑"}}, "美白\n祛斑"},
        {"invalid UTF-8 replaced", {{"美\xFF白"}}, "美\uFFFD白"},
        {"control characters become spaces", {{"Aqua\x01Glycerin"}}, "Aqua Glycerin"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cleanup::pageText(c.paragraphs), c.expected) << c.name;
}

// There is one entry in starts for each line, true where that line opens a paragraph; no lines
// give an empty list.
struct ParagraphCase {
    const char* name;
    std::vector<cleanup::LineBox> lines;
    std::vector<bool> starts;
};

TEST(Cleanup, ParagraphStarts) {
    // Lines 10 high, 14 apart, a column 200 wide starting at 20.
    auto line = [](double left, double top, double right) {
        // The order is left, top, right, bottom. With tops 14 apart and a height of 10, the usual
        // gap is 4.
        return cleanup::LineBox{left, top, right, top + 10};
    };
    // A short line affects the one after it, not itself: under "label lines" the second ends at
    // 120 of 220 and does not start a paragraph, but the third does. In "larger gap" the last line
    // begins 22 below the bottom of the one before, 60 against 38. An indent of 20 opens a
    // paragraph, while the return from 40 to 20 on the next line does not. A jump back up to top 0
    // marks the next column.
    const ParagraphCase cases[] = {
        {"one paragraph",
         {line(20, 0, 220), line(20, 14, 220), line(20, 28, 120)},
         {true, false, false}},
        {"larger gap",
         {line(20, 0, 220), line(20, 14, 220), line(20, 28, 220), line(20, 60, 220)},
         {true, false, false, true}},
        {"short line then another",
         {line(20, 0, 220), line(20, 14, 220), line(20, 28, 100), line(20, 42, 220)},
         {true, false, false, true}},
        {"indented first line",
         {line(20, 0, 220), line(20, 14, 150), line(40, 28, 220), line(20, 42, 220)},
         {true, false, true, false}},
        {"next column",
         {line(20, 0, 220), line(20, 14, 220), line(300, 0, 500), line(300, 14, 500)},
         {true, false, true, false}},
        {"label lines",
         {line(20, 0, 220), line(20, 14, 120), line(20, 28, 90), line(20, 42, 220)},
         {true, false, true, true}},
        {"no lines", {}, {}},
    };
    // Comparing whole lists also checks that no line is missing an answer.
    for (const auto& c : cases)
        EXPECT_EQ(cleanup::paragraphStarts(c.lines), c.starts) << c.name;
}

} // namespace
} // namespace quillora::extract::test
