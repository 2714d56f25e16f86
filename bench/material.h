#pragma once

// The generated material the benchmarks share, made once per process and kept:
// word lists, texts with hits planted from those lists, and password-protected
// word databases (a `wjck` table written with the project's own writer).

#include "bench/generator.h"

#include <cstddef>
#include <string>
#include <vector>

namespace quillora::bench {

inline constexpr const char* databasePassword = "bench#2024";

// The list of `count` words.
const std::vector<std::u16string>& words(std::size_t count);
// The text of `bytes` UTF-16 bytes with hits planted from words(listSize), with
// '\n' line breaks, as pasted into the editor.
const std::u16string& text(std::size_t bytes, std::size_t listSize);
// The same text as the editor's document holds it (U+2029 between lines).
const std::u16string& documentText(std::size_t bytes, std::size_t listSize);
// A word database holding words(count) as rows bh = 1..count, mc = the word,
// protected by databasePassword. Written on first use into a temporary directory
// that is removed when the process ends.
const std::string& database(std::size_t count);

// Writes the word database for `list` at `path`.
void writeWordDatabase(const std::string& path, const std::vector<std::u16string>& list,
                       const std::string& password = databasePassword);

} // namespace quillora::bench
