#pragma once

// Decoding a label file into the text the editor would hold.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillora::tools {

// A label file decoded to UTF-8, or where decoding failed.
struct DecodedLabel {
    bool ok = false;
    std::string utf8;     // the text, valid UTF-8, without a byte order mark
    std::string encoding; // what the bytes were read as: "UTF-8", "GB18030", "UTF-16LE", ...
    std::string problem; // when !ok: why, as a Chinese phrase ("第 5 个字节起无法按 UTF-8 解码")
    std::size_t badOffset = 0; // when !ok: the first byte that could not be decoded (from 0)
};

// Reads `bytes` as a label text:
//   - `encoding` given (an iconv name): the bytes are in that encoding;
//   - else a byte order mark decides (UTF-8, UTF-16LE, UTF-16BE);
//   - else valid UTF-8 is UTF-8, anything else GB18030.
// A byte order mark is never part of the text. Throws std::invalid_argument when
// iconv does not know `encoding` (see encodingKnown).
DecodedLabel decodeLabel(std::string_view bytes, const std::string& encoding = {});

// Whether iconv can decode `encoding`.
bool encodingKnown(const std::string& encoding);

// The offset of the first byte of `s` that is not part of valid UTF-8 (no
// overlong forms, no surrogates, nothing above U+10FFFF); npos when all is valid.
std::size_t invalidUtf8At(std::string_view s);

} // namespace quillora::tools
