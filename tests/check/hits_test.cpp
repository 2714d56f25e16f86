/*
 * Checks how HitIndex orders, looks up, moves and steps through the hits of a text. Most tests
 * scan a text with a Matcher, build the index from the result and compare its answers with strings
 * written by show(), with ranges, or with hits worked out independently. The small nested list and
 * text serve the hand-written cases, since they have nested, repeated and adjacent words at once.
 * The larger cases use random texts from fixed seeds, so a failure comes back on the next run.
 * Edits are given to the index as numbers only, so the tests keep the text in step themselves.
 */
#include "check/hits.h"
#include "check/matcher.h"
#include "reference.h"

#include <QString>
#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <tuple>

namespace quillora::check {
namespace {

// Hits named by their words: "最佳@1" (word, start); the length is the word's.
std::string show(const std::vector<std::u16string>& words, const std::vector<Hit>& hits) {
    // Writes word#index@start, as in "最佳#1@0 最#0@0". The index in the list tells apart two entries
    // with the same word, and since the length is not printed, it is checked against the word
    // here.
    std::ostringstream out;
    for (const Hit& h : hits) {
        EXPECT_EQ(h.length, words[h.word].size());
        // Nothing has been written before the first hit, so tellp() is 0 and no space is put in
        // front.
        out << (out.tellp() > 0 ? " " : "")
            << QString::fromStdU16String(words[h.word]).toStdString() << "#" << h.word << "@"
            << h.start;
    }
    return out.str();
}

// The matcher and its result are temporaries that end with this statement, so the index has to
// answer without them.
HitIndex indexOf(const std::vector<std::u16string>& words, const std::u16string& text) {
    return HitIndex(Matcher(words).scan(text));
}

// The list {最, 最佳, 佳, 效果, 最} over "最佳效果，最": 最 is listed twice.
const std::vector<std::u16string> nested = {u"最", u"最佳", u"佳", u"效果", u"最"};
// Six units: 最 at 0, 佳 at 1, 效 at 2, 果 at 3, the comma at 4 and 最 at 5.
const std::u16string nestedText = u"最佳效果，最";

TEST(HitIndex, HoldsEveryHitInTextOrderLongestFirst) {
    // Three hits start at 0: the longer 最佳 comes first although it is second in the list, then the
    // two entries for 最 by list index, 0 before 4.
    EXPECT_EQ(show(nested, indexOf(nested, nestedText).hits()),
              "最佳#1@0 最#0@0 最#4@0 佳#2@1 效果#3@2 最#0@5 最#4@5");
    EXPECT_TRUE(indexOf(nested, u"无").empty());
    EXPECT_TRUE(HitIndex().empty());
    // Hits handed over in any order are put in the same order and found alike.
    const HitIndex scanned = indexOf(nested, nestedText);
    // A reversed copy breaks all three levels of the order, so the constructor must sort the hits
    // and not rely on how they arrive.
    std::vector<Hit> reversed = scanned.hits();
    std::reverse(reversed.begin(), reversed.end());
    const HitIndex given(reversed);
    EXPECT_EQ(given.hits(), scanned.hits());
    for (std::uint32_t p = 0; p < nestedText.size(); ++p)
        EXPECT_EQ(given.covering(p), scanned.covering(p)) << p;
}

// Long texts with many hits are put in order another way than short ones; both
// give text order: start, the longer first, then list order. The starts reach
// past 65536 so that both halves of a start count.
TEST(HitIndex, ManyHitsInTextOrder) {
    std::mt19937 random(3);
    // The words nest and repeat, so many hits share a start and differ only in length or list
    // index. The letter c in the text is in no word and breaks up the runs.
    std::vector<std::u16string> words = {u"a", u"ab", u"b", u"a", u"bab", u"abab"};
    std::u16string text;
    for (int n = 0; n < 200'000; ++n)
        text.push_back(u'a' + static_cast<char16_t>(random() % 3));
    std::vector<Hit> expected = testing::referenceHits(words, text);
    // About 1.16 hits per unit are to be expected, some 230,000 in all; the check makes sure the
    // input really is a large one.
    ASSERT_GT(expected.size(), 100'000u);
    std::sort(expected.begin(), expected.end(), [](const Hit& a, const Hit& b) {
        // The lengths are swapped between the two tuples, which sorts them descending while start
        // and list index ascend.
        return std::tuple(a.start, b.length, a.word) < std::tuple(b.start, a.length, b.word);
    });
    EXPECT_TRUE(indexOf(words, text).hits() == expected);
}

TEST(HitIndex, CoveringGivesEveryWordOverACharacterLongestFirst) {
    const HitIndex index = indexOf(nested, nestedText);
    const std::vector<std::string> expected = {
        "最佳#1@0 最#0@0 最#4@0", // 最
        "最佳#1@0 佳#2@1",        // 佳
        "效果#3@2",               // 效
        "效果#3@2",               // 果
        "",                       // ，
        "最#0@5 最#4@5",          // 最
        "",                       // past the end
        "",
    };
    // The table has eight entries for six units, so positions 6 and 7 ask past the end and must
    // give nothing.
    for (std::uint32_t p = 0; p < expected.size(); ++p)
        EXPECT_EQ(show(nested, index.covering(p)), expected[p]) << "position " << p;
}

// Against the plain definition, on texts where hits of different lengths crowd.
TEST(HitIndex, CoveringAgreesWithEveryHitOverThePosition) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::u16string> words;
        for (int i = 0; i < 6; ++i) {
            std::u16string w;
            // Words of one to six letters from only a and b often contain, overlap or equal each
            // other.
            for (int n = 1 + static_cast<int>(random() % 6); n > 0; --n)
                w.push_back(u'a' + static_cast<char16_t>(random() % 2));
            words.push_back(w);
        }
        std::u16string text;
        // The length may be 0, in which case only position 0 of an empty text is asked for.
        for (int n = static_cast<int>(random() % 40); n > 0; --n)
            text.push_back(u'a' + static_cast<char16_t>(random() % 3));
        const HitIndex index = indexOf(words, text);
        const std::vector<Hit> all = testing::referenceHits(words, text);
        ASSERT_EQ(index.size(), all.size());
        for (std::uint32_t p = 0; p <= text.size(); ++p) {
            std::vector<Hit> expected;
            for (const Hit& h : all)
                if (h.start <= p && p < h.start + h.length)
                    expected.push_back(h);
            // The sort is stable, so hits of equal length over one position, such as "aa" at 0 and
            // at 1, keep the order referenceHits gave them, and covering() must give the same.
            std::stable_sort(expected.begin(), expected.end(),
                             [](const Hit& a, const Hit& b) { return a.length > b.length; });
            ASSERT_EQ(show(words, index.covering(p)), show(words, expected))
                << "round " << round << ", position " << p;
        }
    }
}

struct EditCase {
    const char* name;
    // At position, removed units are replaced by added ones; both counts are in UTF-16 units.
    std::uint32_t position, removed, added;
    std::string hits; // after the edit
};

// gtest finds this by argument-dependent lookup and prints the name; otherwise it would dump the
// bytes of the struct.
void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

class HitEdits : public ::testing::TestWithParam<EditCase> {};

// "甲最佳乙" with the list {最佳, 最}: 最佳 and 最 start at 1.
TEST_P(HitEdits, MoveOrDropTheHits) {
    const EditCase& c = GetParam();
    const std::vector<std::u16string> words = {u"最佳", u"最"};
    HitIndex index = indexOf(words, u"甲最佳乙");
    // A hit wholly before the edit stays, one at or after the end of the removed units moves by
    // added minus removed, and one the edit cuts into is dropped. Typing at 2 splits 最佳 at [1,3)
    // but leaves 最 at [1,2), which ends there.
    index.edit(c.position, c.removed, c.added);
    EXPECT_EQ(show(words, index.hits()), c.hits);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HitEdits,
    ::testing::Values(EditCase{"nothing changed", 0, 0, 0, "最佳#0@1 最#1@1"},
                      EditCase{"typed at the start", 0, 0, 1, "最佳#0@2 最#1@2"},
                      EditCase{"pasted at the hits' start", 1, 0, 3, "最佳#0@4 最#1@4"},
                      EditCase{"typed inside the long hit", 2, 0, 1, "最#1@1"},
                      EditCase{"typed at the end of the hits", 3, 0, 2, "最佳#0@1 最#1@1"},
                      EditCase{"typed at the end of the text", 4, 0, 1, "最佳#0@1 最#1@1"},
                      EditCase{"deleted before", 0, 1, 0, "最佳#0@0 最#1@0"},
                      EditCase{"deleted inside the long hit", 2, 1, 0, "最#1@1"},
                      EditCase{"replaced the first character", 1, 1, 1, ""},
                      EditCase{"deleted everything", 0, 4, 0, ""},
                      EditCase{"deleted after", 3, 1, 0, "最佳#0@1 最#1@1"},
                      EditCase{"replaced before with more", 0, 1, 3, "最佳#0@3 最#1@3"}),
    [](const ::testing::TestParamInfo<EditCase>& info) {
        // gtest allows only letters, digits and underscores in these names, so the spaces and the
        // apostrophe of "hits' start" have to go.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        std::replace(name.begin(), name.end(), '\'', '_');
        return name;
    });

// After any run of edits, every hit left still lies over its own word, in text
// order, and the hits that no edit touched are all left.
TEST(HitIndex, EditsKeepEveryHitOnItsWord) {
    std::mt19937 random(11);
    const std::vector<std::u16string> words = {u"ab", u"a", u"bab", u"c"};
    for (int round = 0; round < 100; ++round) {
        std::u16string text;
        for (int n = 30; n > 0; --n)
            text.push_back(u'a' + static_cast<char16_t>(random() % 3));
        HitIndex index = indexOf(words, text);
        // Each unit's identity: its index in the original text, or -1 once typed.
        std::vector<int> origin(text.size());
        // The identities let the test follow units through the edits without using the index's own
        // arithmetic.
        for (std::size_t i = 0; i < origin.size(); ++i)
            origin[i] = static_cast<int>(i);
        const std::vector<Hit> before = index.hits();
        for (int e = 0; e < 5; ++e) {
            // The position may equal the text's length, which is an edit at the very end.
            const auto position = static_cast<std::uint32_t>(random() % (text.size() + 1));
            const auto removed =
                static_cast<std::uint32_t>(random() % (text.size() - position + 1) % 4);
            const auto added = static_cast<std::uint32_t>(random() % 3);
            // No word contains x, so typed units cannot form a hit. The same three numbers go to
            // the text, the identities and the index, which keeps them aligned.
            text.replace(position, removed, std::u16string(added, u'x'));
            origin.erase(origin.begin() + position, origin.begin() + position + removed);
            origin.insert(origin.begin() + position, added, -1);
            index.edit(position, removed, added);
        }
        std::vector<Hit> expected; // hits whose units are all still there, side by side
        for (Hit h : before) {
            const auto at = std::find(origin.begin(), origin.end(), static_cast<int>(h.start));
            if (at == origin.end())
                continue;
            const auto start = static_cast<std::uint32_t>(at - origin.begin());
            // The bounds test comes first and the loop stops once whole is false, so origin is not
            // read past its end.
            bool whole = start + h.length <= origin.size();
            // The identities must run on without a gap: a hit on units 4 and 5 is lost when the
            // row has become 4, -1, 5.
            for (std::uint32_t i = 1; whole && i < h.length; ++i)
                whole = origin[start + i] == static_cast<int>(h.start + i);
            if (whole)
                expected.push_back(Hit{h.word, start, h.length});
        }
        // Edits do not reorder the surviving units, so expected is already in text order and needs
        // no sorting.
        EXPECT_EQ(show(words, index.hits()), show(words, expected)) << "round " << round;
        for (const Hit& h : index.hits())
            EXPECT_EQ(text.substr(h.start, h.length), words[h.word]);
    }
}

struct StopCase {
    const char* name;
    // Ranges are a start and a length, not a start and an end: {2, 2} is 效果 at [2,4). A length of
    // 0 is a caret.
    Range selection;
    std::optional<Range> next, previous;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class HitStops : public ::testing::TestWithParam<StopCase> {};

// The stops of "最佳效果，最" with the list {最, 最佳, 佳, 效果, 最}: 最佳 [0,2),
// 最 [0,1), 佳 [1,2), 效果 [2,4), 最 [5,6).
TEST_P(HitStops, VisitHitsInTextOrderAndWrap) {
    const StopCase& c = GetParam();
    const HitIndex index = indexOf(nested, nestedText);
    // From a selection that is a stop, the steps go to its neighbours in the order. From any
    // other, next takes the first stop starting at or after the selection's start and previous the
    // last one starting before it: {1, 3} gives {1, 1} and {0, 1}. Both wrap at the ends, and the
    // two entries for 最 make a single stop.
    EXPECT_EQ(index.next(c.selection), c.next);
    EXPECT_EQ(index.previous(c.selection), c.previous);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HitStops,
    ::testing::Values(StopCase{"caret at the start", {0, 0}, Range{0, 2}, Range{5, 1}},
                      StopCase{"caret inside the first hit", {1, 0}, Range{1, 1}, Range{0, 1}},
                      StopCase{"caret at the end", {6, 0}, Range{0, 2}, Range{5, 1}},
                      StopCase{"caret on the comma", {4, 0}, Range{5, 1}, Range{2, 2}},
                      StopCase{"on the longest hit", {0, 2}, Range{0, 1}, Range{5, 1}},
                      StopCase{"on the nested hit", {0, 1}, Range{1, 1}, Range{0, 2}},
                      StopCase{"on the last hit", {5, 1}, Range{0, 2}, Range{2, 2}},
                      StopCase{"selection that is no hit", {1, 3}, Range{1, 1}, Range{0, 1}}),
    [](const ::testing::TestParamInfo<StopCase>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// With nothing to wrap round to, both directions must give no range rather than the selection.
TEST(HitIndex, NoStopsWithoutHits) {
    const HitIndex index = indexOf({u"无"}, u"效果");
    EXPECT_EQ(index.next({0, 0}), std::nullopt);
    EXPECT_EQ(index.previous({1, 0}), std::nullopt);
}

// Wrapping from the only stop comes back to it, whichever way the step goes.
TEST(HitIndex, OneHitIsItsOwnNeighbour) {
    const HitIndex index = indexOf({u"最"}, u"效果最好");
    EXPECT_EQ(index.next({2, 1}), (Range{2, 1}));
    EXPECT_EQ(index.previous({2, 1}), (Range{2, 1}));
}

TEST(HitIndex, AtGivesTheHitsOfExactlyARange) {
    const HitIndex index = indexOf(nested, nestedText);
    EXPECT_EQ(show(nested, index.at({0, 1})), "最#0@0 最#4@0");
    EXPECT_EQ(show(nested, index.at({0, 2})), "最佳#1@0");
    // 佳 starts at 1 too but is one unit long, so matching the start is not enough: the length must
    // agree as well.
    EXPECT_EQ(show(nested, index.at({1, 2})), "");
}

} // namespace
} // namespace quillora::check
