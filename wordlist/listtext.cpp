/*
 * Converts list entries to delimited text and pasted tab-separated text back to entries. On the
 * way out, listFileText writes a header line and passes each value through field for quoting. On
 * the way in, records splits the text into rows of fields, and pastedEntries then decides which
 * column each position means, from a header line if headerColumn knows its names, otherwise from
 * whether the rows start with numbers. records splits at tabs alone, whatever delimiter the export
 * was given.
 */
#include "wordlist/listtext.h"

#include <QRegularExpression>
#include <algorithm>

namespace quillora::wordlist {

namespace {

// A value such as a"b becomes "a""b", which records turns back into a"b.
QString field(const QString& value, QChar delimiter) {
    if (!value.contains(delimiter) && !value.contains(u'"') && !value.contains(u'\n') &&
        !value.contains(u'\r'))
        return value;
    QString quoted = value;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// The records of `text`, split at tabs and line breaks, quoted fields as above.
std::vector<QStringList> records(const QString& text) {
    std::vector<QStringList> out;
    QStringList record;
    QString current;
    // wasQuoted remembers that the current field has already had its quoted part, so a quote after
    // an empty "" is taken as text instead of opening a second one.
    bool quoted = false, wasQuoted = false;
    auto endField = [&] {
        record << current;
        current.clear();
        wasQuoted = false;
    };
    auto endRecord = [&] {
        endField();
        // Blank lines and rows of bare tabs end here without reaching the caller.
        if (std::any_of(record.begin(), record.end(),
                        [](const QString& f) { return !f.isEmpty(); }))
            out.push_back(record);
        record.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"') {
                // Two quotes inside a quoted field stand for one; the extra ++i steps over the
                // second so that it does not close the field.
                if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                    current += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                current += c;
            }
        } else if (c == u'"' && current.isEmpty() && !wasQuoted) {
            // A quote opens a quoted field just at its start, so 5"x stays as typed.
            quoted = wasQuoted = true;
        } else if (c == u'\t') {
            endField();
        } else if (c == u'\n') {
            // Drops the CR of a CRLF line end, which would otherwise stay in the row's last field.
            if (current.endsWith(u'\r'))
                current.chop(1);
            endRecord();
        } else {
            current += c;
        }
    }
    // The last line may lack a line break, and an unclosed quote also ends here with what it has
    // gathered.
    if (!current.isEmpty() || !record.isEmpty())
        endRecord();
    return out;
}

// Matches the short names in any case, the window's headings exactly, both after trimming. The
// position in names is returned as the column number, so its order must follow the column order.
// -1 means no column.
int headerColumn(const QString& name) {
    static const QStringList names{"bh", "mc", "lb", "sm", "jy"};
    const QString n = name.trimmed().toLower();
    if (const auto i = names.indexOf(n); i >= 0)
        return static_cast<int>(i);
    for (int c = 0; c < columnCount; ++c)
        if (columnHeading(c) == name.trimmed())
            return c;
    if (name.trimmed() == QStringLiteral("建议用语"))
        return Jy;
    return -1;
}

} // namespace

QString listFileText(const std::vector<Entry>& entries, const ListShape& shape, QChar delimiter) {
    std::vector<int> columns{Bh, Mc};
    for (int c : {Lb, Sm, Jy})
        if (shape.has(c))
            columns.push_back(c);
    QString out;
    for (std::size_t i = 0; i < columns.size(); ++i)
        out += (i ? QString(delimiter) : QString()) +
               QString::fromLatin1(columnNames[static_cast<std::size_t>(columns[i])]);
    out += u'\n';
    for (const Entry& e : entries) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            out += (i ? QString(delimiter) : QString()) + field(e.text(columns[i]), delimiter);
        out += u'\n';
    }
    return out;
}

std::vector<Entry> pastedEntries(const QString& text) {
    std::vector<QStringList> rows = records(text);
    if (rows.empty())
        return {};
    std::vector<int> columns;
    const QStringList& first = rows.front();
    // One unknown cell, or no word column, makes the first line data, so a row of ordinary words
    // is not lost as a header.
    if (std::all_of(first.begin(), first.end(),
                    [](const QString& f) { return headerColumn(f) >= 0; }) &&
        std::any_of(first.begin(), first.end(),
                    [](const QString& f) { return headerColumn(f) == Mc; })) {
        for (const QString& f : first)
            columns.push_back(headerColumn(f));
        rows.erase(rows.begin());
    } else {
        static const QRegularExpression number(QStringLiteral("^\\s*[+-]?\\d+\\s*$"));
        // Each row needs a second field here, so a pasted single column of numbers is read as
        // words, while "3, tab, 第一" gives number 3 and word 第一.
        const bool numbered = std::all_of(rows.begin(), rows.end(), [](const QStringList& r) {
            return r.size() > 1 && number.match(r.front()).hasMatch();
        });
        columns =
            numbered ? std::vector<int>{Bh, Mc, Lb, Sm, Jy} : std::vector<int>{Mc, Lb, Sm, Jy};
    }
    std::vector<Entry> out;
    for (const QStringList& r : rows) {
        Entry e;
        // Short rows leave the remaining columns at their defaults, and fields beyond the known
        // columns are ignored.
        for (qsizetype i = 0; i < r.size() && i < static_cast<qsizetype>(columns.size()); ++i)
            setText(e, columns[static_cast<std::size_t>(i)], r.at(i));
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace quillora::wordlist
