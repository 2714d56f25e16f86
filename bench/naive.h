#pragma once

// The check as a literal port of a word-by-word loop over the editor would do
// it, kept as the baseline the benchmarks compare the real check run with.

#include <QString>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

class QTextEdit;

namespace quillora::bench {

struct NaiveResult {
    std::int64_t hits = 0;
    std::size_t wordsDone = 0; // fewer than the list holds when the budget ran out
};

// For each word in list order: search the editor's document from position 0
// (QTextDocument::find, case-sensitive); for every occurrence select it, scroll
// it into view, merge the red text colour into it, read the whole text again
// (toPlainText) and search on just behind it. Stops after the word during which
// `budget` runs out. Empty words are skipped.
NaiveResult
naiveCheck(QTextEdit& editor, const std::vector<QString>& words,
           std::chrono::steady_clock::duration budget = std::chrono::steady_clock::duration::max());

} // namespace quillora::bench
