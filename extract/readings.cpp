// What the recognised lines of a page say together (see readings.h).

#include "extract/readings.h"

#include <algorithm>

namespace quillora::extract {

// The comparisons are strict, so boxes that merely touch do not overlap: x 0 width 10 beside x 10.
bool overlaps(const Box& a, const Box& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

double sharedArea(const Box& a, const Box& b) {
    const int w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const int h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    // Tested before multiplying, as two negative extents would give a positive area.
    return w <= 0 || h <= 0 ? 0 : static_cast<double>(w) * h;
}

void disputeOverlaps(Page& page) {
    const auto area = [](const Box& b) { return static_cast<double>(b.width) * b.height; };
    for (std::size_t i = 0; i < page.lines.size(); ++i)
        for (std::size_t j = 0; j < page.lines.size(); ++j) {
            OcrLine& kept = page.lines[i];
            OcrLine& other = page.lines[j];
            // The larger box is kept, and of two equal ones the earlier in the list, so a pair is
            // handled in one direction only.
            if (i == j || kept.text.empty() || other.text.empty() ||
                area(kept.box) < area(other.box) || (area(kept.box) == area(other.box) && j < i))
                continue;
            // For a smaller area of 40, a shared 20 goes on (40 < 40 is false) and 19 does not.
            if (sharedArea(kept.box, other.box) * 2 < area(other.box))
                continue;
            if (kept.text.find(other.text) == std::string::npos &&
                std::find(kept.alternatives.begin(), kept.alternatives.end(), other.text) ==
                    kept.alternatives.end())
                kept.alternatives.push_back(std::move(other.text));
            // An emptied line is skipped in later pairs, on either side.
            other.text.clear();
        }
}

} // namespace quillora::extract
