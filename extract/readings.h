#pragma once

// What the recognised lines of a page say together.

#include "extract/extraction.h"

namespace quillora::extract {

// Whether `a` and `b` overlap.
bool overlaps(const Box& a, const Box& b);
// The area `a` and `b` have in common, in square pixels.
double sharedArea(const Box& a, const Box& b);

// Readings of one region of the page that contradict each other (the layout
// found a line twice, or a piece of it again as a line of its own): lines
// whose boxes share at least half the smaller one's area. The larger line is
// kept; the other's text, when the kept one does not hold it already (a
// repeated piece), becomes another reading of it, and the other line's text is
// emptied (it is left out of the page's text). A list word in either reading
// is so disputed rather than dropped or counted twice.
void disputeOverlaps(Page& page);

} // namespace quillora::extract
