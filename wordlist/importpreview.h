#pragma once

// What importing a list file would do to the list, shown before anything changes.

#include "wordlist/qtentry.h"

#include <QStringList>
#include <vector>

namespace quillora::wordlist {

enum class ImportMode {
    Add,     // the file's words are added; a word already listed takes the file's
             // category, reason and suggestion where the file has them
    Replace, // the file's list replaces the list
};

struct ImportPreview {
    std::vector<Entry> added;                     // as they will be listed
    std::vector<std::pair<Entry, Entry>> changed; // before, after (same word)
    std::vector<Entry> removed;                   // Replace only
    // The file's entries that change nothing, as listed: words listed already
    // as they are, or (Add) a word the file lists again.
    std::vector<Entry> unchanged;
    std::vector<Entry> result; // the list after the import
    // The imported list's own errors in brief (errorSummary), and what its reader
    // noted: taken as they are, said before the import.
    QStringList warnings;
};

// Entries are matched by their word. Added entries keep the file's bh unless it
// is missing or already used by another entry of the result; then they get the
// next free numbers. `fileColumns` tells which optional columns the file has: a
// column it lacks changes nothing in Add mode.
ImportPreview previewImport(const std::vector<Entry>& current, const std::vector<Entry>& imported,
                            const Shape& fileColumns, ImportMode mode);

} // namespace quillora::wordlist
