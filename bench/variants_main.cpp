// The variants benchmark: recall per kind on labels with planted variants and
// the variants reported on clean labels (variants_corpus.h), written as a
// Markdown table.
//
//   quillora-bench-variants [--labels N] [--clean N] [--seed S] [--out FILE]

#include "bench/artwork.h"
#include "bench/variants_corpus.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    using namespace quillora;
    std::size_t labels = 100, clean = 300;
    std::uint64_t seed = 1;
    std::string out;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--labels"))
            labels = std::strtoul(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--clean"))
            clean = std::strtoul(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--seed"))
            seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--out"))
            out = argv[i + 1];
    }
    // The first finder of a process also builds the folding's character tables
    // and reads OpenCC's dictionary (before the corpus, which uses OpenCC too).
    const auto first = std::chrono::steady_clock::now();
    const check::VariantFinder warm({u"最佳"}, check::VariantKinds::all());
    const double firstMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first).count();
    const bench::VariantCorpus corpus =
        bench::makeVariantCorpus(labels, clean, 3, 4096, 1000, seed);
    const check::VariantFinder finder(corpus.words, check::VariantKinds::all());
    const auto start = std::chrono::steady_clock::now();
    const bench::VariantScore score = bench::scoreVariants(corpus, finder);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string table = "Variants: " + std::to_string(labels) + " labels of 4 KB per kind (3 " +
                        "planted variants each), " + std::to_string(clean) +
                        " clean labels, 1,000 words, seed " + std::to_string(seed) + "\n\n" +
                        bench::variantScoreTable(score);
    char time[128];
    std::snprintf(time, sizeof time, "\nscored in %.2f s; first use of the folding %.1f ms\n",
                  seconds, firstMs);
    table += time;
    // Precision on realistic wording: the labels of the artwork benchmark (real
    // claims, ingredients and warnings, words of the shipped list planted as
    // written) against the shipped list.
    const std::vector<list::Word> list = bench::artwork::readWordTable(QUILLORA_WORDS_TSV);
    std::vector<std::u16string> texts;
    for (const list::Word& w : list)
        texts.push_back(w.text);
    const check::VariantFinder real(texts, check::VariantKinds::all());
    std::size_t found = 0;
    std::string examples;
    for (std::size_t i = 0; i < clean; ++i) {
        const bench::artwork::Label label = bench::artwork::makeLabel(list, seed * 100000 + i);
        for (const check::Variant& v : real.find(label.text)) {
            ++found;
            if (found <= 10)
                examples +=
                    "spurious: " +
                    check::visibleForm(std::u16string_view(label.text).substr(v.start, v.length)) +
                    " (" + check::variantKindNames(v.kinds) + ")\n";
        }
    }
    table += "\nArtwork labels with the shipped list (" + std::to_string(texts.size()) +
             " words): " + std::to_string(clean) +
             " labels, variants on them: " + std::to_string(found) + "\n" + examples;
    std::cout << table;
    if (!out.empty())
        std::ofstream(out) << table;
    return 0;
}
