#pragma once

// quillora-check: the window's check, for label texts in files. The tool is the
// function runCheckTool; main() only passes the real arguments, streams and
// program folder, so tests run the whole tool with their own.
//
//   quillora-check [--format text|json|tsv] [--sort list|position] [--encoding NAME] [--db FILE]
//                  [--password-stdin] [--variants KINDS|all|none] [--extract]
//                  [--report FILE.pdf|FILE.html] [-j N] FILE...
//
// A FILE that is a PDF or an image (told by its first bytes, not its name) is
// checked on the text the extraction helper takes from it.
//
// The usage text (usageText below) and README.md describe the options, the
// output formats and the exit status.

#include "jet/isolated.h"
#include "tools/quillora-check/label_source.h"

#include <chrono>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::tools {

struct CheckToolContext {
    std::string programDir;   // holds quillora.ini and system/check.mdb
    std::string readerHelper; // the isolated reader's helper; empty: beside this executable
    // The extraction helper for PDFs and images; empty: beside this executable.
    std::string extractHelper;
    // How long the isolated reader may take to read the word list; the window's limit.
    std::chrono::milliseconds readerTimeout = jet::IsolatedReader::defaultTimeout;
    // How long a named pipe given as a file may go without a writer before it
    // counts as unreadable.
    std::chrono::milliseconds pipeWriterWait{10'000};
};

// Exit status, as grep and linters have it.
enum class CheckExit : int {
    Clean = 0, // every file was checked and none holds a prohibited word
    Hits = 1,  // every file was checked and at least one holds a prohibited word (or may:
               // another reading of a file of uncertain encoding does) or a variant of one,
               // or has artwork of which a part that looks like text gave none
    Error = 2, // wrong usage, a file that could not be read or decoded, a database error
};

// The usage text (also printed by --help).
extern const std::string_view checkUsageText;

// `args` without the program name. `in` is read for the file "-" and for
// --password-stdin; results go to `out`, messages to `err`.
CheckExit runCheckTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                       std::ostream& err, const CheckToolContext& context);

} // namespace quillora::tools
