#include "wordlist/importpreview.h"

#include "wordlist/lint.h"

#include <QHash>
#include <QSet>

namespace quillora::wordlist {

ImportPreview previewImport(const std::vector<Entry>& current, const std::vector<Entry>& imported,
                            const ListShape& fileColumns, ImportMode mode) {
    ImportPreview p;
    QHash<QString, std::size_t> listed; // word -> first index in current
    for (std::size_t i = 0; i < current.size(); ++i)
        if (!listed.contains(current[i].mc))
            listed.insert(current[i].mc, i);

    if (mode == ImportMode::Replace) {
        QSet<QString> inFile;
        for (const Entry& e : imported) {
            inFile.insert(e.mc);
            const auto it = listed.constFind(e.mc);
            if (it == listed.cend())
                p.added.push_back(e);
            else if (!(current[*it] == e))
                p.changed.push_back({current[*it], e});
        }
        for (const Entry& e : current)
            if (!inFile.contains(e.mc))
                p.removed.push_back(e);
        p.result = imported;
        return p;
    }

    p.result = current;
    QSet<std::int64_t> used;
    for (const Entry& e : current)
        if (e.bh)
            used.insert(*e.bh);
    std::int64_t next = nextFreeNumber(current);
    QHash<QString, std::size_t> addedAt; // a word the file lists twice is added once
    for (const Entry& e : imported) {
        const auto it = listed.constFind(e.mc);
        if (it != listed.cend()) {
            Entry after = p.result[*it];
            if (fileColumns.hasLb)
                after.lb = e.lb;
            if (fileColumns.hasSm)
                after.sm = e.sm;
            if (fileColumns.hasJy)
                after.jy = e.jy;
            if (!(after == p.result[*it])) {
                p.changed.push_back({p.result[*it], after});
                p.result[*it] = after;
            }
            continue;
        }
        if (addedAt.contains(e.mc))
            continue;
        Entry added = e;
        if (!added.bh || used.contains(*added.bh)) {
            while (used.contains(next))
                ++next;
            added.bh = next;
        }
        used.insert(*added.bh);
        next = std::max(next, *added.bh + 1);
        addedAt.insert(e.mc, p.result.size());
        p.added.push_back(added);
        p.result.push_back(added);
    }
    return p;
}

} // namespace quillora::wordlist
