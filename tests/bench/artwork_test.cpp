// The artwork benchmark's own parts: the labels it generates hold the planted
// words where it says, its scorer counts what an extraction lost or invented,
// and a label written as a PDF with text comes back with every hit through the
// real extraction helper.

#include "bench/artwork.h"
#include "tests/support/helper_paths.h"

#include <QImage>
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

// Each word planted in `label` stands where it says and is a hit of the check there.
void expectPlantedWordsAreHits(const Label& label, const std::vector<list::Word>& words,
                               check::CheckEngine& engine) {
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
        expectPlantedWordsAreHits(label, words, engine);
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

// The material of every condition: each planted word a hit where it was
// planted; headlines of one to three short lines (three for the three-line
// condition), one or two planted words a line; a front panel's headline over a label;
// two droppable lines at the end, each with a word.
TEST(ArtworkLabels, EveryConditionsMaterialHasItsLinesAndWords) {
    const auto& words = shippedList();
    check::CheckEngine engine;
    for (const ConditionInfo& c : conditions()) {
        for (std::uint64_t seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
            const Label label = labelFor(c.condition, words, seed);
            ASSERT_FALSE(label.planted.empty());
            expectPlantedWordsAreHits(label, words, engine);
            std::vector<std::u16string> lines;
            for (std::size_t at = 0;;) {
                const auto end = label.text.find(u'\n', at);
                lines.push_back(
                    label.text.substr(at, end == std::u16string::npos ? end : end - at));
                if (end == std::u16string::npos)
                    break;
                at = end + 1;
            }
            // The planted words on a line, by line.
            std::vector<std::size_t> plantedOn(lines.size());
            for (const Planted& p : label.planted) {
                const auto before =
                    std::count(label.text.begin(),
                               label.text.begin() + static_cast<std::ptrdiff_t>(p.offset), u'\n');
                ++plantedOn[static_cast<std::size_t>(before)];
            }
            const std::string name = c.name;
            const bool headlineOnly = name.starts_with("headline-") || name == "three-lines-40" ||
                                      name == "white-on-colour" || name == "photo-headline";
            if (headlineOnly) {
                EXPECT_EQ(label.headlineLines, lines.size());
                EXPECT_GE(lines.size(), name == "three-lines-40" ? 3u : 1u);
                EXPECT_LE(lines.size(), 3u);
            } else if (name == "front-panel" || name == "dropped-lines-panel") {
                EXPECT_GE(label.headlineLines, 1u);
                EXPECT_LE(label.headlineLines, 2u);
                EXPECT_GE(lines.size(), label.headlineLines + 5);
            } else {
                EXPECT_EQ(label.headlineLines, 0u);
            }
            for (std::size_t l = 0; l < label.headlineLines; ++l) {
                EXPECT_GE(plantedOn[l], 1u) << l;
                EXPECT_LE(plantedOn[l], 2u) << l;
                EXPECT_LE(lines[l].size(), 2 * longestHeadlineWord + 3) << l;
            }
            EXPECT_EQ(label.droppableLines, name.starts_with("dropped-lines") ? 2u : 0u);
            for (std::size_t l = lines.size() - label.droppableLines; l < lines.size(); ++l)
                EXPECT_EQ(plantedOn[l], 1u) << l;
        }
    }
}

// The pictures as the conditions have them: headline type at its size (the ink
// of a one-line headline about an em high: points × 300 / 72 pixels), the
// droppable lines where the render says, the faint one light and the other
// against the bottom right corner.
TEST(ArtworkRender, HeadlinesAtTheirSizeAndDroppableLinesWhereSaid) {
    const std::vector<QString> fonts = installedFonts();
    ASSERT_FALSE(fonts.empty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto& words = shippedList();
    // The rows and columns of `image` with a pixel darker than `below`.
    const auto inkBox = [](const QImage& image, const QRect& within, int below) {
        QRect box;
        for (int y = within.top(); y <= within.bottom(); ++y)
            for (int x = within.left(); x <= within.right(); ++x)
                if (qGray(image.pixel(x, y)) < below)
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    const std::pair<Condition, double> sizes[] = {
        {Condition::Headline24, 24}, {Condition::Headline72, 72}, {Condition::Headline144, 144}};
    for (const auto& [condition, points] : sizes) {
        SCOPED_TRACE(points);
        const Rendered r = render(makeHeadline(words, 5, 1), condition, fonts.front(),
                                  dir.filePath(QStringLiteral("headline")).toStdString());
        const QImage image(QString::fromStdString(r.path));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), r.size);
        const double em = points * 300 / 72;
        const int inkHeight = inkBox(image, image.rect(), 128).height();
        EXPECT_GT(inkHeight, em * 0.7);
        EXPECT_LT(inkHeight, em * 1.1);
    }

    const Label label = labelFor(Condition::DroppedLines, words, 3);
    const Rendered r = render(label, Condition::DroppedLines, fonts.front(),
                              dir.filePath(QStringLiteral("dropped")).toStdString());
    const QImage image(QString::fromStdString(r.path));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), r.size);
    ASSERT_EQ(r.droppable.size(), 2u);
    for (const QRect& box : r.droppable)
        EXPECT_TRUE(image.rect().contains(box.adjusted(0, 0, -1, -1))) << box.x() << "," << box.y();
    const QRect faint = inkBox(image, r.droppable[0], 250);
    EXPECT_FALSE(faint.isEmpty());
    EXPECT_TRUE(inkBox(image, r.droppable[0], 128).isEmpty()); // no dark pixel
    const QRect edge = inkBox(image, r.droppable[1], 128);
    EXPECT_GE(edge.right(), image.width() - 4);
    EXPECT_GE(edge.bottom(), image.height() - r.droppable[1].height() / 3);
    EXPECT_GT(r.droppable[1].top(), r.droppable[0].bottom());
}

