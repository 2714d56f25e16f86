#pragma once

#include "jet/value.h"

#include <string>
#include <vector>

namespace quillora::jet {

enum class ColumnType { Long, Text, Memo };

struct ColumnDef {
    std::string name;
    ColumnType type = ColumnType::Text;
    int textLength = 255; // Text only: maximum characters, 1..255
};

struct TableDef {
    std::string name;
    std::vector<ColumnDef> columns;
    std::vector<Row> rows; // Integer for Long, Text (UTF-8) for Text/Memo, monostate for NULL
};

// Writes a new Jet 4 database holding `tables`, protected by `password` (empty:
// none; at most 20 characters). Atomic: the file appears complete or not at all;
// an existing file at `path` is replaced only on success. Throws Error.
void writeDatabase(const std::string& path, const std::vector<TableDef>& tables,
                   const std::string& password);

} // namespace quillora::jet
