#include "jet/order.h"

#include "sys/utf8.h"

#include <algorithm>
#include <cmath>

namespace quillora::jet {

namespace {

// Decodes one UTF-8 sequence; a malformed byte stands for itself (U+0080..U+00FF
// would be wrong, so it maps above the Unicode range and sorts after all text).
char32_t nextCodePoint(const std::string& s, std::size_t& i) {
    if (const auto cp = sys::utf8::next(s, i))
        return *cp;
    return 0x110000 + static_cast<unsigned char>(s[i++]);
}

// Simple lower-case folding for the scripts a cosmetics word list may hold in
// Latin, Greek or Cyrillic letters: ASCII, Latin-1, Latin Extended-A (upper/lower
// pairs), basic Greek and Cyrillic. Other characters compare as they are, which
// for CJK means by code point.
char32_t fold(char32_t c) {
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c < 0xC0)
        return c;
    if (c <= 0xDE) // À..Þ except ×
        return c == 0xD7 ? c : c + 32;
    if (c >= 0x100 && c <= 0x17F) { // Latin Extended-A
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return (c % 2 == 1) ? c + 1 : c;
        if (c == 0x178)
            return 0xFF;
        if (c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F)
            return (c % 2 == 0) ? c + 1 : c;
        return c;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) // Greek capitals
        return c + 32;
    if (c == 0x3C2) // final sigma
        return 0x3C3;
    if (c >= 0x386 && c <= 0x38F) { // Greek capitals with tonos
        switch (c) {
        case 0x386:
            return 0x3AC;
        case 0x388:
        case 0x389:
        case 0x38A:
            return c + 37;
        case 0x38C:
            return 0x3CC;
        case 0x38E:
        case 0x38F:
            return c + 63;
        default:
            return c;
        }
    }
    if (c >= 0x410 && c <= 0x42F) // Cyrillic А..Я
        return c + 32;
    if (c >= 0x400 && c <= 0x40F) // Ѐ..Џ
        return c + 80;
    return c;
}

int compareText(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = fold(nextCodePoint(a, i));
        const char32_t y = fold(nextCodePoint(b, j));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

// Numbers compare by value across integer and real columns; long double holds
// every int64 exactly on the platforms we build for. NaN (never written by
// Access) sorts after all numbers.
int compareNumbers(long double x, long double y) {
    const bool nx = std::isnan(x);
    const bool ny = std::isnan(y);
    if (nx || ny)
        return nx == ny ? 0 : (nx ? 1 : -1);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// NULL, then numbers, then text.
int rank(const Value& v) {
    if (isNull(v))
        return 0;
    if (std::holds_alternative<std::string>(v))
        return 2;
    return 1;
}

long double number(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return static_cast<long double>(*i);
    return static_cast<long double>(std::get<double>(v));
}

} // namespace

int compareForOrder(const Value& a, const Value& b) {
    const int ra = rank(a);
    const int rb = rank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (ra == 0)
        return 0;
    if (ra == 1) {
        const auto* ia = std::get_if<std::int64_t>(&a);
        const auto* ib = std::get_if<std::int64_t>(&b);
        if (ia && ib)
            return *ia < *ib ? -1 : (*ia > *ib ? 1 : 0);
        return compareNumbers(number(a), number(b));
    }
    return compareText(std::get<std::string>(a), std::get<std::string>(b));
}

void orderBy(ResultSet& result, std::size_t column) {
    const auto before = [column](const Row& x, const Row& y) {
        return compareForOrder(x.at(column), y.at(column)) < 0;
    };
    // Tables are mostly stored in the order they are read in (a word list is
    // written by number): then a stable sort would change nothing.
    if (std::is_sorted(result.rows.begin(), result.rows.end(), before))
        return;
    std::stable_sort(result.rows.begin(), result.rows.end(), before);
}

} // namespace quillora::jet