// A droppable line is read when its word is found (as a hit or a disputed
// reading), reported when an unread box, in the pixels of the picture as
// recognised (here half the size of the rendered one), overlaps it, and else
// dropped silently.
TEST(ArtworkScore, DroppedLinesAreReadReportedOrSilent) {
    std::vector<list::Word> words(3);
    words[0].text = u"最佳";
    words[1].text = u"美白";
    words[2].text = u"抗敏";
    Label label;
    label.text = u"本品最佳\n本品美白，好用\n本品抗敏，好用";
    for (std::size_t w = 0; w < words.size(); ++w)
        label.planted.push_back({w, label.text.find(words[w].text)});
    label.droppableLines = 2;
    Rendered rendered;
    rendered.size = QSize(200, 100);
    rendered.droppable = {QRect(10, 60, 100, 15), QRect(90, 80, 110, 20)};
    const extract::Box overSecond{50, 41, 40, 8}; // (100, 82, 80, 16) when rendered
    const extract::Box elsewhere{0, 0, 10, 10};
    struct Case {
        const char* what;
        std::u16string extracted;
        std::vector<extract::Box> unread;
        bool image;
        std::vector<std::size_t> disputed;
        std::vector<LineFate> expected;
    };
    const Case cases[] = {
        {"both read", label.text, {}, true, {}, {LineFate::Read, LineFate::Read}},
        {"second reported",
         u"本品最佳\n本品美白，好用",
         {overSecond},
         true,
         {},
         {LineFate::Read, LineFate::Reported}},
        {"second silent",
         u"本品最佳\n本品美白，好用",
         {elsewhere},
         true,
         {},
         {LineFate::Read, LineFate::Silent}},
        {"no picture to place the box",
         u"本品最佳\n本品美白，好用",
         {overSecond},
         false,
         {},
         {LineFate::Read, LineFate::Silent}},
        {"second a disputed reading",
         u"本品最佳\n本品美白，好用",
         {},
         true,
         {2},
         {LineFate::Read, LineFate::Read}},
        {"the other line lost",
         u"最佳\n本品抗敏",
         {},
         true,
         {},
         {LineFate::Silent, LineFate::Read}},
    };
    check::CheckEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        extract::Extraction x;
        extract::Page& page = x.pages.emplace_back();
        page.unread = c.unread;
        if (c.image)
            page.image = {100, 50, std::vector<std::uint8_t>(100 * 50, 255)};
        EXPECT_EQ(droppedLines(label, rendered, x, c.extracted, words, engine, c.disputed),
                  c.expected);
    }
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
