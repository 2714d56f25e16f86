#pragma once

// The word table: the one description of the table that holds the prohibited
// words. The check reads it with the query below, the workbench opens and saves
// it, quillora-words builds and lists it, and word-list files name its columns.
// A new optional column is one more entry in WordColumn and wordColumns (and a
// field of Entry): the readers, the writers and the list files follow them.

#include "jet/writer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::list {

inline constexpr std::string_view wordTableName = "wjck";

// The columns, in the order a built table holds them: the number that orders
// the list, the word, the three optional columns that explain it, and the
// optional column of its allowed uses. Their
// values are also the columns' numbers in the workbench's table.
enum WordColumn : std::size_t {
    Bh, // number (Long): the list's order
    Mc, // the word
    Lb, // category
    Sm, // why the wording is not allowed
    Jy, // a suggested wording
    Lw, // the word's allowed uses: phrases in which it is no finding
};
inline constexpr std::size_t wordColumnCount = 6;

struct WordColumnSpec {
    std::string_view name;
    jet::ColumnType type;
    std::size_t maxLength;    // Text: UTF-16 code units, as Jet counts; SIZE_MAX otherwise
    std::string_view what;    // how a message names a value of the column
    std::string_view heading; // the column's heading in the workbench and in pasted rows
};

// sm, jy and lw are memos: an explanation, a suggested wording or a list of
// phrases can run past the longest Text column.
inline constexpr std::array<WordColumnSpec, wordColumnCount> wordColumns{{
    {"bh", jet::ColumnType::Long, SIZE_MAX, "编号", "编号"},
    {"mc", jet::ColumnType::Text, jet::maxTextLength, "词", "词"},
    {"lb", jet::ColumnType::Text, jet::maxTextLength, "类别（lb）", "类别"},
    {"sm", jet::ColumnType::Memo, SIZE_MAX, "说明（sm）", "说明"},
    {"jy", jet::ColumnType::Memo, SIZE_MAX, "建议用语（jy）", "建议"},
    {"lw", jet::ColumnType::Memo, SIZE_MAX, "例外用法（lw）", "例外用法"},
}};

constexpr const WordColumnSpec& spec(WordColumn c) {
    return wordColumns[static_cast<std::size_t>(c)];
}

// The range of bh: a Jet Long.
inline constexpr std::int64_t minWordNumber = INT32_MIN;
inline constexpr std::int64_t maxWordNumber = INT32_MAX;

// The query that yields the list in list order (bh, mc), as the check has always
// asked it.
inline constexpr std::string_view wordListQuery = "SELECT bh,mc from wjck order by bh";

// The optional columns: every column after mc.
inline constexpr std::size_t firstOptionalColumn = static_cast<std::size_t>(WordColumn::Lb);
inline constexpr bool isOptional(WordColumn c) {
    return static_cast<std::size_t>(c) >= firstOptionalColumn;
}

// The optional columns read with the list when the table has them: lb, sm, jy.
inline const std::vector<std::string> explanationColumns = [] {
    std::vector<std::string> names;
    for (std::size_t c = firstOptionalColumn; c < wordColumnCount; ++c)
        names.emplace_back(wordColumns[c].name);
    return names;
}();

// The column a name stands for: a column's name without regard to ASCII case
// (as Jet compares names), or, where `headings` is set, its heading ("词") or
// "建议用语" for jy.
std::optional<WordColumn> columnNamed(std::string_view name, bool headings = false);

// How a built table defines `column`.
inline jet::ColumnDef columnDefinition(WordColumn column) {
    const WordColumnSpec& s = spec(column);
    jet::ColumnDef def{std::string(s.name), s.type};
    if (s.type == jet::ColumnType::Text)
        def.textLength = static_cast<int>(s.maxLength);
    return def;
}

} // namespace quillora::list
