#pragma once

#include "jet/value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::jet {

enum class ColumnType { Long, Text, Memo };

// The longest Text column Jet 4 has: 255 characters (UTF-16 code units).
inline constexpr int maxTextLength = 255;

struct ColumnDef {
    std::string name;
    ColumnType type = ColumnType::Text;
    int textLength = maxTextLength; // Text only: maximum characters, 1..maxTextLength
};

struct TableDef {
    std::string name;
    std::vector<ColumnDef> columns;
    std::vector<Row> rows; // Integer for Long, Text (UTF-8) for Text/Memo, monostate for NULL
};

// Writes a new Jet 4 database holding `tables`, protected by `password` (empty:
// none; at most 20 characters). Atomic: the file appears complete or not at all;
// an existing file at `path` is replaced only on success. Throws Error.
//
// Text values are stored as UTF-16; a Text(n) column holds at most n UTF-16 code
// units (see textLength). Refused with Error(InvalidData), before anything is
// written: text that is not valid UTF-8 or contains U+0000, text longer than its
// column, a value of the wrong kind for its column, a row longer than a Jet row
// may be, a definition that does not fit one page, bad or duplicate names, a text
// beginning with U+FEFF that also holds a character U+xx00 (Jet cannot store that
// combination), and a password that is too long. Write errors: Error(WriteFailed).
void writeDatabase(const std::string& path, const std::vector<TableDef>& tables,
                   const std::string& password);

// The length of `utf8` as a Text column counts it: UTF-16 code units, so a
// character outside the Basic Multilingual Plane counts twice. std::nullopt when
// `utf8` is not valid UTF-8.
std::optional<std::size_t> textLength(std::string_view utf8);

// A text of `units` (UTF-16 code units, as Text columns and the password are
// limited) longer than `maxUnits`, as a phrase that counts characters: "长 256
// 个字符，超过上限 255 个字符", and for characters outside the Basic
// Multilingual Plane, which take two units each, "长 128 个字符（表情符号、生僻字
// 等各占 2 个位置，共占 256 个），超过上限 255 个位置".
std::string lengthOverLimit(std::u16string_view units, std::size_t maxUnits);

// The limit of `maxUnits` code units as a message tells it to a writer of
// `units`: "最多 20 个字符", noting that some characters take two places when
// `units` holds such.
std::string unitLimit(std::u16string_view units, std::size_t maxUnits);

// Why `utf8` cannot be stored in a Text column of `maxLength` characters, as a
// Chinese phrase that completes "…的文本" (e.g. "长 256 个字符，超过上限 255 个字符");
// std::nullopt when it can. Memo columns: pass SIZE_MAX.
std::optional<std::string> textProblem(std::string_view utf8, std::size_t maxLength);

} // namespace quillora::jet
