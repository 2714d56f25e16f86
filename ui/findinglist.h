#pragma once

// The findings of the last check as one list in text order, as the findings
// window 审查结果 shows them: every hit, variant, allowed use and disputed
// reading with where it stands (following the edits made since), its context,
// its word's fields and the reviewer's decision on it. No widgets: the list and
// its table model are used and tested without a window.

#include "check/allowed.h"
#include "check/matcher.h"
#include "check/variants.h"
#include "list/store.h"
#include "report/record.h"

#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillora::ui {

// What a finding is, in the order the kinds are counted and offered as filters.
enum class FindingType : int {
    Hit,      // 违禁词: red
    Variant,  // 疑似变体: orange
    Allowed,  // 例外用法: grey, no hit
    Disputed, // 识别有歧义: another reading of recognised artwork holds the word
};
inline constexpr int findingTypeCount = 4;

// The Chinese name of a kind ("违禁词").
QString findingTypeName(FindingType type);

// The reviewer's decision on a finding.
enum class Decision : int {
    None,
    Kept,      // 保留并说明
    Changed,   // 已修改
    Exception, // 属于例外
};

// The Chinese name of a decision ("保留并说明"); empty for None.
QString decisionName(Decision decision);

struct FindingRow {
    FindingType type = FindingType::Hit;
    check::Range range;     // where it stands now
    bool gone = false;      // its characters were edited since the check
    std::uint32_t word = 0; // index into the check's words
    std::u16string form;    // the characters found
    std::u16string before;  // up to contextLength characters before them, on their line
    std::u16string after;   // the same after them
    std::uint32_t line = 0; // 1-based, as checked
    std::uint32_t column = 0;
    QString detail; // a variant's kinds, an allowed use's phrase
    Decision decision = Decision::None;
    QString note;
};

// The findings of one check.
class FindingList {
public:
    // Characters of context on each side of a finding.
    static constexpr std::size_t contextLength = 8;

    FindingList() = default;
    // The findings of a check of `text` with `words`: its hits, its variants
    // (those of kind Ocr are disputed readings) and its allowed uses.
    FindingList(std::vector<list::Word> words, std::u16string_view text,
                const std::vector<check::Hit>& hits, const std::vector<check::Variant>& variants,
                const std::vector<check::AllowedUse>& allowed);

    const std::vector<FindingRow>& rows() const { return rows_; }
    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const FindingRow& row(std::size_t i) const { return rows_.at(i); }
    const list::Word& wordOf(const FindingRow& row) const { return words_.at(row.word); }

    // How many findings there are of `type`.
    std::size_t count(FindingType type) const;
    // The categories of the findings' words, in the order the list names them.
    std::vector<QString> categories() const;

    // The first row standing at exactly `range` (not gone).
    std::optional<std::size_t> rowAt(check::Range range) const;

    // The text changed at `position`: `removed` code units went, `added` came.
    // Findings behind the change move with it; findings whose characters were
    // removed, replaced or split by an insertion are gone (and stay listed).
    void edit(std::uint32_t position, std::uint32_t removed, std::uint32_t added);

    // Records the reviewer's decision on row `i`; Decision::None clears it.
    void decide(std::size_t i, Decision decision, QString note);
    // Takes over the decisions of `earlier` (the check before) whose finding is
    // found again at the same text: the same kind, word and characters with the
    // same three characters on each side, matched in text order.
    void keepDecisionsOf(const FindingList& earlier);
    // The decision as the record's 核对 column shows it: "保留并说明：note".
    static QString reviewText(const FindingRow& row);

    // Whether the word of row `i` has a suggested wording that can replace it.
    bool canApplySuggestion(std::size_t i) const;

    // Gives the hit and variant rows of `section` (the record of this check)
    // the decisions on their findings, as reviewText.
    void writeReviews(report::Section& section) const;

private:
    std::vector<list::Word> words_;
    std::vector<FindingRow> rows_;
};

// What 采用建议 writes for a word's suggestion `suggestion` (the list's jy):
// its first wording, without the notes in brackets ("更加、十分（视语境）" gives
// "更加"); empty when there is none.
QString suggestedWording(const std::string& suggestion);

// The phrase around a finding proposed as an allowed use of its word `word`:
// the characters found (for a variant, the word as the list writes it, which
// an allowed use must contain) with the letter or digit right before and after
// them on their line, where there is one.
std::u16string proposedPhrase(const FindingRow& row, std::u16string_view word);

// The findings as a table, filtered by kind and by category, with the current
// finding for "第 n / m 处". Columns: kind, position, context, decision, word,
// number, category, reason, suggestion (the decision early, where a narrow
// window still shows it).
class FindingsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Type, Position, Context, Review, Word, Number, Category, Reason, Suggestion };
    static constexpr int columnCount_ = 9;
    // The data role giving a row's kind (FindingType as int).
    static constexpr int typeRole = Qt::UserRole + 1;

    explicit FindingsModel(QObject* parent = nullptr);

    // Shows `list` (the findings of a new check).
    void setList(FindingList list);
    const FindingList& list() const { return list_; }
    FindingList& list() { return list_; }

    // Only findings of the kinds whose bit (1 << type) is set, and of
    // `category` when it is not empty.
    void setFilter(unsigned types, QString category);
    unsigned typeFilter() const { return types_; }
    const QString& categoryFilter() const { return category_; }

    // The list's row shown as model row `row`; the model row of list row `i`.
    std::size_t listRow(int row) const { return shown_.at(static_cast<std::size_t>(row)); }
    std::optional<int> modelRow(std::size_t i) const;

    // The text of "第 n / m 处" for list row `current` (none: no current one).
    QString positionText(std::optional<std::size_t> current) const;
    // "违禁词 3　疑似变体 1　例外用法 0　识别有歧义 0".
    QString countsText() const;

    // After the list changed in place (an edit, a decision).
    void refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void refilter();
    bool shows(const FindingRow& row) const;

    FindingList list_;
    std::vector<std::size_t> shown_;
    unsigned types_ = (1u << findingTypeCount) - 1;
    QString category_;
};

} // namespace quillora::ui
