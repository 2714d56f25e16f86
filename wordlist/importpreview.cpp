/*
 * Works out, without changing its arguments, what an imported list would do to the current one and
 * what the list would be afterwards. The file's entries are linted first to fill the warnings,
 * then each is looked up by its exact word. Replace returns early with the file's list as the
 * result; Add starts from a copy of the current list and merges or appends entry by entry.
 */
#include "wordlist/importpreview.h"

#include "wordlist/lint.h"

#include <unordered_map>
#include <unordered_set>

namespace quillora::wordlist {

ImportPreview previewImport(const std::vector<Entry>& current, const std::vector<Entry>& imported,
                            const Shape& fileColumns, ImportMode mode) {
    ImportPreview p;
    std::vector<Finding> findings = lint(imported, fileColumns);
    // Adding, numbers missing or in use are given anew: no error of the file.
    if (mode == ImportMode::Add)
        std::erase_if(findings, [](const Finding& f) {
            return f.kind == QStringLiteral("missing-number") ||
                   f.kind == QStringLiteral("duplicate-number");
        });
    p.warnings = errorSummary(findings);
    std::unordered_map<std::string, std::size_t> listed; // word -> first index in current
    // emplace keeps the first index when current holds a word twice, so the first row stands for
    // the word.
    for (std::size_t i = 0; i < current.size(); ++i)
        listed.emplace(current[i].mc, i);

    if (mode == ImportMode::Replace) {
        std::unordered_set<std::string> inFile;
        for (const Entry& e : imported) {
            inFile.insert(e.mc);
            const auto it = listed.find(e.mc);
            if (it == listed.end())
                p.added.push_back(e);
            else if (!(current[it->second] == e))
                p.changed.push_back({current[it->second], e});
            else
                p.unchanged.push_back(current[it->second]);
        }
        for (const Entry& e : current)
            if (!inFile.contains(e.mc))
                p.removed.push_back(e);
        p.result = imported;
        return p;
    }

    p.result = current;
    std::unordered_set<std::int64_t> used;
    for (const Entry& e : current)
        if (e.bh)
            used.insert(*e.bh);
    // Stays above the numbers in use: with 1, 2 and 5 listed it starts at 6. A new entry that
    // brings the number 9 keeps it, and the next one without a number gets 10.
    std::int64_t next = nextFreeNumber(current);
    std::unordered_map<std::string, std::size_t>
        addedAt; // a word the file lists twice is added once
    for (const Entry& e : imported) {
        const auto it = listed.find(e.mc);
        if (it != listed.end()) {
            const std::size_t at = it->second;
            // Starting from the listed row keeps its bh and the columns the file lacks. The index
            // found in current fits p.result too, since Add only appends to the copy.
            Entry after = p.result[at];
            if (fileColumns.hasLb)
                after.lb = e.lb;
            if (fileColumns.hasSm)
                after.sm = e.sm;
            if (fileColumns.hasJy)
                after.jy = e.jy;
            if (fileColumns.hasLw)
                after.lw = e.lw;
            if (!(after == p.result[at])) {
                p.changed.push_back({p.result[at], after});
                p.result[at] = after;
            } else {
                p.unchanged.push_back(p.result[at]);
            }
            continue;
        }
        if (const auto again = addedAt.find(e.mc); again != addedAt.end()) {
            p.unchanged.push_back(p.result[again->second]);
            continue;
        }
        Entry added = e;
        if (!added.bh || used.contains(*added.bh)) {
            while (used.contains(next))
                ++next;
            added.bh = next;
        }
        used.insert(*added.bh);
        next = std::max(next, *added.bh + 1);
        addedAt.emplace(e.mc, p.result.size());
        p.added.push_back(added);
        p.result.push_back(added);
    }
    return p;
}

} // namespace quillora::wordlist
