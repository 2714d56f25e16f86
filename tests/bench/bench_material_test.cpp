// The generated texts and lists look like what they stand for, and on them the
// check run, the matcher and the literal-loop baseline all find what the plain
// word-by-word reference finds.

#include "bench/generator.h"
#include "bench/material.h"
#include "bench/naive.h"
#include "bench/window.h"
#include "check/matcher.h"
#include "check/reference.h"
#include "tests/support/helper_paths.h"
#include "tests/support/red_marks.h"

#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <gtest/gtest.h>

namespace quillora::bench {
namespace {

using check::testing::colouredUnits;
using check::testing::referenceHits;

bool contains(const std::u16string& text, char16_t c) {
    return text.find(c) != std::u16string::npos;
}

bool anyOf(const std::u16string& text, std::u16string_view set) {
    return text.find_first_of(set) != std::u16string::npos;
}

// The default arguments of makeWords and makeText are left out here, since only an explicit seed
// shows that the seed alone decides the result.
TEST(Generator, SameSeedSameMaterialOtherSeedOther) {
    EXPECT_EQ(makeWords(500, 7), makeWords(500, 7));
    EXPECT_NE(makeWords(500, 7), makeWords(500, 8));
    const auto list = makeWords(500, 7);
    EXPECT_EQ(makeText(8192, list, 3), makeText(8192, list, 3));
    EXPECT_NE(makeText(8192, list, 3), makeText(8192, list, 4));
}

// The parameter is the number of words asked for, and the bounds on the mix below scale with it.
class WordLists : public ::testing::TestWithParam<std::size_t> {};

TEST_P(WordLists, HoldShortNestedLatinAndRepeatedWords) {
    const std::size_t count = GetParam();
    const auto list = makeWords(count);
    ASSERT_EQ(list.size(), count);
    std::size_t latin = 0, nested = 0, single = 0;
    for (const auto& w : list) {
        ASSERT_GE(w.size(), 1u);
        ASSERT_LE(w.size(), 8u);
        ASSERT_FALSE(contains(w, u'\n') || contains(w, u'\u2029'));
        // A word counts as Latin by its first unit alone, so one that opens with an ASCII digit
        // counts too.
        latin += w[0] < 0x80;
        single += w.size() == 1;
    }
    std::vector<std::u16string> sorted = list;
    std::sort(sorted.begin(), sorted.end());
    // After sorting, std::unique leaves one copy of each word in front, so the distance from its
    // new end to the old one is the number of surplus copies: a word listed three times adds 2.
    const auto repeated =
        static_cast<std::size_t>(sorted.end() - std::unique(sorted.begin(), sorted.end()));
    // The search compares pairs of words, which is quadratic, so it stops once five nested words
    // are found. The longer word must be strictly longer, so a repeated word does not pass as
    // nested in its twin, and the break counts a word once however many others hold it.
    for (std::size_t i = 0; i < list.size() && nested < 5; ++i)
        for (std::size_t j = 0; j < list.size(); ++j)
            if (i != j && list[j].size() > list[i].size() &&
                list[j].find(list[i]) != std::u16string::npos) {
                ++nested;
                break;
            }
    // For 1,000 words this asks for more than 20 and fewer than 200 Latin ones, and further down
    // for fewer than 50 surplus copies.
    EXPECT_GT(latin, count / 50);
    EXPECT_LT(latin, count / 5);
    EXPECT_GT(single, 0u);
    EXPECT_EQ(nested, 5u) << "words nested in other words";
    EXPECT_GT(repeated, 0u);
    EXPECT_LT(repeated, count / 20);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WordLists, ::testing::Values(1'000, 10'000));

struct TextCase {
    std::size_t bytes;
    std::size_t words;
};

class Texts : public ::testing::TestWithParam<TextCase> {};

TEST_P(Texts, HaveTheSizeAndTheMixOfALabel) {
    const auto [bytes, count] = GetParam();
    const std::u16string text = makeText(bytes, makeWords(count));
    // Sizes are in bytes of UTF-16, two to a unit, so 4096 bytes must give exactly 2048 units.
    ASSERT_EQ(text.size() * 2, bytes);
    EXPECT_TRUE(contains(text, u'\n'));
    EXPECT_TRUE(anyOf(text, u"0123456789"));
    EXPECT_TRUE(anyOf(text, u"，。、；："));
    EXPECT_TRUE(anyOf(text, u",.;:()%"));
    EXPECT_TRUE(anyOf(text, u"abcdefghijklmnopqrstuvwxyz"));
    // Only ideographs from U+4E00 to U+9FA5 count. Full-width punctuation such as U+FF0C lies
    // outside the range, so the ideographs must make up more than half of the text without it.
    const auto chinese = std::count_if(text.begin(), text.end(),
                                       [](char16_t c) { return c >= 0x4E00 && c <= 0x9FA5; });
    EXPECT_GT(chinese, static_cast<std::ptrdiff_t>(text.size() / 2));
    EXPECT_EQ(editorForm(text).find(u'\n'), std::u16string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Texts,
                         ::testing::Values(TextCase{4096, 100}, TextCase{65536, 1'000},
                                           TextCase{1 << 20, 50'000}));

// The matcher and the reference agree on generated material, seed after seed.
TEST(GeneratedMaterial, MatcherFindsWhatTheReferenceFinds) {
    for (const std::size_t count : {100, 1'000}) {
        for (std::uint64_t seed = 1; seed <= 20; ++seed) {
            // One seed drives both the list and the text, so each round changes the two together.
            const auto list = makeWords(count, seed);
            const std::u16string text = editorForm(makeText(4096, list, seed));
            const auto expected = referenceHits(list, text);
            const check::MatchResult result = check::Matcher(list).scan(text);
            ASSERT_EQ(result.hits(), expected) << count << " words, seed " << seed;
            // Hits may overlap or nest while the matcher also gives covered ranges, so the two are
            // not comparable item by item. Turned into one flag per text unit, they must colour
            // the same units.
            ASSERT_EQ(colouredUnits(result.coveredRanges(), text.size()),
                      colouredUnits(expected, text.size()));
        }
    }
}

// About one hit per 200 characters with 1,000 words.
TEST(GeneratedMaterial, HitDensityAsPlanted) {
    const auto list = makeWords(1'000);
    // The eight texts hold 32,768 units each, 262,144 together, so the bounds below admit 1,049 to
    // 1,638 hits. Summing before dividing evens out the differences between seeds, and with no
    // hits the ratio would be infinite and fail the upper bound.
    std::size_t characters = 0, hits = 0;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        const std::u16string text = editorForm(makeText(65536, list, seed));
        characters += text.size();
        hits += referenceHits(list, text).size();
    }
    const double perHit = static_cast<double>(characters) / static_cast<double>(hits);
    EXPECT_GT(perHit, 160.0);
    EXPECT_LT(perHit, 250.0);
}

// '^' for every position whose text colour is pure red, ' ' elsewhere.
std::u16string redMarks(const QTextDocument& doc) {
    return quillora::testing::redMarks(doc).toStdU16String();
}

// Uses the same two characters as redMarks, so the expected colouring and that of a document can
// be compared as strings.
std::u16string marksOf(const std::vector<bool>& red) {
    std::u16string marks;
    for (bool r : red)
        marks.push_back(r ? u'^' : u' ');
    return marks;
}

class Runs : public ::testing::TestWithParam<std::size_t> {
protected:
    // Holds the word database. A new fixture object is made for each test, so the two list sizes
    // do not share a directory.
    QTemporaryDir dir;
};

// The click the benchmarks time counts and colours what the reference finds,
// and so does the literal loop they compare it with.
TEST_P(Runs, CheckRunAndBaselineAgreeWithTheReference) {
    const std::size_t count = GetParam();
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("words.mdb").toStdString();
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        const auto list = makeWords(count, seed);
        writeWordDatabase(path, list);
        const std::u16string text = makeText(4096, list, seed);
        // The window is given the plain text, but the hits expected are positions in the document,
        // so the reference searches the editor's form.
        const std::u16string document = editorForm(text);
        const auto expected = referenceHits(list, document);
        // Without a hit, a run that found and coloured nothing would pass.
        ASSERT_FALSE(expected.empty());
        const std::u16string expectedRed = marksOf(colouredUnits(expected, document.size()));

        Window window(storeFor(path, databasePassword, quillora::testing::helpers::jetread));
        window.setText(text);
        window.form().Button1Click();
        // The count, the errors and the colours are read only after this call; they are results of
        // the click above.
        window.settle();
        // The message calls front() on the errors, which is sound because a gtest message is
        // evaluated only when the assertion fails.
        ASSERT_TRUE(window.dialogs().errors.empty())
            << window.dialogs().errors.front().toStdString();
        // The number shown counts hits, not coloured stretches: a word nested in another adds one
        // although it colours nothing more.
        EXPECT_EQ(window.resultLine().text(),
                  QStringLiteral("系统共查出违禁词汇 %1 个").arg(expected.size()));
        EXPECT_TRUE(redMarks(*window.editor().document()) == expectedRed)
            << "check run, seed " << seed;

        // A fresh window: pasting into the old one would take on the red of
        // its cursor.
        Window baseline(storeFor(path, databasePassword, quillora::testing::helpers::jetread));
        baseline.setText(text);
        const NaiveResult naive = naiveCheck(baseline.editor(), toQStrings(list));
        EXPECT_EQ(naive.hits, static_cast<std::int64_t>(expected.size()));
        // Repeated words count again here, so the loop must have gone through the whole list
        // rather than stopped early.
        EXPECT_EQ(naive.wordsDone, list.size());
        EXPECT_TRUE(redMarks(*baseline.editor().document()) == expectedRed)
            << "baseline, seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, Runs, ::testing::Values(100, 1'000));

} // namespace
} // namespace quillora::bench
