// Readings of one region of a recognised page that contradict each other.

#include "extract/readings.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillora::extract::test {
namespace {

OcrLine line(Box box, std::string text) {
    OcrLine l;
    l.box = box;
    l.text = std::move(text);
    return l;
}

// Each case: the lines as the layout gave them; the texts and other readings
// after. A piece read again inside its line is dropped; a different reading of
// the same place becomes the larger line's other reading; lines that merely
// touch, or share less than half the smaller one, are left as they are.
TEST(Readings, LinesReadTwiceAreOneLineWithItsOtherReadings) {
    struct Case {
        const char* name;
        std::vector<OcrLine> lines;
        std::vector<std::string> texts;
        std::vector<std::vector<std::string>> others;
    };
    const std::vector<Case> cases{
        {"a repeated piece",
         {line({0, 0, 800, 100}, "本品全网销量第一"), line({500, 10, 300, 90}, "量第一")},
         {"本品全网销量第一", ""},
         {{}, {}}},
        {"two readings of one place",
         {line({0, 200, 300, 100}, "祛瘟"), line({0, 0, 800, 100}, "本品全网销量第一"),
          line({10, 205, 280, 95}, "祛痘")},
         {"祛瘟", "本品全网销量第一", ""},
         {{"祛痘"}, {}, {}}},
        {"a piece read in another order",
         {line({0, 0, 800, 100}, "本品全网销量第一"), line({0, 0, 800, 100}, "第一本品全网销量")},
         {"本品全网销量第一", ""},
         {{"第一本品全网销量"}, {}}},
        {"lines beside each other",
         {line({0, 0, 400, 100}, "本品"), line({400, 0, 400, 100}, "最佳"),
          line({0, 80, 400, 100}, "第一")},
         {"本品", "最佳", "第一"},
         {{}, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        page.lines = c.lines;
        disputeOverlaps(page);
        ASSERT_EQ(page.lines.size(), c.texts.size());
        for (std::size_t i = 0; i < c.texts.size(); ++i) {
            EXPECT_EQ(page.lines[i].text, c.texts[i]) << i;
            EXPECT_EQ(page.lines[i].alternatives, c.others[i]) << i;
        }
    }
}

} // namespace
} // namespace quillora::extract::test
