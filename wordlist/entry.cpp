/*
 * Reads and writes an Entry's fields by column number, and answers from a ListShape whether a
 * column exists and how long it may be. The switches share one convention: a column without a case
 * of its own falls to default, which means jy for the heading, text and setText, and a fixed
 * answer for has and length.
 */
#include "wordlist/entry.h"

#include <limits>

namespace quillora::wordlist {

QString columnHeading(int column) {
    switch (column) {
    case Bh:
        return QStringLiteral("编号");
    case Mc:
        return QStringLiteral("词");
    case Lb:
        return QStringLiteral("类别");
    case Sm:
        return QStringLiteral("说明");
    default:
        return QStringLiteral("建议");
    }
}

QString Entry::text(int column) const {
    switch (column) {
    case Bh:
        return bh ? QString::number(*bh) : QString();
    case Mc:
        return mc;
    case Lb:
        return lb;
    case Sm:
        return sm;
    default:
        return jy;
    }
}

bool setText(Entry& entry, int column, const QString& text) {
    switch (column) {
    case Bh: {
        const QString t = text.trimmed();
        if (t.isEmpty()) {
            entry.bh.reset();
            return true;
        }
        bool ok = false;
        const qlonglong n = t.toLongLong(&ok);
        // The range is checked before storing because bh itself is 64 bits wide: 2147483648 parses
        // well but is one more than a Long can hold. A refused text leaves entry.bh as it was.
        if (!ok || n < std::numeric_limits<std::int32_t>::min() ||
            n > std::numeric_limits<std::int32_t>::max())
            return false;
        entry.bh = n;
        return true;
    }
    case Mc:
        entry.mc = text;
        return true;
    case Lb:
        entry.lb = text;
        return true;
    case Sm:
        entry.sm = text;
        return true;
    default:
        entry.jy = text;
        return true;
    }
}

bool ListShape::has(int column) const {
    switch (column) {
    case Lb:
        return hasLb;
    case Sm:
        return hasSm;
    case Jy:
        return hasJy;
    default:
        return true;
    }
}

int ListShape::length(int column) const {
    switch (column) {
    case Mc:
        return mcLength;
    case Lb:
        return lbLength;
    case Sm:
        return smLength;
    case Jy:
        return jyLength;
    default:
        return 0;
    }
}

} // namespace quillora::wordlist
