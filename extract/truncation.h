#pragma once

// Whether an encoded picture ends where its own structure says it does. Qt's
// readers decode a JPEG, GIF or BMP that was cut short (an interrupted copy)
// as far as the bytes go and fill the rest, without an error; a label read from
// such a picture would be checked as if it were whole. Used in the helper only:
// it walks the untrusted bytes.

#include <string_view>

namespace quillora::extract::helper {

// True when `bytes` (PNG, JPEG, GIF, BMP, TIFF or WebP, by its first bytes)
// stops before its end: a PNG before IEND, a JPEG before EOI or without any
// scan, a GIF before its trailer, a BMP shorter than its pixel rows, a TIFF
// whose directories or strips lie beyond the end, a WebP shorter than its RIFF
// size. Other bytes give false (the decoder judges them).
bool cutShort(std::string_view bytes);

} // namespace quillora::extract::helper
