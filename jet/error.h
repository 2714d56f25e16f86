#pragma once

#include "sys/error.h"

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
    Busy,           // the file kept changing while it was read (being copied over)
};
// The highest code: codes travel between processes as numbers, and a number above
// this one is not a code.
inline constexpr ErrorCode lastErrorCode = ErrorCode::Busy;

// An error of the database layer. Messages never contain a database password.
class Error : public sys::CodedError<ErrorCode> {
public:
    using CodedError::CodedError;
};

} // namespace quillora::jet
