#pragma once

// What quillora-words and quillora-check share: how a run gets its database
// password, how arguments are shown in messages and the guard that turns any
// escaping exception into a message.

#include "list/settings.h"
#include "list/store.h"

#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace quillora::tools {

// Wrong usage; what() is the sentence that says what is wrong.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The option that takes the password from standard input.
inline constexpr std::string_view passwordStdinOption = "--password-stdin";

// Throws UsageError for an argument that tries to pass a password on the command
// line (--password, --password=..., and the like), where other users could read it.
void refusePasswordArgument(std::string_view arg);

// The password on the first line of `in`, without its line ending (LF or CR LF).
std::string passwordLine(std::istream& in);

// Where a run takes the database password from: with --password-stdin the
// first line of `in`, read now; otherwise the setting DatabasePassword of
// `programDir`, read when the database is opened.
list::WordStore::SettingSource passwordSource(bool fromStdin, std::istream& in,
                                              const std::string& programDir);

// An argument as a message shows it: control characters escaped, so that an
// argument cannot break a message's line or steer a terminal.
std::string shownArgument(std::string_view arg);

// The file that writing to `path` should replace: when `path` is a symbolic
// link (or a chain of them), the file it finally points to, so that the link
// stays a link; otherwise `path` itself. Throws jet::Error(WriteFailed) for a
// loop of links.
std::string writeTarget(const std::string& path);

// Runs a tool's body. Anything it throws becomes one Chinese sentence on `err`
// and `errorCode` (a database or settings error, running out of memory, anything
// else); the password is never part of such a sentence.
int guardedRun(std::ostream& err, int errorCode, const std::function<int()>& body);

// The same for a tool whose exit codes are the scoped enumeration `Exit`.
template <class Exit, class Body>
requires std::is_enum_v<Exit> Exit guardedRun(std::ostream& err, Exit errorCode, Body&& body) {
    return static_cast<Exit>(
        guardedRun(err, static_cast<int>(errorCode), [&] { return static_cast<int>(body()); }));
}

} // namespace quillora::tools
