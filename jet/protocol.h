#pragma once

// The reply of the reader helper on its standard output: a framed binary form of
// a ResultSet or an Error, so that typed values cross the process boundary
// exactly and fast.
//
//   "QJR1" u8 status
//   status 0: u32 columns, per column (u32 length, bytes); u64 rows; per cell a
//             tag: 0 NULL, 1 int64 (8 bytes), 2 double (8 bytes), 3 text (u32 length, bytes)
//   status 1: u32 error code, u32 length, message bytes (no NUL)
//   "QEND"
// All integers little-endian. Every row has one cell per column.

#include "jet/error.h"
#include "jet/value.h"

#include <string>
#include <string_view>

namespace quillora::jet::detail {

// The environment variable in which the reader passes its process number to the
// helper.
inline constexpr char parentVariable[] = "QUILLORA_JETREAD_PARENT";

std::string encodeResult(const ResultSet& result);
std::string encodeError(const Error& error);

// Returns the result, or throws the Error the reply carries. Throws
// Error(ReaderFailed) naming `path` when the reply is truncated or malformed.
ResultSet decodeReply(std::string_view reply, const std::string& path);
// The same, handing the rows to `sink` as they are decoded. A malformed reply
// throws after the rows before the fault have been handed over.
void decodeReply(std::string_view reply, const std::string& path, RowSink& sink);
// Whether `reply` is one whole frame, of a result or of an error: what
// decodeReply accepts. A reply cut short by a crash of the helper is not.
bool replyComplete(std::string_view reply);

} // namespace quillora::jet::detail
