#pragma once

// quillora-words: builds, lists and dumps word databases. The tool is this
// function; main() only passes the real arguments, streams and program folder.
//
//   quillora-words build LIST -o FILE [--allow-empty] [--force] [--password-stdin]
//   quillora-words list [FILE] [--tsv | --csv] [--password-stdin]
//   quillora-words dump FILE TABLE [--order-by COLUMN] [--password-stdin]
//   quillora-words lint FILE [--format json] [--password-stdin]   (see tools/words/lint.h)
//   quillora-words set-password [--settings FILE]
//
// Word lists (build) are read by list/listfile.h: its forms (plain, TSV,
// CSV), encodings and escaping, which `list` prints in. If any line is refused,
// every refused line is reported with its number and nothing is written; a list
// without words is written only with --allow-empty (an empty database lets every
// label pass). An existing file is replaced only when it is a word database
// that the password opens and that holds nothing else, unless --force is given
// (then a backup of it is kept beside it).
//
// The database password comes from the setting DatabasePassword (environment
// variable, else quillora.ini in the program folder) or, with --password-stdin,
// from the first line of standard input; never from an argument. set-password
// stores the password it reads from standard input in the settings file.

#include "jet/writer.h"
#include "tools/common.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace quillora::tools {

// Exit codes of quillora-words.
enum class WordsExit : int {
    Ok = 0,    // success
    Error = 1, // an error: a Chinese message on the error stream
    Usage = 2, // wrong usage: the usage text on the error stream
};

struct WordsToolContext {
    std::string programDir;   // holds quillora.ini and system/check.mdb
    std::string readerHelper; // the isolated reader's helper; empty: beside this executable
};

// `args` without the program name.
int runWordsTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err, const WordsToolContext& context);

} // namespace quillora::tools
