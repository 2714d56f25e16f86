#pragma once

// The commands of quillora-words, one file each, and what they share: the
// arguments after the command's name and where the password comes from.

#include "tools/words/tool.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace quillora::tools::words {

// The command line after the command name: positional arguments and options.
struct Arguments {
    std::vector<std::string> positional;
    std::optional<std::string> output;
    std::optional<std::string> orderBy;
    std::optional<std::string> settings;
    bool tsv = false;
    bool csv = false;
    bool allowEmpty = false;
    bool force = false;
    bool passwordStdin = false;
};

// The streams and folders of one run.
struct Run {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    const WordsToolContext& context;
};

// build LIST -o FILE [--allow-empty] [--force]
WordsExit build(const Arguments& a, const Run& run);
// list [FILE] [--tsv | --csv]
WordsExit list(const Arguments& a, const Run& run);
// dump FILE TABLE [--order-by COLUMN]
WordsExit dump(const Arguments& a, const Run& run);
// set-password [--settings FILE]
WordsExit setPassword(const Arguments& a, const Run& run);

} // namespace quillora::tools::words
