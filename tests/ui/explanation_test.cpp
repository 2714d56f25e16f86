/*
 * Passes hits on a small word list to explainHits() and compares the rich text it returns, tags
 * included, with the exact string expected. A hit names its word by index into the list.
 */
#include "ui/explanation.h"

#include <gtest/gtest.h>

namespace quillora::ui {
namespace {

using check::Hit;
using list::Word;

// The tool tip's text as a reviewer reads it: only the fields the list holds,
// the list's text never taken for markup.
TEST(ExplainHits, ShowsThePresentFieldsEscaped) {
    std::vector<Word> words(4);
    words[0] = {u"最佳", "3", "绝对化用语", "广告中不得使用“最佳”等绝对化用语", "理想"};
    // This text looks like tags and must come back as entities. With the other fields empty, even
    // the bracketed number is left out.
    words[1] = {u"<b>x</b>", "", "", "", ""};
    // The \r\n must become one line break, not two.
    words[2] = {u"祛斑", "12", "", "第一行\r\n第二行", ""};
    words[3] = {u"a&b", "-1", "其他", "", "改为 c&d"};
    const auto explain = [&](std::uint32_t w) {
        return explainHits(words, {Hit{w, 0, static_cast<std::uint32_t>(words[w].text.size())}})
            .toStdString();
    };
    EXPECT_EQ(explain(0), "<p style=\"margin:0 0 4px 0\"><b>最佳</b>（编号 3）<br>类别：绝对化用语"
                          "<br>说明：广告中不得使用“最佳”等绝对化用语<br>建议：理想</p>");
    EXPECT_EQ(explain(1), "<p style=\"margin:0 0 4px 0\"><b>&lt;b&gt;x&lt;/b&gt;</b></p>");
    EXPECT_EQ(explain(2),
              "<p style=\"margin:0 0 4px 0\"><b>祛斑</b>（编号 12）<br>说明：第一行<br>第二行</p>");
    EXPECT_EQ(explain(3), "<p style=\"margin:0 0 4px 0\"><b>a&amp;b</b>（编号 -1）<br>类别：其他"
                          "<br>建议：改为 c&amp;d</p>");
    EXPECT_TRUE(explainHits(words, {}).isEmpty());
    // Two hits give two paragraphs in the order of the hits, with nothing between them.
    EXPECT_EQ(explainHits(words, {Hit{0, 0, 2}, Hit{1, 0, 8}}).toStdString(),
              explain(0) + explain(1));
}

} // namespace
} // namespace quillora::ui
