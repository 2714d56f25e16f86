#pragma once

// A word database for tests: the table wjck (bh Long, mc Text(255)) written
// with the project's writer.

#include "jet/writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillora::testing {

// One row of wjck: bh and mc (std::nullopt writes NULL).
struct WordRow {
    std::optional<std::int64_t> bh;
    std::optional<std::string> mc;
};

inline void writeWordList(const std::string& path, const std::vector<WordRow>& rows,
                          const std::string& password) {
    jet::TableDef table{
        "wjck", {{"bh", jet::ColumnType::Long, 0}, {"mc", jet::ColumnType::Text, 255}}, {}};
    for (const WordRow& r : rows)
        table.rows.push_back({r.bh ? jet::Value(*r.bh) : jet::Value(std::monostate{}),
                              r.mc ? jet::Value(*r.mc) : jet::Value(std::monostate{})});
    jet::writeDatabase(path, {table}, password);
}

} // namespace quillora::testing
