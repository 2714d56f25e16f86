// The artwork benchmark's own parts: the labels it generates hold the planted
// words where it says, its scorer counts what an extraction lost or invented,
// and a label written as a PDF with text comes back with every hit through the
// real extraction helper.

#include "bench/artwork.h"
#include "tests/support/helper_paths.h"

#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace quillora::bench::artwork {
namespace {

const std::vector<list::Word>& shippedList() {
    static const std::vector<list::Word> words = readWordTable(QUILLORA_WORDS_TSV);
    return words;
}

std::u16string editorForm(std::u16string text) {
    std::replace(text.begin(), text.end(), u'\n', u'\u2029');
    return text;
}

TEST(ArtworkLabels, SeededAndEveryPlantedWordIsAHitWhereItWasPlanted) {
    const auto& words = shippedList();
    ASSERT_GT(words.size(), 100u);
    EXPECT_EQ(makeLabel(words, 3).text, makeLabel(words, 3).text);
    EXPECT_NE(makeLabel(words, 3).text, makeLabel(words, 4).text);
    // Neighbouring seeds (a run's labels) plant other words, not the same ones
    // shifted along the label.
    auto plantedWords = [&](std::uint64_t seed) {
        std::vector<std::size_t> w;
        for (const Planted& p : makeLabel(words, seed).planted)
            w.push_back(p.word);
        std::sort(w.begin(), w.end());
        return w;
    };
    for (std::uint64_t seed = 1; seed < 30; ++seed)
        EXPECT_NE(plantedWords(seed), plantedWords(seed + 1)) << seed;

    check::CheckEngine engine;
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        const Label label = makeLabel(words, seed, 5);
        ASSERT_EQ(label.planted.size(), 5u);
        // Several paragraphs, no blank one, Latin ingredient names on some labels.
        EXPECT_GE(std::count(label.text.begin(), label.text.end(), u'\n'), 5);
        EXPECT_EQ(label.text.find(u"\n\n"), std::u16string::npos);
        const auto hits = engine.check(words, editorForm(label.text)).hits();
        for (const Planted& p : label.planted) {
            const std::u16string& word = words[p.word].text;
            EXPECT_EQ(label.text.substr(p.offset, word.size()), word);
            const check::Hit expected{static_cast<std::uint32_t>(p.word),
                                      static_cast<std::uint32_t>(p.offset),
                                      static_cast<std::uint32_t>(word.size())};
            EXPECT_NE(std::find(hits.begin(), hits.end(), expected), hits.end());
        }
    }
}

TEST(ArtworkLabels, WordTableReadsTheListColumn) {
    const auto& words = shippedList();
    EXPECT_EQ(words.front().key, "1");
    EXPECT_EQ(words.front().text, u"最");
    for (const list::Word& w : words) {
        EXPECT_FALSE(w.text.empty());
        EXPECT_EQ(w.text.find(u'\t'), std::u16string::npos);
    }
    EXPECT_THROW(readWordTable("/nonexistent/words.tsv"), std::runtime_error);
}

// Hand-made extractions of one source, with what each loses or invents.
TEST(ArtworkScore, CountsLostAndInventedWordsAndCharacters) {
    std::vector<list::Word> words(3);
    words[0].text = u"最佳";
    words[1].text = u"美白";
    words[2].text = u"最";
    const std::u16string source = u"本品最佳\n美白淡斑"; // 8 visible characters, 3 hits
    struct Case {
        const char* what;
        std::u16string extracted;
        std::size_t distance;
        std::int64_t found, matched;
        std::vector<std::size_t> missed;
    };
    const Case cases[] = {
        {"identical", source, 0, 3, 3, {}},
        {"white space moved", u" 本品 最佳\r\n美白\u3000淡斑 ", 0, 3, 3, {}},
        {"line break inside a word", u"本品最\n佳美白淡斑", 0, 2, 2, {0}},
        {"Kangxi radical for 白", u"本品最佳\n美\u2F69淡斑", 1, 2, 2, {1}},
        {"planted word dropped", u"本品\n美白淡斑", 2, 1, 1, {0, 2}},
        {"word invented", u"本品最佳\n美白淡斑最", 1, 4, 3, {}},
        {"nothing extracted", u"", 8, 0, 0, {0, 1, 2}},
    };
    check::CheckEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Score s = score(source, c.extracted, words, engine);
        EXPECT_EQ(s.sourceCharacters, 8u);
        EXPECT_EQ(s.editDistance, c.distance);
        EXPECT_EQ(s.sourceHits, 3);
        EXPECT_EQ(s.extractedHits, c.found);
        EXPECT_EQ(s.matchedHits, c.matched);
        EXPECT_DOUBLE_EQ(s.characterAccuracy(), 1 - static_cast<double>(c.distance) / 8);
        EXPECT_DOUBLE_EQ(s.recall(), static_cast<double>(c.matched) / 3);
        EXPECT_DOUBLE_EQ(s.precision(),
                         c.found == 0 ? 1 : static_cast<double>(c.matched) / c.found);
        EXPECT_EQ(missedWords(source, c.extracted, words, engine), c.missed);
    }

    // Garbage longer than the source scores no characters, not below zero; sums add up.
    Score garbage = score(source, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", words, engine);
    EXPECT_EQ(garbage.characterAccuracy(), 0);
    garbage += score(source, source, words, engine);
    EXPECT_EQ(garbage.sourceHits, 6);
    EXPECT_EQ(garbage.matchedHits, 3);
    EXPECT_DOUBLE_EQ(garbage.recall(), 0.5);
}

// In the two fonts Debian's CJK font packages give every system. (Qt's PDF
// writer leaves the digits of Noto Sans CJK out of the text layer: "SPF100+"
// reads back as "SPF+", a fault of the file that the benchmark shows.)
TEST(ArtworkRun, TextLayerPdfGivesEveryHit) {
    std::vector<QString> fonts;
    for (const QString& f : installedFonts())
        if (f.startsWith(QStringLiteral("AR PL")) || f.startsWith(QStringLiteral("WenQuanYi")))
            fonts.push_back(f);
    ASSERT_EQ(fonts.size(), 2u);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RunOptions options;
    options.labels = 6; // label i in fonts[i % 2]; label 13 holds "SPF100+"
    options.seed = 11;
    options.fonts = fonts;
    options.only = {Condition::PdfText};
    options.extractHelper = quillora::testing::helpers::extract;
    options.workDir = dir.path().toStdString();
    const auto results = run(options, shippedList());
    ASSERT_EQ(results.size(), 1u);
    const ConditionResult& r = results.front();
    EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors.front());
    EXPECT_EQ(r.pages, options.labels);
    EXPECT_GE(r.score.sourceHits, static_cast<std::int64_t>(5 * options.labels));
    EXPECT_EQ(r.score.matchedHits, r.score.sourceHits);
    EXPECT_EQ(r.score.extractedHits, r.score.sourceHits);
    EXPECT_TRUE(r.missed.empty());
}

} // namespace
} // namespace quillora::bench::artwork
