#pragma once

#include "check/matcher.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quillora::check {

// The hits of one check in text order, kept in step with the edits made to the
// text since, so that each can be explained where it stands and visited in turn.
//
// The hits sit in one sorted array (start ascending; at the same start the
// longer first, then list order). Look-ups are binary searches; an edit shifts
// the hits behind it and drops the ones it touched, in one pass over the array.
class HitIndex {
public:
    HitIndex() = default;
    // Every hit of `result`.
    explicit HitIndex(const MatchResult& result);
    // The hits of `hits`, in any order (ranges of another kind of finding, each
    // `word` naming its entry).
    explicit HitIndex(std::vector<Hit> hits);

    bool empty() const { return hits_.empty(); }
    std::size_t size() const { return hits_.size(); }
    // The hits in text order.
    const std::vector<Hit>& hits() const { return hits_; }

    // The hits that cover the code unit at `position`: longest first, then in
    // list order.
    std::vector<Hit> covering(std::uint32_t position) const;
    // The hits whose range is exactly `range`, in list order.
    std::vector<Hit> at(Range range) const;

    // The range of the hit to visit after, or before, `selection` (an empty one
    // is a caret), in text order and wrapping around; hits of the same range
    // are one stop. When `selection` is a hit's range, the neighbour of that
    // hit; otherwise the first hit starting at or after the selection's start,
    // or the last one starting before it. Nothing when there are no hits.
    std::optional<Range> next(Range selection) const;
    std::optional<Range> previous(Range selection) const;

    // The same stops without wrapping around, for merging them with stops of
    // another kind: the first hit range after `key` in text order (start
    // ascending, the longer first), or the last one before it. When `strict`,
    // ordered after (before) `key` itself; otherwise starting at or after
    // (before) key.start. Nothing when there is none.
    std::optional<Range> firstAfter(Range key, bool strict) const;
    std::optional<Range> lastBefore(Range key, bool strict) const;

    // The text changed at `position`: `removed` code units went, `added` came.
    // Hits behind the change move with it; hits whose characters were removed,
    // replaced or split by an insertion are dropped. An insertion at a hit's
    // start or end leaves it whole.
    void edit(std::uint32_t position, std::uint32_t removed, std::uint32_t added);

private:
    std::vector<Hit> hits_;
    std::uint32_t longest_ = 0; // no hit is longer
};

} // namespace quillora::check
