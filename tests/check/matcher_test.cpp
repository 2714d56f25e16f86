#include "check/checkrun.h"
#include "check/matcher.h"
#include "reference.h"
#include "sys/utf8.h"
#include "tests/support/matching_cases.h"

#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <sstream>

namespace quillora::check {
namespace {

using testing::colouredUnits;
using testing::referenceHits;

std::string show(const std::vector<Hit>& hits) {
    std::ostringstream out;
    for (const Hit& h : hits)
        out << "(" << h.word << "@" << h.start << "+" << h.length << ")";
    return out.str();
}

// Everything a scan reports must be what the word-by-word search gives.
void expectAgreesWithReference(const std::vector<std::u16string>& words,
                               const std::u16string& text) {
    const Matcher matcher(words);
    const MatchResult result = matcher.scan(text);
    const std::vector<Hit> expected = referenceHits(words, text);
    ASSERT_EQ(show(result.hits()), show(expected));
    EXPECT_EQ(result.hitCount(), static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(colouredUnits(result.coveredRanges(), text.size()),
              colouredUnits(expected, text.size()));
    const auto& ranges = result.coveredRanges();
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        EXPECT_GT(ranges[i].length, 0u);
        if (i > 0) {
            EXPECT_GT(ranges[i].start, ranges[i - 1].end()) << "ranges must be disjoint and apart";
        }
    }
    Hit last;
    EXPECT_EQ(result.lastHit(last), !expected.empty());
    if (!expected.empty()) {
        // The last hit of the last word (in list order) that had any.
        EXPECT_EQ(last, expected.back());
    }
}

// The editor's form of a table text: UTF-16, "\n" as a paragraph separator.
std::u16string editorUnits(const std::string& utf8) {
    std::u16string units = sys::utf8::toUtf16(utf8).value();
    for (char16_t& u : units)
        if (u == u'\n')
            u = u'\u2029';
    return units;
}

class MatcherCases : public ::testing::TestWithParam<quillora::testing::MatchingCase> {};

TEST_P(MatcherCases, CountsAndColoursAsTheWordByWordSearch) {
    const quillora::testing::MatchingCase& c = GetParam();
    std::vector<std::u16string> words;
    for (const std::string& w : c.words)
        words.push_back(editorUnits(w));
    const std::u16string text = editorUnits(c.text);
    // The check as every path runs it: the matcher's scan, less the allowed uses
    // of a list that has them.
    std::vector<list::Word> listed;
    for (std::size_t i = 0; i < words.size(); ++i) {
        list::Word& w = listed.emplace_back();
        w.text = words[i];
        w.key = std::to_string(i + 1);
        if (i < c.allowedUses.size())
            w.allowedUses = list::allowedPhrases(c.allowedUses[i]);
    }
    std::vector<AllowedUse> allowed;
    CheckEngine engine;
    const MatchResult result = engine.check(listed, text, &allowed);
    EXPECT_EQ(static_cast<int>(allowed.size()), c.allowed);
    for (const AllowedUse& a : allowed) {
        const std::u16string& phrase = listed[a.word].allowedUses[a.phrase];
        EXPECT_EQ(text.substr(a.phraseAt.start, a.phraseAt.length), phrase);
        EXPECT_LE(a.phraseAt.start, a.start);
        EXPECT_LE(a.start + a.length, a.phraseAt.end());
    }
    if (c.allowedUses.empty()) {
        EXPECT_EQ(Matcher(words).scan(text).hits(), result.hits());
    }
    EXPECT_EQ(result.hitCount(), c.hits);
    EXPECT_EQ(static_cast<int>(result.hits().size()), c.hits);
    std::string red(text.size(), ' ');
    for (const Range& r : result.coveredRanges())
        for (std::uint32_t i = r.start; i < r.end(); ++i)
            red[i] = '^';
    EXPECT_EQ(red, c.red);
    Hit last;
    ASSERT_EQ(result.lastHit(last), c.hits > 0);
    if (c.hits > 0) {
        EXPECT_EQ(last.start, static_cast<std::uint32_t>(c.lastStart));
        EXPECT_EQ(last.start + last.length, static_cast<std::uint32_t>(c.lastEnd));
    }
    expectAgreesWithReference(words, text);
}

INSTANTIATE_TEST_SUITE_P(Semantics, MatcherCases,
                         ::testing::ValuesIn(quillora::testing::matchingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Random texts and lists over a small alphabet make nested, overlapping and
// repeated words common; surrogate pairs and line breaks ride along.
TEST(MatcherRandom, AgreesWithTheWordByWordSearch) {
    const std::u16string alphabet[] = {u"a",  u"b",      u"c",          u"最",
                                       u"佳", u"\u2029", u"\U0001F600", u"A"};
    std::mt19937 rng(20261215);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    for (int round = 0; round < 2000; ++round) {
        const int symbols = 1 + pick(round % 3 == 0 ? 3 : 8);
        // Every fourth round a short text meets a long list: the scan then keeps
        // its per-word state for the words it meets only.
        const bool shortText = round % 4 == 1;
        std::u16string text;
        for (int i = pick(shortText ? 16 : 60); i > 0; --i)
            text += alphabet[pick(symbols)];
        std::vector<std::u16string> words;
        for (int i = shortText ? 40 + pick(60) : pick(12); i > 0; --i) {
            if (!words.empty() && pick(5) == 0) {
                words.push_back(words[pick(static_cast<int>(words.size()))]); // duplicate
                continue;
            }
            std::u16string w;
            for (int j = pick(5); j > 0; --j)
                w += alphabet[pick(symbols)];
            words.push_back(w);
        }
        SCOPED_TRACE(::testing::Message() << "round " << round);
        expectAgreesWithReference(words, text);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// Long lists take the build's other sorting path (buckets by first code unit,
// from 4096 entries on). Words share first units and prefixes, many are listed
// twice or are empty, and the texts are made of listed words and stray symbols,
// so hits are many and nested.
TEST(MatcherRandom, LongListsAgreeWithTheWordByWordSearch) {
    const std::u16string alphabet[] = {u"a",          u"b",          u"c",      u"d",
                                       u"最",         u"佳",         u"\u2029", u"效",
                                       u"\U0001F600", u"\U0001F601", u"A",      u"\uFFFF"};
    std::mt19937 rng(20260105);
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    for (const std::size_t count : {std::size_t{5'000}, std::size_t{17'000}, std::size_t{50'000}}) {
        std::vector<std::u16string> words;
        words.reserve(count);
        while (words.size() < count) {
            if (!words.empty() && pick(8) == 0) {
                words.push_back(words[pick(words.size())]); // duplicate
                continue;
            }
            std::u16string w;
            for (std::size_t j = pick(9); j > 0; --j) // empty one time in nine
                w += alphabet[pick(std::size(alphabet))];
            words.push_back(w);
        }
        std::u16string text;
        while (text.size() < 800)
            text += pick(3) == 0 ? words[pick(words.size())] : alphabet[pick(std::size(alphabet))];
        SCOPED_TRACE(::testing::Message() << count << " words");
        expectAgreesWithReference(words, text);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// A list or text beyond the matcher's limits is refused with a CheckError
// whose message a reviewer can read; sizes in it count characters, a surrogate
// pair as one. Lower limits stand in for the real ones, which only lists and
// texts of gigabytes reach; exactly at a limit is still accepted.
TEST(MatcherLimits, RefusesWhatItCannotIndexWithAReadableMessage) {
    struct Case {
        const char* name;
        Matcher::Limits limits;
        std::vector<std::u16string> words;
        std::u16string text;
        std::optional<CheckError::Code> error;
        std::string message;
    };
    auto limits = [](std::size_t entries, std::size_t nodes, std::size_t textUnits) {
        Matcher::Limits l;
        l.entries = entries;
        l.nodes = nodes;
        l.textUnits = textUnits;
        return l;
    };
    const Matcher::Limits wide;
    const std::vector<std::u16string> twoWords = {u"\U0001F600\U0001F600ab", u"c"}; // 7 units
    const std::vector<Case> cases = {
        {"entries at the limit",
         limits(3, wide.nodes, wide.textUnits),
         {u"a", u"b", u""},
         u"ab",
         std::nullopt,
         ""},
        {"one entry too many",
         limits(2, wide.nodes, wide.textUnits),
         {u"a", u"b", u""},
         u"ab",
         CheckError::Code::ListTooLarge,
         "违禁词表过大，无法查询：共 3 个词、2 个字符（最长的词 1 个字符），"
         "超出本系统一次能查的范围。"},
        // The root and one node per code unit of distinct prefixes: 1 + 6 + 1.
        {"trie at the limit", limits(wide.entries, 8, wide.textUnits), twoWords, u"c", std::nullopt,
         ""},
        {"trie one node too large", limits(wide.entries, 7, wide.textUnits), twoWords, u"c",
         CheckError::Code::ListTooLarge,
         "违禁词表过大，无法查询：共 2 个词、5 个字符（最长的词 4 个字符），"
         "超出本系统一次能查的范围。"},
        {"shared prefixes count once",
         limits(wide.entries, 4, wide.textUnits),
         {u"abc", u"ab", u"abc", u"a"},
         u"abc",
         std::nullopt,
         ""},
        {"text at the limit",
         limits(wide.entries, wide.nodes, 5),
         {u"a"},
         u"\U0001F600\U0001F600a",
         std::nullopt,
         ""},
        {"text one unit too long",
         limits(wide.entries, wide.nodes, 4),
         {u"a"},
         u"\U0001F600\U0001F600a",
         CheckError::Code::TextTooLarge,
         "待查文本过长，无法查询：共 3 个字符，超出本系统一次能查的范围。"},
        {"limits above the defaults stay at them",
         limits(std::size_t(-1), std::size_t(-1), std::size_t(-1)),
         {u"a"},
         u"a",
         std::nullopt,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const Matcher matcher(c.words, c.limits);
            EXPECT_EQ(matcher.scan(c.text).hitCount(),
                      static_cast<std::int64_t>(referenceHits(c.words, c.text).size()));
            EXPECT_FALSE(c.error) << "no error thrown";
        } catch (const CheckError& e) {
            ASSERT_TRUE(c.error) << e.what();
            EXPECT_EQ(e.code(), *c.error);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // A CheckError is a std::runtime_error: the window's error box shows its text.
    EXPECT_THROW(Matcher({u"a", u"b"}, limits(1, wide.nodes, wide.textUnits)), std::runtime_error);
}

// The engine keeps the matcher while the list's words stay the same (their
// numbers do not matter) and builds a new one for any other list.
TEST(CheckEngine, BuildsANewMatcherOnlyWhenTheWordsChange) {
    auto list = [](std::vector<std::u16string> texts) {
        std::vector<list::Word> words;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            list::Word& w = words.emplace_back();
            w.text = texts[i];
            w.key = std::to_string(i + 1);
        }
        return words;
    };
    struct Case {
        const char* name;
        std::vector<list::Word> next;
        bool kept;
    };
    std::vector<list::Word> renumbered = list({u"最", u"第一"});
    renumbered[0].key = "7";
    const std::vector<Case> cases = {
        {"same words", list({u"最", u"第一"}), true},
        {"other numbers", renumbered, true},
        {"one word more", list({u"最", u"第一", u"顶级"}), false},
        {"one word fewer", list({u"最"}), false},
        {"other order", list({u"第一", u"最"}), false},
        {"a word changed", list({u"最", u"第二"}), false},
        {"empty list", list({}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckEngine engine;
        const Matcher* first = &engine.matcherFor(list({u"最", u"第一"}));
        const Matcher& second = engine.matcherFor(c.next);
        EXPECT_EQ(&second == first, c.kept);
        ASSERT_EQ(second.words().size(), c.next.size());
        for (std::size_t i = 0; i < c.next.size(); ++i)
            EXPECT_EQ(second.words()[i], c.next[i].text);
    }
}

} // namespace
} // namespace quillora::check
