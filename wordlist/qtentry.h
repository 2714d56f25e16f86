#pragma once

// The list's rows as the workbench's Qt code reads and edits them: the thin
// layer between list::Entry (UTF-8) and Qt's strings.

#include "list/entry.h"

#include <QString>

namespace quillora::wordlist {

using list::Bh;
using list::Entry;
using list::Jy;
using list::Lb;
using list::Lw;
using list::Mc;
using list::Shape;
using list::Sm;
using list::WordColumn;
inline constexpr int columnCount = static_cast<int>(list::wordColumnCount);

inline QString qt(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// The column's heading in the window and in messages ("词").
inline QString columnHeading(int column) {
    return qt(std::string(list::wordColumns[static_cast<std::size_t>(column)].heading));
}

// The entry's value in `column` (its number in the table) as Qt text.
inline QString text(const Entry& entry, int column) {
    return qt(entry.text(static_cast<WordColumn>(column)));
}

// Sets the entry's value in `column` from Qt text; false when bh is no number.
inline bool setText(Entry& entry, int column, const QString& value) {
    return list::setText(entry, static_cast<WordColumn>(column), value.toStdString());
}

} // namespace quillora::wordlist
