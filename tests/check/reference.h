#pragma once

// The plain word-by-word check the matcher must agree with: for each word in
// list order, search the text from the start, take each occurrence, continue
// just behind it. Kept deliberately naive.

#include "check/matcher.h"

#include <string>
#include <vector>

namespace quillora::check::testing {

inline std::vector<Hit> referenceHits(const std::vector<std::u16string>& words,
                                      const std::u16string& text) {
    std::vector<Hit> hits;
    for (std::uint32_t w = 0; w < words.size(); ++w) {
        const std::u16string& word = words[w];
        if (word.empty())
            continue; // an empty word would match everywhere without advancing
        std::size_t from = 0;
        for (;;) {
            const std::size_t at = text.find(word, from);
            if (at == std::u16string::npos)
                break;
            hits.push_back(
                Hit{w, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(word.size())});
            from = at + word.size();
        }
    }
    return hits;
}

// Which code units end up coloured, one flag per unit.
inline std::vector<bool> colouredUnits(const std::vector<Hit>& hits, std::size_t textLength) {
    std::vector<bool> red(textLength, false);
    for (const Hit& h : hits)
        for (std::uint32_t i = h.start; i < h.start + h.length; ++i)
            red[i] = true;
    return red;
}

inline std::vector<bool> colouredUnits(const std::vector<Range>& ranges, std::size_t textLength) {
    std::vector<bool> red(textLength, false);
    for (const Range& r : ranges)
        for (std::uint32_t i = r.start; i < r.end(); ++i)
            red[i] = true;
    return red;
}

} // namespace quillora::check::testing
