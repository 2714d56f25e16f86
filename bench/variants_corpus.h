#pragma once

// A seeded corpus for measuring variants: label texts of the generator
// (generator.h) with prohibited words planted in another written form, one kind
// per label, and clean labels with none; and the score of a variant finder on
// it (recall per kind, variants on clean labels and away from the planted ones).

#include "check/variants.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillora::bench {

// A word of the list written in another form of one kind.
struct PlantedVariant {
    check::VariantKind kind;
    std::uint32_t word = 0;  // the list entry
    std::uint32_t start = 0; // its range in the label, UTF-16 code units
    std::uint32_t length = 0;
};

struct VariantLabel {
    std::u16string text;
    std::vector<PlantedVariant> planted;
};

struct VariantCorpus {
    std::vector<std::u16string> words;
    std::vector<VariantLabel> planted; // labelsPerKind labels for each kind, in kind order
    std::vector<std::u16string> clean; // labels as makeText writes them, in simplified characters
};

// A list of `listSize` words (makeWords), `labelsPerKind` labels of `labelBytes`
// UTF-16 bytes for every kind, each with `perLabel` planted variants (between
// two Chinese characters of the label, far apart), and `cleanLabels` clean
// labels. Variants: a line break, space or tab inside the word (space); a
// zero-width or other invisible character inside it (invisible); its ASCII
// characters in full width (width, Latin words); its letters in the other case
// (case); OpenCC's traditional form (traditional); one character as its Kangxi
// radical, radical supplement or compatibility ideograph (radical); one mark
// between two of its characters (mark).
VariantCorpus makeVariantCorpus(std::size_t labelsPerKind, std::size_t cleanLabels,
                                std::size_t perLabel = 3, std::size_t labelBytes = 4096,
                                std::size_t listSize = 1000, std::uint64_t seed = 1);

struct VariantScore {
    struct PerKind {
        std::size_t planted = 0;
        std::size_t found = 0; // reported with the planted range, word and kind
    };
    PerKind kinds[std::size(check::variantKinds)];
    std::size_t stray = 0; // variants in planted labels overlapping no planted one
    std::size_t cleanLabels = 0;
    std::size_t cleanVariants = 0;     // variants on the clean labels
    std::vector<std::string> missed;   // the first missed plants, for the reader
    std::vector<std::string> spurious; // the first stray and clean variants
};

VariantScore scoreVariants(const VariantCorpus& corpus, const check::VariantFinder& finder);

// The score as a Markdown table.
std::string variantScoreTable(const VariantScore& score);

} // namespace quillora::bench
