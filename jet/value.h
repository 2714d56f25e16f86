#pragma once

#include <charconv>
#include <cstdint>
#include <string>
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

// A value written as text: integers in decimal, reals in their shortest exact
// form, text as it is, NULL as the empty string.
inline std::string valueText(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) {
        char buffer[64];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, *d);
        return std::string(buffer, r.ptr);
    }
    if (const auto* s = std::get_if<std::string>(&v))
        return *s;
    return {};
}

using Row = std::vector<Value>;

// The rows of one table (or query), with the names of the columns they hold.
struct ResultSet {
    std::vector<std::string> columns;
    std::vector<Row> rows;
};

} // namespace quillora::jet
