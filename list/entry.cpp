/*
 * Lets other code handle the word table by WordColumn instead of by named members. columnNamed
 * turns a name into a column, Entry::field and setText reach its value, and Shape tells whether a
 * table has it and how long its text may be. A new column needs its own case in the switches here,
 * because their defaults fall back to mc, to a fixed answer or to doing nothing.
 */
#include "list/entry.h"

#include <charconv>

namespace quillora::list {

// Only ASCII letters are folded, so the bytes of Chinese text stay intact; headings are compared
// with the name as given.
std::optional<WordColumn> columnNamed(std::string_view name, bool headings) {
    std::string lowered(name);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (std::size_t c = 0; c < wordColumnCount; ++c)
        if (wordColumns[c].name == lowered || (headings && wordColumns[c].heading == name))
            return static_cast<WordColumn>(c);
    if (headings && name == "建议用语")
        return WordColumn::Jy;
    return std::nullopt;
}

// Bh also lands in the default and would yield mc, so callers must handle the number first, as
// text and setText do.
const std::string& Entry::field(WordColumn column) const {
    switch (column) {
    case WordColumn::Lb:
        return lb;
    case WordColumn::Sm:
        return sm;
    case WordColumn::Jy:
        return jy;
    case WordColumn::Lw:
        return lw;
    default:
        return mc;
    }
}

std::string& Entry::field(WordColumn column) {
    // Casting const away is sound because this overload runs only on a non-const Entry.
    return const_cast<std::string&>(static_cast<const Entry&>(*this).field(column));
}

std::string Entry::text(WordColumn column) const {
    if (column == WordColumn::Bh)
        return bh ? std::to_string(*bh) : std::string();
    return field(column);
}

// Returns false only for a number that does not parse, and bh then keeps its old value. Blank text
// clears bh and counts as success.
bool setText(Entry& entry, WordColumn column, std::string_view text) {
    if (column != WordColumn::Bh) {
        entry.field(column) = std::string(text);
        return true;
    }
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        entry.bh.reset();
        return true;
    }
    // Trims both ends: in " 12 " the digits sit at 1 and 2, so the length is 2 - 1 + 1 = 2.
    const auto n =
        parseWordNumber(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
    if (!n)
        return false;
    entry.bh = *n;
    return true;
}

std::optional<std::int64_t> parseWordNumber(std::string_view s) {
    std::int64_t n = 0;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // std::from_chars accepts a minus sign but no plus, so one leading plus is skipped by hand.
    if (first != last && *first == '+')
        ++first;
    const auto r = std::from_chars(first, last, n);
    // The emptiness test comes first, so *first is not read for "" or "+". "12a" fails because
    // parsing stops before `last`; 2147483648 fits 64 bits but exceeds maxWordNumber.
    if (first == last || *first == '+' || r.ec != std::errc() || r.ptr != last ||
        n < minWordNumber || n > maxWordNumber)
        return std::nullopt;
    return n;
}

// Bh and Mc take the default: a list table always has them.
bool Shape::has(WordColumn column) const {
    switch (column) {
    case WordColumn::Lb:
        return hasLb;
    case WordColumn::Sm:
        return hasSm;
    case WordColumn::Jy:
        return hasJy;
    case WordColumn::Lw:
        return hasLw;
    default:
        return true;
    }
}

void Shape::setHas(WordColumn column, bool present) {
    switch (column) {
    case WordColumn::Lb:
        hasLb = present;
        break;
    case WordColumn::Sm:
        hasSm = present;
        break;
    case WordColumn::Jy:
        hasJy = present;
        break;
    case WordColumn::Lw:
        hasLw = present;
        break;
    default:
        break;
    }
}

// Follows the enum's order, which becomes the column order of a written table; with only lw
// present the result is Bh, Mc, Lw.
std::vector<WordColumn> Shape::columns() const {
    std::vector<WordColumn> out;
    for (std::size_t c = 0; c < wordColumnCount; ++c)
        if (has(static_cast<WordColumn>(c)))
            out.push_back(static_cast<WordColumn>(c));
    return out;
}

int Shape::length(WordColumn column) const {
    switch (column) {
    case WordColumn::Mc:
        return mcLength;
    case WordColumn::Lb:
        return lbLength;
    case WordColumn::Sm:
        return smLength;
    case WordColumn::Jy:
        return jyLength;
    case WordColumn::Lw:
        return lwLength;
    default:
        return 0;
    }
}

// Stores the length unchecked; listTableDef applies the upper limit. Bh has no length and is
// ignored.
void Shape::setLength(WordColumn column, int length) {
    switch (column) {
    case WordColumn::Mc:
        mcLength = length;
        break;
    case WordColumn::Lb:
        lbLength = length;
        break;
    case WordColumn::Sm:
        smLength = length;
        break;
    case WordColumn::Jy:
        jyLength = length;
        break;
    case WordColumn::Lw:
        lwLength = length;
        break;
    default:
        break;
    }
}

} // namespace quillora::list
