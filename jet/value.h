#pragma once

#include <charconv>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillora::jet {

// One cell of a table. Integer holds Byte, Integer, Long and Boolean columns;
// Real holds Single, Double, Currency and Date/Time (the OLE date double, so dates
// order by value); Text holds Text and Memo as UTF-8 (and other types as their
// text form). monostate is NULL.
using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

inline bool isNull(const Value& v) {
    return std::holds_alternative<std::monostate>(v);
}

// A cell without a copy of its text: the text is a view into a buffer the
// producer owns (the isolated reader's reply), valid during the call it is
// passed to.
using ValueView = std::variant<std::monostate, std::int64_t, double, std::string_view>;

// A value written as text: integers in decimal, reals in their shortest exact
// form, text as it is, NULL as the empty string.
template <typename V> std::string valueText(const V& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) {
        char buffer[64];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, *d);
        return std::string(buffer, r.ptr);
    }
    if (const auto* s = std::get_if<3>(&v))
        return std::string(*s);
    return {};
}

using Row = std::vector<Value>;

// The rows of one table (or query), with the names of the columns they hold.
struct ResultSet {
    std::vector<std::string> columns;
    std::vector<Row> rows;
};

// Receives rows one at a time, as they are decoded, without a ResultSet being
// built: for callers that turn the rows into something else anyway.
class RowSink {
public:
    virtual ~RowSink() = default;
    // Once, before any row: the names of the columns and how many rows follow.
    virtual void begin(const std::vector<std::string>& columns, std::uint64_t rowCount) = 0;
    // Once per row, the cells in column order (as many as there are columns).
    virtual void row(std::span<const ValueView> cells) = 0;
};

} // namespace quillora::jet
