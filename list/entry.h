#pragma once

// One row of the word table as the workbench and list files hold it, and the
// shape of the table it is saved in.

#include "list/columns.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::list {

// One row of the list, its text UTF-8. An empty text stands for NULL: the
// check reads both alike, and saving writes an empty category, reason or
// suggestion as NULL.
struct Entry {
    std::optional<std::int64_t> bh;
    std::string mc, lb, sm, jy;
    std::string lw{}; // the allowed uses, as the list writes them (see list::allowedPhrases)

    // The column's value as text: bh in decimal, empty for none.
    std::string text(WordColumn column) const;
    // The text column's value (not bh).
    const std::string& field(WordColumn column) const;
    std::string& field(WordColumn column);
    friend bool operator==(const Entry&, const Entry&) = default;
};

// A number of bh written in decimal, an optional '+' or '-' first and nothing
// else; std::nullopt when it is no number or out of a Long's range.
std::optional<std::int64_t> parseWordNumber(std::string_view digits);

// The entry's value in `column` set from text: for bh a decimal number (blanks
// around it ignored; an empty text clears it); false, and nothing changed, when
// the text is not a number of a Long.
bool setText(Entry& entry, WordColumn column, std::string_view text);

// How the list's table is made: which optional columns it has and how long its
// text columns may be (UTF-16 code units; 0 for a Memo, whose length is free).
struct Shape {
    bool hasLb = true, hasSm = true, hasJy = true;
    int mcLength = 255;
    int lbLength = 255;
    int smLength = 0;
    int jyLength = 0;
    // The allowed uses: only where a list has them (or an entry is given some).
    bool hasLw = false;
    int lwLength = 0;

    // A table with none of the optional columns.
    static Shape bare() { return {false, false, false, 255, 255, 0, 0, false, 0}; }
    bool has(WordColumn column) const;
    void setHas(WordColumn column, bool present);
    int length(WordColumn column) const; // 0: no limit
    // The columns a table of this shape has, in table order.
    std::vector<WordColumn> columns() const;
    void setLength(WordColumn column, int length);
    friend bool operator==(const Shape&, const Shape&) = default;
};

} // namespace quillora::list
