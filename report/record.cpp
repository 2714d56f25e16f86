/*
 * Turns the raw findings of a check into the rows and totals that the record's pages print. A
 * section is built from one text, the word list and three lists of findings: each list is sorted
 * into text order, checked against the text and the word list, and copied out as display strings
 * with line and column. Findings refer to words by index, so they must come with the very list
 * they were made from; one that points outside it or the text ends the build with a ReportError.
 * The facts about the database and the record's own head are filled in separately.
 */
#include "report/record.h"

#include "check/positions.h"
#include "report/version.h"

#include <QFileInfo>
#include <algorithm>
#include <tuple>

namespace quillora::report {

// The digest comes from the caller and the file's content is not read here: only its name and
// modification time are taken from disk, after a check that it exists.
DatabaseFacts databaseFacts(const std::string& path, std::size_t wordCount,
                            const jet::Digest& snapshot) {
    const QFileInfo info(QString::fromStdString(path));
    if (!info.exists())
        throw ReportError("无法读取词库文件“" + info.fileName().toStdString() +
                          "”以记录它的摘要。");
    DatabaseFacts facts;
    facts.fileName = info.fileName();
    facts.modified = info.lastModified();
    facts.wordCount = wordCount;
    // Sixteen hex digits are the first eight bytes of the digest, two digits a byte.
    facts.shortSha256 =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(snapshot.data()),
                                       static_cast<qsizetype>(snapshot.size()))
                                .toHex()
                                .left(16));
    facts.known = true;
    return facts;
}

namespace {

// A hit or variant that does not fit the text or the list it came with.
[[noreturn]] void mismatch() {
    throw ReportError("审查记录的内容与检查结果不符，未能生成记录。");
}

// Each paragraph separator (U+2029) becomes a newline, one character for one, so a word or phrase
// keeps its length.
QString fromUtf16(const std::u16string& s) {
    QString out = QString::fromStdU16String(s);
    out.replace(QChar(QChar::ParagraphSeparator), QChar(u'\n'));
    return out;
}

// Findings (hits, variants, allowed uses) in text order: start ascending, at
// one start the longer first, then list order.
template <typename Finding> void sortInTextOrder(std::vector<Finding>& findings) {
    std::sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        // The lengths are crossed between the two tuples, which turns only that key round: with
        // start 4 and lengths 2 and 5, the finding of length 5 compares as (4, 2) against (4, 5)
        // and comes first.
        return std::tuple(a.start, b.length, a.word) < std::tuple(b.start, a.length, b.word);
    });
}

// The rows of `variants` in `text`, in text order.
std::vector<VariantRow> variantRows(std::u16string_view text, const check::TextPositions& positions,
                                    const std::vector<list::Word>& words,
                                    std::vector<check::Variant> variants) {
    sortInTextOrder(variants);
    std::vector<VariantRow> rows;
    rows.reserve(variants.size());
    for (const check::Variant& v : variants) {
        // Start and length are added as std::size_t, so the sum cannot wrap in a narrower type and
        // pass the check. It has to come before substr, which throws its own exception for a start
        // beyond the text.
        if (v.word >= words.size() || std::size_t(v.start) + v.length > text.size())
            mismatch();
        const list::Word& w = words[v.word];
        VariantRow row;
        std::tie(row.line, row.column) = positions.lineColumn(v.start);
        row.form = QString::fromStdString(check::visibleForm(text.substr(v.start, v.length)));
        row.word = fromUtf16(w.text);
        row.key = QString::fromStdString(w.key);
        row.kinds = QString::fromStdString(check::variantKindNames(v.kinds));
        row.disputed = v.kinds.has(check::VariantKind::Ocr);
        row.category = QString::fromStdString(w.category);
        row.reason = QString::fromStdString(w.reason);
        row.suggestion = QString::fromStdString(w.suggestion);
        rows.push_back(std::move(row));
    }
    return rows;
}

