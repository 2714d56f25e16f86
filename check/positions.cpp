/*
 * Turns UTF-16 offsets into line and column numbers: one pass over the text fills two tables, and
 * a lookup is then a binary search in one and a subtraction in the other.
 */
#include "check/positions.h"

#include <QChar>
#include <algorithm>

namespace quillora::check {

TextPositions::TextPositions(std::u16string_view text) : codePointsBefore_(text.size() + 1) {
    lineStarts_.push_back(0);
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        codePointsBefore_[i] = count;
        const bool secondHalf =
            i > 0 && QChar::isLowSurrogate(text[i]) && QChar::isHighSurrogate(text[i - 1]);
        if (!secondHalf)
            ++count;
        if (text[i] == u'\u2029')
            lineStarts_.push_back(static_cast<std::uint32_t>(i + 1));
    }
    codePointsBefore_[text.size()] = count;
}

std::pair<std::uint32_t, std::uint32_t> TextPositions::lineColumn(std::uint32_t offset) const {
    const auto next = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
    const auto line = static_cast<std::uint32_t>(next - lineStarts_.begin());
    const std::uint32_t start = *(next - 1);
    return {line, codePointsBefore_[offset] - codePointsBefore_[start] + 1};
}

} // namespace quillora::check
