/*
 * Checks a word list for mistakes and returns them as findings, many with a fix made of cell edits
 * or rows to delete. lint converts the entries to Texts once, hands them to one check after
 * another, and lets all of them write into one Collector. The two checks that look for words
 * inside other text share a Vocabulary, whose matcher is built once. At the end the findings are
 * sorted, errors first and then by row, which relies on the Collector keeping each finding's rows
 * in order. Row numbers are zero-based inside and become one-based only in text.
 */
#include "wordlist/lint.h"

#include "check/matcher.h"
#include "list/store.h"
#include "wordlist/foldkey.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <map>

namespace quillora::wordlist {

namespace {

// An entry's text as Qt strings, converted once: the checks below weigh Qt's
// characters.
struct Texts {
    std::optional<std::int64_t> bh;
    QString mc, lb, sm, jy, lw;
    std::vector<QString> phrases; // of lw, as the check reads them

    explicit Texts(const Entry& e)
        : bh(e.bh), mc(qt(e.mc)), lb(qt(e.lb)), sm(qt(e.sm)), jy(qt(e.jy)), lw(qt(e.lw)) {
        for (const std::u16string& p : list::allowedPhrases(e.lw))
            phrases.push_back(QString::fromStdU16String(p));
    }
    // Any column without a text member of its own, Bh included, yields mc, so pass only text
    // columns.
    const QString& field(int column) const {
        return column == Lb ? lb : column == Sm ? sm : column == Jy ? jy : column == Lw ? lw : mc;
    }
};

QString quoted(const QString& s) {
    QString shown;
    for (const QChar c : s) {
        if (c == u'\n')
            shown += QStringLiteral("\\n");
        else if (c == u'\r')
            shown += QStringLiteral("\\r");
        else if (c == u'\t')
            shown += QStringLiteral("\\t");
        else if (c.unicode() < 0x20 || c.category() == QChar::Other_Format ||
                 c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
        else
            shown += c;
    }
    return QStringLiteral("“") + shown + QStringLiteral("”");
}

// Goes beyond CR and LF to the other characters that break a line. isInvisible and isSpace both
// leave these out, so that a break inside a word is reported as a line break and not also as a
// space or an invisible character.
bool isLineBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator || c == QChar(0x85) || c == QChar(0x0B) ||
           c == QChar(0x0C);
}

bool isInvisible(QChar c) {
    if (isLineBreak(c) || c == u'\t')
        return false;
    const auto cat = c.category();
    // The code points listed singly are not control or format characters by category, so the
    // category test alone would miss them.
    return cat == QChar::Other_Control || cat == QChar::Other_Format || c == QChar(0x115F) ||
           c == QChar(0x1160) || c == QChar(0x3164) || c == QChar(0xFFA0);
}

bool isSpace(QChar c) {
    // QChar::isSpace also counts line breaks, which have a finding and a fix of their own.
    return c.isSpace() && !isLineBreak(c);
}

bool isAsciiWordChar(QChar c) {
    return c.unicode() < 0x80 && c.isLetterOrNumber();
}

// The spaces inside `word` that are mistakes: all but single ASCII spaces
// between ASCII letters or digits (Latin phrases such as "anti aging").
std::vector<qsizetype> wrongInnerSpaces(const QString& word) {
    std::vector<qsizetype> out;
    // White space at either end is narrowed away first, since wordForms reports it separately as
    // space-at-end.
    qsizetype first = 0, last = word.size();
    while (first < last && word.at(first).isSpace())
        ++first;
    while (last > first && word.at(last - 1).isSpace())
        --last;
    for (qsizetype i = first; i < last; ++i) {
        if (!isSpace(word.at(i)))
            continue;
        // Both neighbours must be ASCII letters or digits. In "anti aging" the space at 4 passes;
        // in "办 证" the one at 1 is listed, as would be a tab or a full-width space between Latin
        // letters.
        const bool latin = word.at(i) == u' ' && i > first && i + 1 < last &&
                           isAsciiWordChar(word.at(i - 1)) && isAsciiWordChar(word.at(i + 1));
        if (!latin)
            out.push_back(i);
    }
    return out;
}

// Whether `word` is written in the syntax of a pattern matcher rather than as
// the text it stands for: alternatives (猎枪|真枪), repetition counts (办{10}证),
// wildcards (.*, .+), classes ([0-9], \d, \w, \s).
bool looksLikePattern(const QString& word) {
    // Static, so the expression is compiled once and not for each word. A bar counts only with a
    // character on both sides, and a dot only when *, + or ? follows: "a.b" is left alone, "a.*b"
    // is not.
    static const QRegularExpression pattern(
        QStringLiteral(R"(.\|.|\{\d+(,\d*)?\}|\.[*+?]|\[[^\]]+\]|\\[dwsDWS])"));
    return pattern.match(word).hasMatch();
}

// Code points, for "one character".
qsizetype characters(const QString& s) {
    qsizetype n = 0;
    // Skipping the low half of each surrogate pair makes a character outside the basic plane count
    // once, where size() would say 2.
    for (qsizetype i = 0; i < s.size(); ++i)
        if (!s.at(i).isLowSurrogate())
            ++n;
    return n;
}

QString joinRows(const std::vector<int>& rows) {
    QStringList parts;
    // Rows are zero-based in findings and one-based for the reader: {0, 2} becomes 1、3.
    for (int r : rows)
        parts << QString::number(r + 1);
    return parts.join(QStringLiteral("、"));
}

struct Collector {
    std::vector<Finding> findings;

