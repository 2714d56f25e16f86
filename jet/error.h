#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace quillora::jet {

// What went wrong with a database file. The message of an Error is a complete
// Chinese sentence for the reviewer; the code lets programs and tests tell the
// cases apart without parsing text.
enum class ErrorCode {
    FileMissing,    // the file does not exist
    FileUnreadable, // it exists but cannot be opened or read (permissions, a directory, ...)
    NotJet,         // not a Jet 3 / Jet 4 database (empty, truncated, foreign, random bytes)
    WrongPassword,  // the supplied database password does not match the file's
    TableMissing,   // the requested table does not exist
    ColumnMissing,  // a requested column does not exist in the table
    Damaged,        // a Jet file whose inner structure cannot be read
    ReaderFailed,   // the isolated reader crashed, timed out or could not be started
    BadQuery,       // a query text the layer does not understand
    WriteFailed,    // a database file could not be written
    InvalidData,    // values that cannot be stored (writer)
    Busy,           // the file kept changing while it was read (being copied over)
};
// The highest code: codes travel between processes as numbers, and a number above
// this one is not a code.
inline constexpr ErrorCode lastErrorCode = ErrorCode::Busy;

// An error of the database layer. Messages never contain a database password.
class Error : public std::runtime_error {
public:
    Error(ErrorCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
    ErrorCode code() const noexcept { return code_; }

private:
    ErrorCode code_;
};

// A name (a file, a table, a column, a query) set off in a message with Chinese
// quotation marks. Control characters in it are written as \n, \t, \r or \xHH,
// so a hostile file name cannot break a message's line or steer a terminal.
inline std::string inQuotes(std::string_view name) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string s = "“";
    s.reserve(name.size() + 8);
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n')
            s += "\\n";
        else if (c == '\t')
            s += "\\t";
        else if (c == '\r')
            s += "\\r";
        else if (u < 0x20 || u == 0x7F) {
            s += "\\x";
            s += hex[u >> 4];
            s += hex[u & 0xF];
        } else {
            s += c;
        }
    }
    s += "”";
    return s;
}

} // namespace quillora::jet
