#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillora::wordlist {

// The columns of the list table wjck, in the order the window shows them.
enum Column { Bh = 0, Mc, Lb, Sm, Jy };
inline constexpr int columnCount = 5;
// Their names in the database and in list files.
inline constexpr std::array<const char*, columnCount> columnNames{"bh", "mc", "lb", "sm", "jy"};
// Their headings in the window and in messages.
QString columnHeading(int column);

// One row of the list. An empty text stands for NULL: the check reads both alike,
// and saving writes an empty category, reason or suggestion as NULL.
struct Entry {
    std::optional<std::int64_t> bh;
    QString mc, lb, sm, jy;

    QString text(int column) const; // bh as decimal, empty for none
    friend bool operator==(const Entry&, const Entry&) = default;
};

// How the list's table is made: which optional columns it has and how long its
// text columns may be (UTF-16 code units; 0 for a Memo, whose length is free).
struct ListShape {
    bool hasLb = true, hasSm = true, hasJy = true;
    int mcLength = 255;
    int lbLength = 255;
    int smLength = 0;
    int jyLength = 0;

    bool has(int column) const;
    int length(int column) const; // 0: no limit
    friend bool operator==(const ListShape&, const ListShape&) = default;
};

// The entry's value in `column` set from text: for bh a decimal number (an empty
// text clears it); false when the text is not a number of a Long.
bool setText(Entry& entry, int column, const QString& text);

} // namespace quillora::wordlist
