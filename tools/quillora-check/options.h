#pragma once

// The command line of quillora-check: its options and FILE arguments.

#include "check/fold.h"
#include "tools/quillora-check/printers.h"

#include <optional>
#include <string>
#include <vector>

namespace quillora::tools {

struct Options {
    Format format = Format::Text;
    bool byPosition = false; // --sort position
    std::string encoding;
    std::optional<std::string> database;
    bool passwordStdin = false;
    bool extractOnly = false;          // --extract
    std::optional<std::string> report; // --report
    // --variants; std::nullopt: the setting Variants beside the program.
    std::optional<check::VariantKinds> variants;
    // -j: how many files are checked at once; std::nullopt: the processor count.
    std::optional<unsigned> jobs;
    bool help = false;
    std::vector<std::string> files;
};

// The options of `args` (without the program name). Throws UsageError for
// wrong usage, with the sentence that says what is wrong.
Options parseOptions(const std::vector<std::string>& args);

} // namespace quillora::tools
