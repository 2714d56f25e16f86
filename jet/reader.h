#pragma once

#include "jet/value.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillora::jet {

// The code page of Jet 3 text unless told otherwise: our users' systems write GBK.
inline constexpr const char* defaultJet3Charset = "CP936";

struct OpenOptions {
    // Compared with the database password stored in the file, case-sensitively.
    // A file without a password opens with any value.
    std::string password;
    // Code page of the text of Jet 3 files (their header does not record it
    // reliably). Any name iconv knows.
    std::string jet3Charset = defaultJet3Charset;
};

// Reads the named columns of a table (all columns when `columns` is empty) in
// physical row order, in process, from a private copy of the file taken first (a
// file copied over meanwhile gives Error(Busy), never a mixture). Every row the
// table records comes back, or Error(Damaged). Only the isolated reader's helper and tests call
// this directly: libmdb can crash on damaged files, so everything that opens a
// user's database goes through IsolatedReader.
// `optionalColumns` are read as well when the table has them (names matched as
// for `columns`) and follow `columns` in the result under the names asked for;
// those it lacks, and those already among `columns`, are left out. No other
// column is decoded, so a damaged value elsewhere in a row does not fail the read.
ResultSet readTable(const std::string& path, const std::string& table,
                    const std::vector<std::string>& columns, const OpenOptions& options,
                    const std::vector<std::string>& optionalColumns = {});

// The one form of query the layer understands:
//   SELECT col[, col ...] FROM table [ORDER BY col [ASC]]
// (keywords case-insensitive, names as in the database; `*` for all columns).
struct SelectQuery {
    std::vector<std::string> columns; // empty: all columns
    std::string table;
    std::string orderBy; // empty: physical order
};
SelectQuery parseSelect(std::string_view sql);

// What a database holds besides `table`, and how `table` is made, for a program
// that rewrites the file with that table alone and must not lose anything else.
// Columns kind, name, type, size; one row for each
//   - object a user made: kind "table", "linked", "query", "relation", "form",
//     "report", "macro" or "module" (`table` itself is left out; system tables,
//     containers and properties too), with its name;
//   - column of `table`: kind "column", its name, type "Long", "Text", "Memo" or
//     "Type<n>" (libmdb's number), size: characters for Text, bytes otherwise;
//   - index of `table`: kind "index".
// A database without `table` gives the objects alone.
ResultSet describeDatabase(const std::string& path, const std::string& table,
                           const OpenOptions& options);

namespace detail {
class Snapshot;
}

// Runs a query in process: readTable, then orderBy. The optional columns the
// table has follow the query's columns (see readTable); a query of all columns
// has them already.
ResultSet runQuery(const std::string& path, std::string_view sql, const OpenOptions& options,
                   const std::vector<std::string>& optionalColumns = {});
// The same on a copy of the file at `path` taken before (detail::Snapshot),
// read once as it is: no copy is taken again (the caller decides about a copy
// that reads as damaged while the file has changed).
ResultSet runQuery(const detail::Snapshot& snapshot, const std::string& path, std::string_view sql,
                   const OpenOptions& options,
                   const std::vector<std::string>& optionalColumns = {});

} // namespace quillora::jet
