// Writes the material of the quillora-check benchmark: a folder of label files
// and, for each list size asked for, the word database and the same words as a
// pattern file for grep and ripgrep (one word a line).
//
//   quillora-bench-labels FOLDER FILES LIST_SIZE...
//
// FOLDER/labels/NNNNN.txt: FILES label texts of 2 to 4 KB of UTF-8 with hits
// planted from the largest list; FOLDER/words-N.mdb and FOLDER/words-N.txt.

#include "bench/generator.h"
#include "bench/material.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace quillora::bench;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FOLDER FILES LIST_SIZE...\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    const std::size_t files = std::strtoul(argv[2], nullptr, 10);
    std::vector<std::size_t> sizes;
    for (int i = 3; i < argc; ++i)
        sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    fs::create_directories(folder / "labels");
    for (const std::size_t count : sizes) {
        const std::vector<std::u16string> list = makeWords(count);
        writeWordDatabase((folder / ("words-" + std::to_string(count) + ".mdb")).string(), list);
        std::ofstream patterns(folder / ("words-" + std::to_string(count) + ".txt"),
                               std::ios::binary);
        for (const std::u16string& w : list)
            patterns << toUtf8(w) << "\n";
    }
    // Planted from the largest list, so that every list finds words of its own.
    const std::vector<std::u16string> planted =
        makeWords(*std::max_element(sizes.begin(), sizes.end()));
    Random sizesOf(7);
    for (std::size_t i = 0; i < files; ++i) {
        // Chinese takes three bytes in UTF-8 and two in UTF-16; the mix of
        // Latin and digits a little less.
        const std::size_t utf16Bytes = sizesOf.between(1'500, 3'000) & ~std::size_t{1};
        const std::string text = toUtf8(makeText(utf16Bytes, planted, i + 1));
        char name[32];
        std::snprintf(name, sizeof name, "%05zu.txt", i);
        std::ofstream(folder / "labels" / name, std::ios::binary) << text;
    }
    return 0;
}
