#pragma once

// Errors a reviewer reads: the base type of the layers' own errors, the one
// function that turns any exception into a Chinese sentence, and how a name is
// quoted in such a sentence.

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillora::sys {

// An error whose message is a complete Chinese sentence for the reviewer. The
// layers' error types (jet::Error, extract::Error, ...) derive from it, so a
// boundary that shows errors needs to know none of them.
class UserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A layer's error: a UserError with a code from the layer's own list, which lets
// programs and tests tell the cases apart without parsing text.
template <typename Code> class CodedError : public UserError {
public:
    CodedError(Code code, const std::string& message) : UserError(message), code_(code) {}
    Code code() const noexcept { return code_; }

private:
    Code code_;
};

// The sentence to show for an exception: a UserError's own message; for
// running out of memory, for a failed file or system operation and for
// anything else a Chinese sentence (the latter with the technical text in
// brackets, for a bug report). Never throws.
std::string userMessage(const std::exception& e) noexcept;
std::string userMessage(const std::exception_ptr& e) noexcept;

// A name (a file, a table, a column, a query) set off in a message with Chinese
// quotation marks. Control characters in it are written as \n, \t, \r or \xHH,
// so a hostile file name cannot break a message's line or steer a terminal.
std::string inQuotes(std::string_view name);

} // namespace quillora::sys
