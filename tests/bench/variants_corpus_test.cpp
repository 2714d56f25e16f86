// The variants corpus plants what it says, and on it the variant finder reports
// every planted variant with its range, word and kind, and nothing else: no
// variant on clean labels, none away from the planted ones.

#include "bench/variants_corpus.h"

#include <gtest/gtest.h>

namespace quillora::bench {
namespace {

TEST(VariantCorpus, PlantsOneFormOfEachKind) {
    const VariantCorpus corpus = makeVariantCorpus(2, 1, 3, 2048, 300, 5);
    ASSERT_EQ(corpus.planted.size(), 2 * std::size(check::variantKinds));
    for (const VariantLabel& label : corpus.planted) {
        ASSERT_EQ(label.planted.size(), 3u);
        for (const PlantedVariant& p : label.planted) {
            const std::u16string_view form =
                std::u16string_view(label.text).substr(p.start, p.length);
            EXPECT_NE(form, corpus.words[p.word]);
            if (p.kind == check::VariantKind::Bidi) {
                // The word backwards inside a right-to-left override.
                EXPECT_EQ(std::u16string(form.rbegin(), form.rend()), corpus.words[p.word]);
                EXPECT_EQ(label.text[p.start - 1], u'\u202E');
                EXPECT_EQ(label.text[p.start + p.length], u'\u202C');
                continue;
            }
            // The planted form folds to the word, by its kind alone.
            EXPECT_EQ(check::foldedForm(form, p.kind),
                      check::foldedForm(corpus.words[p.word], p.kind));
        }
    }
    EXPECT_EQ(makeVariantCorpus(1, 1, 3, 2048, 300, 5).clean,
              makeVariantCorpus(1, 1, 3, 2048, 300, 5).clean);
}

TEST(VariantCorpus, EveryPlantedVariantFoundNothingElse) {
    const VariantCorpus corpus = makeVariantCorpus(15, 40);
    const check::VariantFinder finder(corpus.words, check::VariantKinds::all());
    const VariantScore score = scoreVariants(corpus, finder);
    for (std::size_t i = 0; i < std::size(check::variantKinds); ++i) {
        EXPECT_EQ(score.kinds[i].planted, 45u);
        EXPECT_EQ(score.kinds[i].found, score.kinds[i].planted)
            << check::variantKindName(check::variantKinds[i]) << "\n"
            << variantScoreTable(score);
    }
    EXPECT_EQ(score.stray, 0u) << variantScoreTable(score);
    EXPECT_EQ(score.cleanVariants, 0u) << variantScoreTable(score);
}

} // namespace
} // namespace quillora::bench
