#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora::check {

// Lines and columns of offsets in an editor text (UTF-16, paragraphs separated
// by U+2029): a line ends at each paragraph separator; lines and columns count
// from 1, columns in code points (a surrogate pair is one column).
class TextPositions {
public:
    explicit TextPositions(std::u16string_view text);

    // {line, column} of the UTF-16 offset `offset` (at most the text's length).
    std::pair<std::uint32_t, std::uint32_t> lineColumn(std::uint32_t offset) const;

private:
    std::vector<std::uint32_t> lineStarts_;
    std::vector<std::uint32_t> codePointsBefore_;
};

} // namespace quillora::check
