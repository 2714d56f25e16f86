#pragma once

// A word database for tests: the table wjck (bh Long, mc Text(255)) written
// with the project's writer.

#include "jet/writer.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillora::testing {

// One row of wjck: bh and mc (std::nullopt writes NULL).
struct WordRow {
    std::optional<std::int64_t> bh;
    std::optional<std::string> mc;
    std::optional<std::string> lw{}; // the allowed uses; the column only when a row has one
};

inline void writeWordList(const std::string& path, const std::vector<WordRow>& rows,
                          const std::string& password) {
    jet::TableDef table{
        "wjck", {{"bh", jet::ColumnType::Long, 0}, {"mc", jet::ColumnType::Text, 255}}, {}};
    const bool allowed =
        std::any_of(rows.begin(), rows.end(), [](const WordRow& r) { return r.lw.has_value(); });
    if (allowed)
        table.columns.push_back({"lw", jet::ColumnType::Memo, 0});
    for (const WordRow& r : rows) {
        table.rows.push_back({r.bh ? jet::Value(*r.bh) : jet::Value(std::monostate{}),
                              r.mc ? jet::Value(*r.mc) : jet::Value(std::monostate{})});
        if (allowed)
            table.rows.back().push_back(r.lw && !r.lw->empty() ? jet::Value(*r.lw)
                                                               : jet::Value(std::monostate{}));
    }
    jet::writeDatabase(path, {table}, password);
}

} // namespace quillora::testing