// The rows of `allowed` in `text`, in text order.
std::vector<AllowedRow> allowedRows(std::u16string_view text, const check::TextPositions& positions,
                                    const std::vector<list::Word>& words,
                                    std::vector<check::AllowedUse> allowed) {
    sortInTextOrder(allowed);
    std::vector<AllowedRow> rows;
    rows.reserve(allowed.size());
    for (const check::AllowedUse& a : allowed) {
        // The order matters: a.word is checked first, because the last condition already indexes
        // words with it.
        if (a.word >= words.size() || std::size_t(a.start) + a.length > text.size() ||
            a.phrase >= words[a.word].allowedUses.size())
            mismatch();
        const list::Word& w = words[a.word];
        AllowedRow row;
        std::tie(row.line, row.column) = positions.lineColumn(a.start);
        row.word = fromUtf16(w.text);
        row.key = QString::fromStdString(w.key);
        row.phrase = fromUtf16(w.allowedUses[a.phrase]);
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

std::size_t Section::disputedVariants() const {
    return static_cast<std::size_t>(std::count_if(variants.begin(), variants.end(),
                                                  [](const VariantRow& v) { return v.disputed; }));
}

// Builds the hit rows, the category totals and the red ranges in one pass over the sorted hits,
// then adds the variants and allowed uses.
Section makeSection(QString source, bool fromImage, std::u16string text,
                    const std::vector<list::Word>& words, std::vector<check::Hit> hits,
                    std::vector<check::Variant> variants, std::vector<check::AllowedUse> allowed) {
    Section s;
    s.source = std::move(source);
    s.fromImage = fromImage;
    s.count = static_cast<std::int64_t>(hits.size());
    sortInTextOrder(hits);
    // Categories in the order the list first names them; 未分类 last.
    std::vector<QString> categories;
    for (const list::Word& w : words) {
        const QString c = QString::fromStdString(w.category);
        if (!c.isEmpty() && std::find(categories.begin(), categories.end(), c) == categories.end())
            categories.push_back(c);
    }
    // One slot more than there are categories: a word without a category is not found in the list,
    // so its index is categories.size(), the last slot.
    std::vector<std::int64_t> perCategory(categories.size() + 1, 0);
    const check::TextPositions positions(text);
    s.rows.reserve(hits.size());
    std::uint32_t redEnd = 0;
    for (const check::Hit& h : hits) {
        if (h.word >= words.size() || std::size_t(h.start) + h.length > text.size())
            mismatch();
        const list::Word& w = words[h.word];
        HitRow row;
        std::tie(row.line, row.column) = positions.lineColumn(h.start);
        row.word = fromUtf16(w.text);
        row.key = QString::fromStdString(w.key);
        row.category = QString::fromStdString(w.category);
        row.reason = QString::fromStdString(w.reason);
        row.suggestion = QString::fromStdString(w.suggestion);
        const auto c = std::find(categories.begin(), categories.end(), row.category);
        ++perCategory[static_cast<std::size_t>(c - categories.begin())];
        s.rows.push_back(std::move(row));
        // The red: the union of the hits, as disjoint ranges in text order.
        if (!s.red.empty() && h.start <= redEnd) {
            // For example, hits at 2 (length 3) and 4 (length 4) give one range from 2 of length
            // 6; a hit at 8 only touches its end and still joins it, while one at 10 begins a new
            // range. The max keeps a short hit inside a longer one from pulling the end back.
            redEnd = std::max(redEnd, h.start + h.length);
            s.red.back().length = redEnd - s.red.back().start;
        } else if (h.length > 0) {
            // An empty hit keeps its row and its count but begins no red range.
            s.red.push_back({h.start, h.length});
            redEnd = h.start + h.length;
        }
    }
    for (std::size_t i = 0; i < perCategory.size(); ++i)
        if (perCategory[i] > 0)
            s.categories.push_back(
                {i < categories.size() ? categories[i] : uncategorisedName, perCategory[i]});
    s.variants = variantRows(text, positions, words, std::move(variants));
    s.allowed = allowed.size();
    s.allowedRows = allowedRows(text, positions, words, std::move(allowed));
    // The text is moved only now, since the bounds checks and the variants' visible forms above
    // still read it.
    s.text = std::move(text);
    return s;
}

Section makeSection(QString source, bool fromImage, std::u16string text,
                    const std::vector<list::Word>& words, const check::MatchResult& result,
                    std::vector<check::Variant> variants, std::vector<check::AllowedUse> allowed) {
    return makeSection(std::move(source), fromImage, std::move(text), words, result.hits(),
                       std::move(variants), std::move(allowed));
}

// Sets the time, the database facts and the program version; no section is added here.
Record makeRecord(QDateTime checkedAt, DatabaseFacts database) {
    Record r;
    r.checkedAt = std::move(checkedAt);
    r.database = std::move(database);
    r.version = QStringLiteral(QUILLORA_VERSION);
    return r;
}

} // namespace quillora::report
