#pragma once

// UTF-8 for the database layer (which does not use Qt): the one decoder and
// encoder that the writer, the password decoding and the text ordering share.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillora::sys::utf8 {

// Appends the UTF-8 form of `c` (below 0x110000). A lone surrogate is written in
// the three-byte form, which no valid UTF-8 text contains, so it can never compare
// equal to one.
void append(std::string& out, char32_t c);

// Decodes the well-formed sequence at s[i] and moves `i` past it; std::nullopt
// (and `i` unchanged) for a malformed one: a stray or missing continuation byte,
// an overlong form, a surrogate or a value above U+10FFFF.
std::optional<char32_t> next(std::string_view s, std::size_t& i);

// `s` as UTF-16 code units; std::nullopt when it is not valid UTF-8.
std::optional<std::u16string> toUtf16(std::string_view s);

// UTF-16 code units as UTF-8; surrogate pairs are combined, lone surrogates kept
// as described at append().
std::string fromUtf16(std::u16string_view units);

} // namespace quillora::sys::utf8
