/*
 * Picks out of a finished scan the hits that a phrase of their own list row permits. Hits are
 * grouped by row, each phrase is located once in the text, and a binary search over its sorted
 * starts decides whether an occurrence covers the hit. The covered hits come back in text order.
 */
#include "check/allowed.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace quillora::check {

bool anyAllowedUses(const std::vector<list::Word>& words) {
    return std::any_of(words.begin(), words.end(),
                       [](const list::Word& w) { return !w.allowedUses.empty(); });
}

namespace {

// Every start of `phrase` in `text`, overlapping ones too, ascending.
std::vector<std::uint32_t> occurrences(std::u16string_view text, std::u16string_view phrase) {
    std::vector<std::uint32_t> starts;
    // Stepping by one, not by the phrase's length, keeps overlapping occurrences: aa in aaa gives
    // 0 and 1.
    for (std::size_t at = text.find(phrase); at != std::u16string_view::npos;
         at = text.find(phrase, at + 1))
        starts.push_back(static_cast<std::uint32_t>(at));
    return starts;
}

} // namespace

std::vector<AllowedUse> allowedUses(const std::vector<list::Word>& words, std::u16string_view text,
                                    const MatchResult& found) {
    std::vector<AllowedUse> allowed;
    if (!anyAllowedUses(words))
        return allowed;
    // The hits of the rows that have phrases, by row.
    std::map<std::uint32_t, std::vector<Hit>> hitsOf;
    found.forEachHit([&](const Hit& h) {
        if (!words[h.word].allowedUses.empty())
            hitsOf[h.word].push_back(h);
    });
    // Each phrase's occurrences, found once however many rows list it.
    std::map<std::u16string_view, std::vector<std::uint32_t>> phraseStarts;
    for (auto& [row, hits] : hitsOf) {
        const list::Word& word = words[row];
        for (const Hit& h : hits) {
            for (std::uint32_t k = 0; k < word.allowedUses.size(); ++k) {
                const std::u16string& phrase = word.allowedUses[k];
                if (phrase.size() < h.length || phrase.find(word.text) == std::u16string::npos)
                    continue;
                auto [it, fresh] = phraseStarts.try_emplace(phrase);
                if (fresh)
                    it->second = occurrences(text, phrase);
                const std::vector<std::uint32_t>& starts = it->second;
                const auto length = static_cast<std::uint32_t>(phrase.size());
                // An occurrence q with p + L - M <= q <= p covers the hit.
                const std::uint32_t from =
                    h.start + h.length >= length ? h.start + h.length - length : 0;
                // The first start not below `from` decides: if it lies past the hit, so do all
                // later ones. For 是正品，正品 with the phrase 是正品, the hit at 4 gives from = 3, the
                // only start is 0, and the hit stays a hit.
                const auto q = std::lower_bound(starts.begin(), starts.end(), from);
                if (q == starts.end() || *q > h.start)
                    continue;
                allowed.push_back({h.word, h.start, h.length, k, Range{*q, length}});
                // One covering phrase is enough; the first in the row's order is reported.
                break;
            }
        }
    }
    // The map yields the hits row by row, so they are not yet in text order.
    std::sort(allowed.begin(), allowed.end(), [](const AllowedUse& a, const AllowedUse& b) {
        return std::tie(a.start, a.word) < std::tie(b.start, b.word);
    });
    return allowed;
}

} // namespace quillora::check
