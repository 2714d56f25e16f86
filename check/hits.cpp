#include "check/hits.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace quillora::check {

namespace {

// Text order of the stops: start ascending, the longer range first.
bool rangeBefore(std::uint32_t start, std::uint32_t length, const Hit& h) {
    return start < h.start || (start == h.start && length > h.length);
}
bool hitBefore(const Hit& h, std::uint32_t start, std::uint32_t length) {
    return h.start < start || (h.start == start && h.length > length);
}

// Text order of the hits: start ascending, the longer first, then list order.
bool textOrder(const Hit& a, const Hit& b) {
    return std::tuple(a.start, b.length, a.word) < std::tuple(b.start, a.length, b.word);
}

} // namespace

HitIndex::HitIndex(std::vector<Hit> hits) : hits_(std::move(hits)) {
    for (const Hit& h : hits_)
        longest_ = std::max(longest_, h.length);
    std::sort(hits_.begin(), hits_.end(), textOrder);
}

HitIndex::HitIndex(const MatchResult& result) {
    hits_.reserve(static_cast<std::size_t>(result.hitCount()));
    result.forEachHit([this](const Hit& h) {
        hits_.push_back(h);
        longest_ = std::max(longest_, h.length);
    });
    if (hits_.size() < 50'000) {
        std::sort(hits_.begin(), hits_.end(), textOrder);
        return;
    }
    // Many hits (a long text): a stable radix sort by start, two passes of 16
    // bits, takes a fraction of a comparison sort's time. The hits come in list
    // order, so hits of the same start are then in list order already; only
    // their lengths remain to be put in order, within each start.
    std::vector<Hit> other(hits_.size());
    for (int shift = 0; shift < 32; shift += 16) {
        std::vector<std::size_t> offset(65536 + 1, 0);
        for (const Hit& h : hits_)
            ++offset[((h.start >> shift) & 0xFFFF) + 1];
        for (std::size_t i = 1; i < offset.size(); ++i)
            offset[i] += offset[i - 1];
        for (const Hit& h : hits_)
            other[offset[(h.start >> shift) & 0xFFFF]++] = h;
        hits_.swap(other);
    }
    for (auto run = hits_.begin(); run != hits_.end();) {
        auto end = run + 1;
        while (end != hits_.end() && end->start == run->start)
            ++end;
        if (end - run > 1)
            std::stable_sort(run, end,
                             [](const Hit& a, const Hit& b) { return a.length > b.length; });
        run = end;
    }
}

std::vector<Hit> HitIndex::covering(std::uint32_t position) const {
    std::vector<Hit> out;
    auto it = std::upper_bound(hits_.begin(), hits_.end(), position,
                               [](std::uint32_t p, const Hit& h) { return p < h.start; });
    // Only hits starting less than the longest hit's length before `position`
    // can reach it.
    while (it != hits_.begin()) {
        --it;
        if (position - it->start >= longest_)
            break;
        if (position - it->start < it->length)
            out.push_back(*it);
    }
    std::sort(out.begin(), out.end(), [](const Hit& a, const Hit& b) {
        return std::tuple(b.length, a.word) < std::tuple(a.length, b.word);
    });
    return out;
}

std::vector<Hit> HitIndex::at(Range range) const {
    auto first =
        std::lower_bound(hits_.begin(), hits_.end(), range, [](const Hit& h, const Range& r) {
            return hitBefore(h, r.start, r.length);
        });
    std::vector<Hit> out;
    for (; first != hits_.end() && first->start == range.start && first->length == range.length;
         ++first)
        out.push_back(*first);
    return out;
}

std::optional<Range> HitIndex::firstAfter(Range key, bool strict) const {
    const auto it =
        strict
            ? std::upper_bound(
                  hits_.begin(), hits_.end(), key,
                  [](const Range& r, const Hit& h) { return rangeBefore(r.start, r.length, h); })
            : std::lower_bound(hits_.begin(), hits_.end(), key.start,
                               [](const Hit& h, std::uint32_t start) { return h.start < start; });
    if (it == hits_.end())
        return std::nullopt;
    return Range{it->start, it->length};
}

std::optional<Range> HitIndex::lastBefore(Range key, bool strict) const {
    auto it =
        strict
            ? std::lower_bound(
                  hits_.begin(), hits_.end(), key,
                  [](const Hit& h, const Range& r) { return hitBefore(h, r.start, r.length); })
            : std::lower_bound(hits_.begin(), hits_.end(), key.start,
                               [](const Hit& h, std::uint32_t start) { return h.start < start; });
    if (it == hits_.begin())
        return std::nullopt;
    --it;
    // The first hit of that range: one stop for every hit sharing it.
    return Range{it->start, it->length};
}

std::optional<Range> HitIndex::next(Range selection) const {
    if (hits_.empty())
        return std::nullopt;
    const bool onHit = selection.length > 0 && !at(selection).empty();
    if (const std::optional<Range> after = firstAfter(selection, onHit))
        return after;
    return Range{hits_.front().start, hits_.front().length};
}

std::optional<Range> HitIndex::previous(Range selection) const {
    if (hits_.empty())
        return std::nullopt;
    const bool onHit = selection.length > 0 && !at(selection).empty();
    if (const std::optional<Range> before = lastBefore(selection, onHit))
        return before;
    return Range{hits_.back().start, hits_.back().length};
}

void HitIndex::edit(std::uint32_t position, std::uint32_t removed, std::uint32_t added) {
    if (hits_.empty() || (removed == 0 && added == 0))
        return;
    // Hits starting a full longest length before the change end before it.
    const std::uint32_t from = position > longest_ ? position - longest_ : 0;
    auto out = std::lower_bound(hits_.begin(), hits_.end(), from,
                                [](const Hit& h, std::uint32_t start) { return h.start < start; });
    const std::uint64_t changeEnd = std::uint64_t(position) + removed;
    for (auto in = out; in != hits_.end(); ++in) {
        Hit h = *in;
        if (std::uint64_t(h.start) + h.length <= position) {
            // Ends before the change (an insertion at its end included).
        } else if (h.start >= changeEnd) {
            h.start = h.start - removed + added;
        } else {
            continue; // its characters changed
        }
        *out++ = h;
    }
    hits_.erase(out, hits_.end());
}

} // namespace quillora::check
