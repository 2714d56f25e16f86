// Disputed readings of recognised artwork (see disputed.h).

#include "check/disputed.h"

#include <algorithm>
#include <tuple>

namespace quillora::check {

namespace {

// For each boundary i of `other` (0..size), the boundary of `taken` it is
// aligned with, by the alignment with the fewest edits (insertions, deletions,
// substitutions); among alignments with as few edits, substitutions first.
std::vector<std::uint32_t> alignBoundaries(std::u16string_view other, std::u16string_view taken) {
    const std::size_t n = other.size(), m = taken.size();
    std::vector<std::uint32_t> cost((n + 1) * (m + 1));
    auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return cost[i * (m + 1) + j]; };
    for (std::size_t i = 0; i <= n; ++i)
        at(i, 0) = static_cast<std::uint32_t>(i);
    for (std::size_t j = 0; j <= m; ++j)
        at(0, j) = static_cast<std::uint32_t>(j);
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j)
            at(i, j) = std::min({at(i - 1, j - 1) + (other[i - 1] == taken[j - 1] ? 0u : 1u),
                                 at(i - 1, j) + 1, at(i, j - 1) + 1});
    std::vector<std::uint32_t> boundary(n + 1, 0);
    std::size_t i = n, j = m;
    boundary[n] = static_cast<std::uint32_t>(m);
    while (i > 0) {
        if (j > 0 && at(i, j) == at(i - 1, j - 1) + (other[i - 1] == taken[j - 1] ? 0u : 1u)) {
            --i;
            --j;
        } else if (j > 0 && at(i, j) == at(i, j - 1) + 1) {
            --j;
            continue;
        } else {
            --i;
        }
        boundary[i] = static_cast<std::uint32_t>(j);
    }
    return boundary;
}

} // namespace

std::vector<Variant> disputedReadings(const Matcher& matcher, std::u16string_view text,
                                      const std::vector<DisputedLine>& lines) {
    std::vector<Variant> out;
    std::size_t from = 0;
    for (const DisputedLine& line : lines) {
        if (line.taken.empty())
            continue;
        const std::size_t at = text.find(line.taken, from);
        if (at == std::u16string_view::npos)
            continue;
        from = at + line.taken.size();
        const std::u16string_view taken = text.substr(at, line.taken.size());
        for (const std::u16string& other : line.others) {
            const MatchResult found = matcher.scan(other);
            if (found.hitCount() == 0)
                continue;
            const std::vector<std::uint32_t> boundary = alignBoundaries(other, taken);
            const MatchResult takenHits = matcher.scan(taken);
            found.forEachHit([&](const Hit& h) {
                std::uint32_t start = boundary[h.start];
                std::uint32_t end = boundary[h.start + h.length];
                // Characters the other reading has where the taken one has none:
                // the taken character beside them stands for the place.
                if (end <= start) {
                    start = std::min(start, static_cast<std::uint32_t>(taken.size() - 1));
                    end = start + 1;
                }
                const std::u16string_view word = std::u16string_view(matcher.words()[h.word]);
                if (taken.substr(start, end - start) == word)
                    return;
                // The taken text holds the word close by (the alignment moved it
                // a little): a hit, not a dispute.
                bool nearHit = false;
                takenHits.forEachHit([&](const Hit& t) {
                    nearHit = nearHit ||
                              (t.word == h.word && t.start < end && start < t.start + t.length);
                });
                if (nearHit)
                    return;
                out.push_back(Variant{h.word, static_cast<std::uint32_t>(at) + start, end - start,
                                      VariantKind::Ocr});
            });
        }
    }
    std::sort(out.begin(), out.end(), [](const Variant& a, const Variant& b) {
        return std::tuple(a.start, b.length, a.word) < std::tuple(b.start, a.length, b.word);
    });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void addVariants(std::vector<Variant>& variants, std::vector<Variant> more) {
    if (more.empty())
        return;
    variants.insert(variants.end(), more.begin(), more.end());
    std::stable_sort(variants.begin(), variants.end(), [](const Variant& a, const Variant& b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.length != b.length)
            return a.length > b.length;
        return a.word < b.word;
    });
}

} // namespace quillora::check
