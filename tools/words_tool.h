#pragma once

// quillora-words: builds, lists and dumps word databases. The tool is this
// function; main() only passes the real arguments, streams and program folder.
//
//   quillora-words build LIST -o FILE [--password-stdin]
//   quillora-words list [FILE] [--tsv] [--password-stdin]   (--tsv: with lb, sm, jy when present)
//   quillora-words dump FILE TABLE [--order-by COLUMN] [--password-stdin]
//   quillora-words lint FILE [--format json] [--password-stdin]   (see tools/lint_command.h)
//   quillora-words set-password [--settings FILE]
//
// Word lists (build): UTF-8 text, a BOM at the start is skipped, lines end in LF
// or CR LF. A list with a header line (a .csv or .tsv file, or one whose first
// line holds only ASCII-letter names separated by tabs or commas, one of them mc)
// is a table: the header names the columns bh, mc, lb, sm, jy (mc required),
// fields are read as RFC 4180 has them, and the table gets those columns (see
// parseTable in words_tool.cpp and README.md). Otherwise it is a plain list:
// each line is either a word, or `bh<TAB>word` with bh a decimal Long.
// Lines that are empty or hold only spaces and tabs are skipped. A word without
// a number gets its line number (1-based, counting every line of the file) as bh.
// Words are kept exactly as written (no trimming) and may hold at most 255
// UTF-16 code units. If any line is refused, every refused line is reported with
// its number and nothing is written.
//
// The database password comes from the setting DatabasePassword (environment
// variable, else quillora.ini in the program folder) or, with --password-stdin,
// from the first line of standard input; never from an argument. set-password
// stores the password it reads from standard input in the settings file.
//
// Exit codes (tools/common.h): 0 success, 1 error (a Chinese message on the
// error stream), 2 wrong usage (the usage text on the error stream).

#include "jet/writer.h"
#include "tools/common.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace quillora::tools {

struct WordsToolContext {
    std::string programDir;   // holds quillora.ini and system/check.mdb
    std::string readerHelper; // the isolated reader's helper; empty: beside this executable
};

// A list file as build reads it: the table wjck it describes, or the reasons
// it cannot be written (each completing "词表“…”"); `plain` for a list
// without a header line.
struct ListFile {
    jet::TableDef table{"wjck", {}, {}};
    std::vector<std::string> problems;
    bool plain = true;
};
ListFile parseListFile(const std::string& path, const std::string& content);

// `args` without the program name.
int runWordsTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err, const WordsToolContext& context);

} // namespace quillora::tools
