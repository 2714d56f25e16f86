#pragma once

// Where quillora-check takes a label from: a file named on the command line or
// standard input, read as a label text or, for a PDF or an image, handed to
// the extraction helper. The result is the text and where it came from, or a
// LabelError with the sentence for the reviewer.

#include "extract/extraction.h"
#include "sys/decoding.h"
#include "sys/error.h"

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillora::tools {

using sys::DecodedLabel;
using sys::DecodeError;
using sys::decodeLabel;
using sys::EncodingChoice;
using sys::encodingKnown;
using sys::invalidUtf8At;
using sys::OtherReading;

// The most bytes read from one file (or standard input): label texts are a few
// kilobytes, the window's own largest texts 16 MB. A larger file, an endless
// device or pipe is an error for that file; the others are still checked.
inline constexpr std::size_t labelSizeLimit = std::size_t{64} << 20;

// A label's text and where it came from.
struct Label {
    std::string utf8; // the text: decoded, or taken from a PDF or image
    // A text file: how its bytes were read.
    std::optional<EncodingChoice> encoding;
    // A PDF or an image: what the extraction helper took from it.
    std::optional<extract::Extraction> extraction;
};

// A label that could not be read, decoded or extracted; what() is the whole
// Chinese sentence ("无法读取文件“a.txt”：文件不存在。").
class LabelError : public sys::UserError {
public:
    using sys::UserError::UserError;
};

// How messages name a FILE argument: "标准输入" for "-", else 文件“NAME”.
std::string shownName(const std::string& file);

// Whether `file` names standard input: "-", /dev/stdin and its other names, or
// the pipe or socket standard input is.
bool isStandardInput(const std::string& file);

// The text as the editor holds it once pasted, in UTF-16: line breaks (CR LF,
// CR, LF) and the editor's frame markers U+FDD0 and U+FDD1 become paragraph
// separators.
std::u16string editorText(std::string_view utf8);

class LabelSource {
public:
    // `in` is standard input; `encoding` the --encoding name (empty: detected);
    // `pipeWriterWait` how long a named pipe may go without a writer.
    LabelSource(std::istream& in, const extract::IsolatedExtractor& extractor, std::string encoding,
                std::chrono::milliseconds pipeWriterWait);

    // The label of the FILE argument `file`. Standard input is read once: a
    // second argument naming it is a LabelError. Throws LabelError.
    Label read(const std::string& file);

private:
    std::string readBytes(const std::string& file, bool fromStdin);
    Label fromBytes(const std::string& file, std::string bytes);

    std::istream& in_;
    const extract::IsolatedExtractor& extractor_;
    std::string encoding_;
    std::chrono::milliseconds pipeWriterWait_;
    std::optional<std::string> stdinReadAs_; // the argument standard input was read as
};

} // namespace quillora::tools
