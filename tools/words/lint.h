#pragma once

// quillora-words lint FILE [--format json] [--password-stdin]
//
// The list check of the word-list workbench (wordlist/lint.h) on a word
// database or a list file (as build reads it; a database is known by its
// first bytes). One finding a line: its rows (1-based positions in the list:
// check order for a database, file order for a list), its severity and kind,
// its message; with --format json one JSON object a line with kind, severity
// ("error" or "info"), rows, message and, where there is one, fix. Lines of a
// list file that build refuses are errors of kind "unreadable". Exit status 1
// when there is an error, 0 otherwise, 2 for wrong usage.

#include "tools/words/tool.h"

namespace quillora::tools {

// `args` starts with "lint". Throws UsageError for wrong usage.
int runLint(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
            std::ostream& err, const WordsToolContext& context);

} // namespace quillora::tools