    // Rows may come unsorted and repeated, but there must be at least one, because lint later
    // sorts by rows.front(). The returned reference is for setting the fix at once: the next add
    // may move the vector's storage and leave it dangling.
    Finding& add(const char* kind, std::vector<int> rows, QString message,
                 Severity severity = Severity::Error) {
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        Finding& f = findings.emplace_back();
        f.kind = QString::fromLatin1(kind);
        f.severity = severity;
        f.rows = std::move(rows);
        f.message = std::move(message);
        return f;
    }
};

// Groups of rows with the same `key`, in the order of their first rows.
template <typename KeyOf>
std::vector<std::vector<int>> groups(const std::vector<Texts>& entries, KeyOf keyOf) {
    // Maps a key to its group's position in out. The hash has no order of its own, so the order of
    // the groups comes from out alone. A row whose key is nullopt joins no group.
    QHash<QString, int> index;
    std::vector<std::vector<int>> out;
    for (int r = 0; r < static_cast<int>(entries.size()); ++r) {
        const std::optional<QString> key = keyOf(entries[static_cast<std::size_t>(r)]);
        if (!key)
            continue;
        const auto it = index.constFind(*key);
        if (it == index.cend()) {
            index.insert(*key, static_cast<int>(out.size()));
            out.push_back({r});
        } else {
            out[static_cast<std::size_t>(*it)].push_back(r);
        }
    }
    return out;
}

// One word can give several findings. Each fix starts again from the stored word and cures only
// its own kind, so a word with a space at the end and another in the middle gets two edits, each
// of which still holds the other mistake.
void wordForms(const std::vector<Texts>& entries, Collector& c) {
    for (int r = 0; r < static_cast<int>(entries.size()); ++r) {
        const QString& w = entries[static_cast<std::size_t>(r)].mc;
        // A blank word gets this one finding and is done with: front() and back() below need a
        // word that is not empty, and the only sensible fix is to drop the row.
        if (w.trimmed().isEmpty()) {
            Finding& f =
                c.add("empty-word", {r},
                      w.isEmpty() ? QStringLiteral("这一条没有词。")
                                  : QStringLiteral("这一条的词只有空白 %1。").arg(quoted(w)));
            f.fix = Fix{QStringLiteral("删除这一行"), {}, {r}};
            continue;
        }
        // This test counts line breaks as white space too, so a word ending in a line feed is
        // reported both here and as line-break.
        if (w.front().isSpace() || w.back().isSpace()) {
            QString trimmed = w;
            while (!trimmed.isEmpty() && trimmed.front().isSpace())
                trimmed.remove(0, 1);
            while (!trimmed.isEmpty() && trimmed.back().isSpace())
                trimmed.chop(1);
            Finding& f = c.add("space-at-end", {r},
                               QStringLiteral("词%1的开头或结尾有空白。").arg(quoted(w)));
            f.fix = Fix{QStringLiteral("去掉两端的空白"), {{r, Mc, trimmed}}, {}};
        }
        if (const auto inner = wrongInnerSpaces(w); !inner.empty()) {
            QString fixed = w;
            // Removed from the last position to the first, because each removal shifts what
            // follows it and would make the later positions wrong.
            for (auto it = inner.rbegin(); it != inner.rend(); ++it)
                fixed.remove(*it, 1);
            Finding& f =
                c.add("space-inside", {r}, QStringLiteral("词%1的中间有空白。").arg(quoted(w)));
            f.fix = Fix{QStringLiteral("去掉中间的空白"), {{r, Mc, fixed}}, {}};
        }
        if (std::any_of(w.begin(), w.end(), isLineBreak)) {
            QString fixed = w;
            fixed.removeIf(isLineBreak);
            Finding& f = c.add("line-break", {r}, QStringLiteral("词%1中有换行。").arg(quoted(w)));
            f.fix = Fix{QStringLiteral("去掉换行"), {{r, Mc, fixed}}, {}};
        }
        if (std::any_of(w.begin(), w.end(), isInvisible)) {
            QString fixed = w;
            fixed.removeIf(isInvisible);
            Finding& f =
                c.add("invisible", {r}, QStringLiteral("词%1中有看不见的字符。").arg(quoted(w)));
            f.fix = Fix{QStringLiteral("去掉看不见的字符"), {{r, Mc, fixed}}, {}};
        }
        // Counted without the white space at the ends, so " 枪 " is still a single character.
        if (characters(w.trimmed()) == 1)
            c.add("single-character", {r},
                  QStringLiteral("词%1只有一个字：标签中它出现的每一处都会标红。").arg(quoted(w)));
        // Lists written for other programs: their comments and their patterns
        // become words the check looks for literally, and never finds as meant.
        const QString t = w.trimmed();
        // A lone # is a word of one character and no comment. The comment test goes first, so
        // "#a|b" is reported as a comment and not as a pattern as well.
        if (t.size() > 1 && (t.startsWith(u'#') || t.startsWith(QStringLiteral("//"))))
            c.add("looks-like-comment", {r},
                  QStringLiteral("词%1像是注释：查询时它会被当作违禁词原样查找。").arg(quoted(w)));
        else if (looksLikePattern(t))
            c.add("looks-like-pattern", {r},
                  QStringLiteral(
                      "词%1像是匹配模式（如正则表达式）：查询只按字面查找，不会按模式匹配。")
                      .arg(quoted(w)));
    }
}

// Two passes: the first finds words spelled exactly alike, the second words that differ in
// spelling but share a foldKey. Only the first offers a fix, since exact repeats can be dropped by
// rule while the choice among spellings is left to the user.
void duplicates(const std::vector<Texts>& entries, Collector& c) {
    for (const auto& rows : groups(entries, [](const Texts& e) -> std::optional<QString> {
             if (e.mc.trimmed().isEmpty())
                 return std::nullopt;
             return e.mc;
         })) {
        if (rows.size() < 2)
            continue;
        const QString& w = entries[static_cast<std::size_t>(rows.front())].mc;
        Finding& f = c.add("duplicate-word", rows,
                           QStringLiteral("词%1出现了 %2 次。").arg(quoted(w)).arg(rows.size()));
        // The first row stays and the later ones go: for rows 2, 5 and 9 the message says 3 times
        // and the fix deletes 5 and 9.
        f.fix = Fix{QStringLiteral("删除后面重复的 %1 行").arg(rows.size() - 1),
                    {},
                    std::vector<int>(rows.begin() + 1, rows.end())};
    }
    // One word in several forms: the same key, different spellings.
    for (const auto& rows : groups(entries, [](const Texts& e) -> std::optional<QString> {
             if (e.mc.trimmed().isEmpty())
                 return std::nullopt;
             return foldKey(e.mc);
         })) {
        // forms and firsts run in parallel: forms[i] is a spelling and firsts[i] the first row
        // that uses it. Exact repeats add nothing here, as the first pass has reported them.
        QStringList forms;
        std::vector<int> firsts; // the first row of each spelling
        for (int r : rows) {
            const QString& w = entries[static_cast<std::size_t>(r)].mc;
            if (!forms.contains(w)) {
                forms << w;
                firsts.push_back(r);
            }
        }
        // Spellings that can be one word: two simplified words that only a
        // traditional form shares are no twins (代炼, 代链), though each is a
        // twin of that form (代鍊). Usually every spelling agrees with every
        // other, and they are one finding; otherwise each agreeing pair is.
        auto report = [&](const std::vector<int>& which) {
            // The numbers in which are positions in forms, not rows; firsts turns them into rows.
            QStringList shown;
            std::vector<int> twins;
            for (int i : which) {
                shown << quoted(forms[i]);
                twins.push_back(firsts[static_cast<std::size_t>(i)]);
            }
            c.add("variant-twins", twins,
                  QStringLiteral("%1是同一个词的不同写法（全角半角、大小写、繁简或部首）。")
                      .arg(shown.join(QStringLiteral("和"))));
        };
        std::vector<std::pair<int, int>> pairs;
        for (int i = 0; i < forms.size(); ++i)
            for (int j = i + 1; j < forms.size(); ++j)
                if (sameWord(forms[i], forms[j]))
                    pairs.emplace_back(i, j);
        const auto n = static_cast<std::size_t>(forms.size());
        // n spellings have n(n-1)/2 pairs. For 代炼, 代链 and 代鍊 that is 3, but only 2 agree, so two
        // findings of two spellings each come out instead of one of three. A single spelling gives
        // 0 == 0 and lands in this branch too, where the test for n >= 2 keeps it silent.
        if (pairs.size() == n * (n - 1) / 2) {
            std::vector<int> all(n);
            for (std::size_t i = 0; i < n; ++i)
                all[i] = static_cast<int>(i);
            if (n >= 2)
                report(all);
        } else {
            for (const auto& [i, j] : pairs)
                report({i, j});
        }
    }
}

void numbers(const std::vector<Texts>& entries, Collector& c) {
    // One counter serves both kinds of fix, so no two fixes propose the same number. With the
    // numbers 3, none, 3 it starts at 4: the second row is offered 4, and the third, as the later
    // user of 3, is offered 5. It never starts below 1, even when the list is empty or has no
    // numbers.
    std::int64_t next = 1;
    for (const Texts& e : entries)
        if (e.bh)
            next = std::max(next, *e.bh + 1);
    // An ordered map, so that repeated numbers are reported, and given new ones, from the lowest
    // up and the same way on each run.
    std::map<std::int64_t, std::vector<int>> byNumber;
    for (int r = 0; r < static_cast<int>(entries.size()); ++r) {
        const Texts& e = entries[static_cast<std::size_t>(r)];
        if (e.bh) {
            byNumber[*e.bh].push_back(r);
        } else {
            Finding& f =
                c.add("missing-number", {r}, QStringLiteral("词%1没有编号。").arg(quoted(e.mc)));
            f.fix = Fix{QStringLiteral("编为 %1").arg(next), {{r, Bh, QString::number(next)}}, {}};
            ++next;
        }
    }
    for (const auto& [number, rows] : byNumber) {
        if (rows.size() < 2)
            continue;
        Fix fix{QStringLiteral("给后面的 %1 行换新编号").arg(rows.size() - 1), {}, {}};
        // Starts at 1 because the first row keeps its number.
        for (std::size_t i = 1; i < rows.size(); ++i)
            fix.edits.push_back({rows[i], Bh, QString::number(next++)});
        Finding& f = c.add("duplicate-number", rows,
                           QStringLiteral("编号 %1 用了 %2 次。").arg(number).arg(rows.size()));
        f.fix = std::move(fix);
    }
}

// A category's key: its folded form without white space.
QString categoryKey(const QString& category) {
    QString key = foldKey(category);
    key.removeIf([](QChar ch) { return ch.isSpace(); });
    return key;
}

// Groups the rows by categoryKey and looks at the spellings within each group. Several spellings
// give one finding that moves the rarer ones to the most used; one spelling on a single row is
// reported as a possible slip. Empty categories are left out, and a list without the column is not
// checked.
void categories(const std::vector<Texts>& entries, const Shape& shape, Collector& c) {
    if (!shape.hasLb)
        return;
    for (const auto& rows : groups(entries, [](const Texts& e) -> std::optional<QString> {
             if (e.lb.isEmpty())
                 return std::nullopt;
             return categoryKey(e.lb);
         })) {
        // The spellings, most used first (the first seen among equals).
        std::vector<std::pair<QString, std::vector<int>>> spellings;
        // Rows come in rising order, so spellings are collected in the order first seen, and the
        // stable sort below keeps that order among equally frequent ones.
        for (int r : rows) {
            const QString& lb = entries[static_cast<std::size_t>(r)].lb;
            auto it = std::find_if(spellings.begin(), spellings.end(),
                                   [&](const auto& s) { return s.first == lb; });
            if (it == spellings.end())
                spellings.push_back({lb, {r}});
            else
                it->second.push_back(r);
        }
        std::stable_sort(spellings.begin(), spellings.end(), [](const auto& a, const auto& b) {
            return a.second.size() > b.second.size();
        });
        if (spellings.size() == 1) {
            if (rows.size() == 1)
                c.add("category-single", rows,
                      QStringLiteral("类别%1只有这一条在用（是否写错了？）。")
                          .arg(quoted(spellings.front().first)));
            continue;
        }
        QStringList shown;
        // Only the rows that would change belong to the finding; those already using the main
        // spelling are left out.
        std::vector<int> others;
        Fix fix{QStringLiteral("统一写作%1").arg(quoted(spellings.front().first)), {}, {}};
        for (std::size_t i = 0; i < spellings.size(); ++i) {
            shown << quoted(spellings[i].first);
            if (i == 0)
                continue;
            for (int r : spellings[i].second) {
                others.push_back(r);
                fix.edits.push_back({r, Lb, spellings.front().first});
            }
        }
        // Edits were gathered spelling by spelling. If the main spelling has rows 0, 2 and 4, a
        // second has 1 and 5 and a third has 3, they stand as 1, 5, 3 until this puts them in row
        // order.
        std::sort(fix.edits.begin(), fix.edits.end(),
                  [](const CellEdit& a, const CellEdit& b) { return a.row < b.row; });
        Finding& f =
            c.add("category-variant", others,
                  QStringLiteral("类别有几种写法：%1。").arg(shown.join(QStringLiteral("、"))));
        f.fix = std::move(fix);
    }
}

void reasonsAndLengths(const std::vector<Texts>& entries, const Shape& shape, Collector& c) {
    for (int r = 0; r < static_cast<int>(entries.size()); ++r) {
        const Texts& e = entries[static_cast<std::size_t>(r)];
        // A row with a blank word is passed over here, as wordForms already offers to delete it.
        if (shape.hasSm && e.sm.trimmed().isEmpty() && !e.mc.trimmed().isEmpty())
            c.add("no-reason", {r}, QStringLiteral("词%1没有说明（sm）。").arg(quoted(e.mc)));
        for (int column : {Mc, Lb, Sm, Jy, Lw}) {
            const int limit = shape.length(static_cast<WordColumn>(column));
            const QString& value = e.field(column);
            // A limit of 0 means the column has none. Lengths are UTF-16 code units, so a
            // character outside the basic plane counts as 2, unlike in characters(); a value
            // exactly as long as the limit passes.
            if (limit > 0 && value.size() > limit)
                c.add("too-long", {r},
                      QStringLiteral("%1长 %2 个字符，超过这一列的上限 %3 个字符。")
                          .arg(column == Mc ? QStringLiteral("词") : columnHeading(column))
                          .arg(value.size())
                          .arg(limit));
        }
    }
}

// The list's distinct words, each with its rows, and one matcher of them all:
// what the checks that look for words inside other text share.
struct Vocabulary {
    std::vector<std::u16string> words;
    // Parallel to words: rowsOf[i] lists the rows whose word is words[i]. The word number in a
    // matcher's hit is an index into both.
    std::vector<std::vector<int>> rowsOf;
    // Must stay declared after words: members are initialised in order of declaration, and the
    // matcher is built from words once d.first has been moved there.
    check::Matcher matcher;

