#pragma once

// The record as rich text: the pieces of its HTML page, which the PDF's
// paginator lays out too, and the tables' columns and cells, which the table
// painter draws. Inside the report library only.

#include "report/record.h"

#include <QFont>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <vector>

namespace quillora::report::detail {

// The record's title, at its top and in each page's foot.
extern const QString title;
// The style sheet; Qt's rich text understands the part it draws with.
extern const QString styleSheet;
// The font of the PDF: Chinese fonts the PDF writer embeds.
QFont documentFont();
// The fonts the HTML page asks for, in order.
const QStringList& fontFamilies();

// The tables of a section: its hits, its variants and its allowed uses.
enum class Table { Hits, Variants, Allowed };

// A table as one section shows it: the hit and variant tables have a column
// 核对 when the reviewer decided on any of their rows.
struct TableShape {
    Table table = Table::Hits;
    bool reviewed = false;
    friend bool operator==(const TableShape&, const TableShape&) = default;
};
TableShape shapeOf(const Section& s, Table table);

struct Column {
    QString heading;
    int percent; // share of the width
};

// The columns of a table. They have fixed shares of the width, so the rows of
// one page do not move those of another.
const std::vector<Column>& columnsOf(TableShape shape);
std::size_t rowCount(const Section& s, Table table);
// The texts of the cells of row `i` of a table, unescaped.
QStringList cellsOf(const Section& s, TableShape shape, std::size_t i);
// A table with its heading and all its rows.
QString tableHtml(const Section& s, TableShape shape);

// The heading of the record and the facts of the check.
QString recordHead(const Record& record);
// The heading of a section, up to the label text.
QString sectionHead(const Section& s, std::size_t number, std::size_t of);
// The label text from `from` to `to` as its paragraph; one that goes on from a
// page before has no margin above, as a paragraph split at a page break.
QString labelParagraph(const Section& s, std::size_t from, std::size_t to);
// The heading of each table, or for the hits the line that there are none.
QString hitsHead(const Section& s);
QString variantsHead(const Section& s);
QString allowedHead(const Section& s);
// The totals that end a section.
QString totals(const Section& s);

} // namespace quillora::report::detail
