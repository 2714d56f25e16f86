#pragma once

#include <stdexcept>
#include <string>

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
};

// An error of the database layer. Messages never contain a database password.
class Error : public std::runtime_error {
public:
    Error(ErrorCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
    ErrorCode code() const noexcept { return code_; }

private:
    ErrorCode code_;
};

} // namespace quillora::jet