    explicit Vocabulary(const std::vector<Texts>& entries) : Vocabulary(distinct(entries)) {}

private:
    using Distinct = std::pair<std::vector<std::u16string>, std::vector<std::vector<int>>>;
    explicit Vocabulary(Distinct d)
        : words(std::move(d.first)), rowsOf(std::move(d.second)), matcher(words) {}
    static Distinct distinct(const std::vector<Texts>& entries) {
        Distinct d;
        QHash<QString, std::size_t> index;
        for (int r = 0; r < static_cast<int>(entries.size()); ++r) {
            const QString& w = entries[static_cast<std::size_t>(r)].mc;
            // Empty words get no index, so positions in words are not row numbers; go through
            // rowsOf to reach the rows.
            if (w.isEmpty())
                continue;
            auto it = index.constFind(w);
            if (it == index.cend()) {
                it = index.insert(w, d.first.size());
                d.first.push_back(w.toStdU16String());
                d.second.emplace_back();
            }
            d.second[*it].push_back(r);
        }
        return d;
    }
};

// For 枪 and 猎枪 the joined text is 枪, separator, 猎枪, separator, with starts 0 and 2. The hit of 枪
// at 0 lies in the word itself and is dropped; the one at 3 falls after start 2, so 猎枪 holds 枪.
void contained(const Vocabulary& vocabulary, Collector& c) {
    const std::vector<std::u16string>& words = vocabulary.words;
    const std::vector<std::vector<int>>& rowsOf = vocabulary.rowsOf;
    // One scan over all the words, each followed by a separator no word holds
    // (a word holding it is left out): a hit tells by its position which word
    // holds it.
    constexpr char16_t separator = u'\uFFFF';
    std::u16string all;
    std::vector<std::uint32_t> starts; // per word, its start in `all`; npos: left out
    for (const std::u16string& w : words) {
        if (w.find(separator) != std::u16string::npos) {
            // A word left out still takes a slot, which keeps starts in step with words.
            starts.push_back(UINT32_MAX);
            continue;
        }
        starts.push_back(static_cast<std::uint32_t>(all.size()));
        all += w;
        all += separator;
    }
    // Already sorted by start, because the words were appended in this order; the binary search
    // below depends on it.
    std::vector<std::pair<std::uint32_t, std::size_t>> byStart; // start -> word
    for (std::size_t i = 0; i < words.size(); ++i)
        if (starts[i] != UINT32_MAX)
            byStart.push_back({starts[i], i});
    std::vector<std::vector<std::size_t>> holders(words.size());
    vocabulary.matcher.scan(all).forEachHit([&](const check::Hit& hit) {
        // Finds the first word that starts after the hit; the one before it holds the hit. The
        // comparison looks at the start alone, so SIZE_MAX is mere filler. The first word scanned
        // starts at 0, so there is always one before.
        const auto it =
            std::upper_bound(byStart.begin(), byStart.end(), std::pair{hit.start, SIZE_MAX},
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        const std::size_t holder = std::prev(it)->second;
        if (holder != hit.word)
            holders[hit.word].push_back(holder);
    });
    for (std::size_t j = 0; j < words.size(); ++j) {
        auto& held = holders[j];
        if (held.empty())
            continue;
        std::sort(held.begin(), held.end());
        // A longer word can hold the shorter one twice, and should be named and counted once.
        held.erase(std::unique(held.begin(), held.end()), held.end());
        std::vector<int> rows = rowsOf[j];
        QStringList shown;
        for (std::size_t h : held) {
            rows.insert(rows.end(), rowsOf[h].begin(), rowsOf[h].end());
            // At most five holders are named, but the count gives them all: with 7 holders the
            // text names five and ends in 等 7 个词. The finding's rows cover all seven as well.
            if (shown.size() < 5)
                shown << quoted(QString::fromStdU16String(words[h]));
        }
        QString list = shown.join(QStringLiteral("、"));
        if (held.size() > 5)
            list += QStringLiteral("等 %1 个词").arg(held.size());
        c.add("contained", std::move(rows),
              QStringLiteral("词%1包含在更长的词%2中：那些词出现的地方它也会标红。")
                  .arg(quoted(QString::fromStdU16String(words[j])), list),
              Severity::Info);
    }
}

// The allowed uses of each row: phrases that can never apply or that undo the
// word, repeated phrases, and phrases in which another row's word stays red.
void allowedUses(const std::vector<Texts>& entries, const Vocabulary& vocabulary, Collector& c) {
    const std::vector<std::u16string>& words = vocabulary.words;
    const std::vector<std::vector<int>>& rowsOf = vocabulary.rowsOf;
    for (int r = 0; r < static_cast<int>(entries.size()); ++r) {
        const Texts& e = entries[static_cast<std::size_t>(r)];
        // An empty word must not get further: contains() is true for an empty string, so every
        // phrase would seem to hold it.
        if (e.phrases.empty() || e.mc.isEmpty())
            continue;
        const QString word = QString::fromStdU16String(list::editorText(e.mc.toStdString()));
        QStringList seen;
        for (const QString& phrase : e.phrases) {
            // A repeated phrase gets only this finding; its other checks ran when it was first
            // met.
            if (seen.contains(phrase)) {
                c.add("allowed-twice", {r},
                      QStringLiteral("例外用法%1写了不止一次。").arg(quoted(phrase)));
                continue;
            }
            seen << phrase;
            // Tested before contains(), since a phrase equal to the word also contains it and
            // would pass as a proper one.
            if (phrase == word) {
                c.add("allowed-is-word", {r},
                      QStringLiteral("例外用法%1就是词本身：这个词永远不会标红。")
                          .arg(quoted(phrase)));
            } else if (!phrase.contains(word)) {
                c.add("allowed-without-word", {r},
                      QStringLiteral("例外用法%1中没有词%2：它永远不起作用。")
                          .arg(quoted(phrase), quoted(e.mc)));
            } else {
                std::vector<int> others;
                QStringList named;
                std::vector<std::uint32_t> held;
                vocabulary.matcher.scan(phrase.toStdU16String())
                    .forEachHit([&](const check::Hit& h) { held.push_back(h.word); });
                // The scan gives a hit for each place, so a word found twice in the phrase is
                // reduced to one before its rows and name are added.
                std::sort(held.begin(), held.end());
                held.erase(std::unique(held.begin(), held.end()), held.end());
                for (const std::uint32_t w : held) {
                    const QString other = QString::fromStdU16String(words[w]);
                    // The row's own word is expected in its phrase and is no conflict.
                    if (other == e.mc)
                        continue;
                    others.insert(others.end(), rowsOf[w].begin(), rowsOf[w].end());
                    named << quoted(other);
                }
                if (!others.empty()) {
                    // Until here the names follow the order of the list; sorting them makes the
                    // message the same however the rows are arranged.
                    named.sort();
                    others.push_back(r);
                    c.add("allowed-holds-other", std::move(others),
                          QStringLiteral("例外用法%1中还有别的词%2：那里它仍会标红。")
                              .arg(quoted(phrase), named.join(QStringLiteral("、"))),
                          Severity::Info);
                }
            }
        }
    }
}

} // namespace

// One past the highest number, so gaps are not filled: 1, 2 and 5 give 6. Starting from 0 makes
// the answer 1 for a list that is empty, unnumbered or has only negative numbers.
std::int64_t nextFreeNumber(const std::vector<Entry>& entries) {
    std::int64_t highest = 0;
    for (const Entry& e : entries)
        if (e.bh)
            highest = std::max(highest, *e.bh);
    return highest + 1;
}

// Gives one line per kind of error, in the order the kinds first appear, with the count and the
// first message as an example. Info findings are left out.
QStringList errorSummary(const std::vector<Finding>& findings) {
    std::vector<std::pair<QString, std::pair<int, QString>>> kinds;
    for (const Finding& f : findings) {
        if (f.severity != Severity::Error)
            continue;
        auto at = std::find_if(kinds.begin(), kinds.end(),
                               [&](const auto& k) { return k.first == f.kind; });
        if (at == kinds.end())
            kinds.push_back({f.kind, {1, f.message}});
        else
            ++at->second.first;
    }
    QStringList lines;
    // kind and message go into one arg call because that form replaces both markers in a single
    // pass. In chained calls, a word in the message that happens to hold %1 would be taken for a
    // marker.
    for (const auto& [kind, found] : kinds)
        lines << QStringLiteral("%1 处 %2（如：%3）").arg(found.first).arg(kind, found.second);
    return lines;
}

QString rowsText(const std::vector<int>& rows) {
    return QStringLiteral("第 %1 行").arg(joinRows(rows));
}

std::vector<Finding> lint(const std::vector<Entry>& listed, const Shape& shape) {
    std::vector<Texts> entries;
    entries.reserve(listed.size());
    for (const Entry& e : listed)
        entries.emplace_back(e);
    Collector c;
    // The order of the checks shows in the result: the stable sort below leaves findings of equal
    // severity and first row in the order they were added.
    wordForms(entries, c);
    duplicates(entries, c);
    numbers(entries, c);
    categories(entries, shape, c);
    reasonsAndLengths(entries, shape, c);
    // Built once for the two checks that follow, after the checks that need only the texts.
    const Vocabulary vocabulary(entries);
    contained(vocabulary, c);
    allowedUses(entries, vocabulary, c);
    std::stable_sort(c.findings.begin(), c.findings.end(), [](const Finding& a, const Finding& b) {
        if (a.severity != b.severity)
            return a.severity == Severity::Error;
        // front() is the lowest row, because Collector::add sorted them.
        return a.rows.front() < b.rows.front();
    });
    // findings is a member of c, not a local variable by itself, so without the move it would be
    // copied.
    return std::move(c.findings);
}

} // namespace quillora::wordlist
