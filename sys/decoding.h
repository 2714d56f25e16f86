#pragma once

// Decoding the bytes of a text file (a label, a word list) into the text the
// editor would hold.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::sys {

// Another reading of the same bytes: valid in its encoding, giving another text.
struct OtherReading {
    std::string encoding;
    std::string utf8;   // the text, so that a caller can see what it would hold
    bool close = false; // nearly as likely as the chosen reading: the choice is uncertain
};

// How a label file's bytes were read.
struct EncodingChoice {
    std::string name; // "UTF-8", "GB18030", "UTF-16LE", ... or the name given
    // Other readings of a file without a byte order mark that give another
    // admissible text and are not far less likely, most likely first; empty
    // when the bytes can be read only one way.
    std::vector<OtherReading> others;
    // Whether another reading was nearly as likely as the chosen one: then the
    // chosen text may be a misreading and the reviewer must be told.
    bool uncertain = false;
};

// A label file decoded to UTF-8.
struct DecodedLabel {
    std::string utf8; // the text, valid UTF-8, without a byte order mark
    EncodingChoice encoding;
};

// Bytes that cannot be read as a label text. what() is a Chinese phrase
// ("第 5 个字节起无法按 UTF-8 解码").
class DecodeError : public std::runtime_error {
public:
    DecodeError(const std::string& problem, std::size_t badOffset)
        : std::runtime_error(problem), badOffset_(badOffset) {}
    // The first byte that could not be decoded (from 0).
    std::size_t badOffset() const noexcept { return badOffset_; }

private:
    std::size_t badOffset_;
};

// Reads `bytes` as a label text:
//   - `encoding` given (an iconv name): the bytes are in that encoding;
//   - else a byte order mark decides (UTF-8, UTF-16LE, UTF-16BE);
//   - else empty text and an odd number of plain ASCII bytes (none above 0x7F,
//     no NUL) are UTF-8;
//   - else every reading that is valid (UTF-8, GB18030, and UTF-16LE/BE without
//     a byte order mark whose text holds no control, private-use or unassigned
//     character) is weighed: ICU's charset detector rates the bytes, and the
//     characters of each reading are rated by how common they are in Chinese
//     label text (GB2312's frequent characters, punctuation, ASCII against
//     rare and foreign characters). The best is chosen; the others are listed,
//     and when one comes close the choice is marked uncertain. Valid UTF-8
//     whose characters beyond ASCII are all letters (or combining marks) of one
//     script (Crème, Ζωή, ника, 최고) is UTF-8 however short: other encodings
//     hardly ever give such bytes. A caller that looks for words in the text
//     also looks in the other readings listed: one that holds what the chosen
//     reading lacks makes the file as doubtful as a close one.
// A byte order mark is never part of the text. Throws DecodeError for bytes that
// cannot be read, std::invalid_argument when iconv does not know `encoding` (see
// encodingKnown).
DecodedLabel decodeLabel(std::string_view bytes, const std::string& encoding = {});

namespace detail {
// decodeLabel without its shortcut for UTF-8 that leaves no doubt: every
// reading weighed. Both give the same result; tests compare them.
DecodedLabel decodeWeighingEveryReading(std::string_view bytes);
} // namespace detail

// Whether iconv can decode `encoding`.
bool encodingKnown(const std::string& encoding);

// The offset of the first byte of `s` that is not part of valid UTF-8 (no
// overlong forms, no surrogates, nothing above U+10FFFF); npos when all is valid.
std::size_t invalidUtf8At(std::string_view s);

} // namespace quillora::sys
