#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillora::check {

// The program's own texts, UTF-8.

// The message shown when a check has finished, chosen by its hit count.
std::string completionMessage(std::int64_t hitCount);

// The result line written under the editor after a check.
std::string resultLine(std::int64_t hitCount);

// The status bar's note after a check that found variants (words of the list
// written in another form, underlined in orange): short, beside the guidance.
std::string variantsStatusLine(std::size_t variantCount);

// The status bar's note of the allowed uses of the last check (words of the
// list inside a phrase their row allows: no hits), after the variants' line.
std::string allowedStatusLine(std::size_t allowedCount);

// What the findings window says when the variants could not be looked for:
// `reason` (a Chinese sentence) and that only the exact check ran.
std::string variantsNotSearchedMessage(std::string_view reason);

// The caption of the program's message and error boxes, from the executable's
// path: its file name, cut before the first full stop, every character after the
// first in lower case ("/opt/Quillora.2.exe" -> "Quillora").
std::string applicationTitle(std::string_view executablePath);

// The text of an error box for an error message: a full stop is appended when the
// message's last character sorts after "." in the byte order of the Chinese code
// page (GBK), that is, unless it is ASCII punctuation, a space or a control
// character at or below "."; a message that ends in the ideographic full stop
// "。" already has one, and an empty message stays empty.
std::string errorBoxText(std::string_view message);

} // namespace quillora::check
