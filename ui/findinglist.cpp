/*
 * Turns the results of a check into one sorted list of findings and presents it as a filterable
 * table. The FindingList constructor copies each finding's characters and context out of the text;
 * afterwards edit() only moves the ranges or marks rows as gone, while the line and column stay
 * those of the check. Decisions are stored on the rows, can be carried over to the list of a later
 * check and are written into a report section. FindingsModel owns a list and keeps the indexes of
 * the rows that pass its filter, so model rows and list rows are different numbers and must be
 * converted.
 */
#include "ui/findinglist.h"

#include "check/positions.h"

#include <QBrush>
#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRegularExpression>
#include <algorithm>
#include <tuple>

namespace quillora::ui {

namespace {

constexpr char16_t paragraphSeparator = u'\u2029';

// The length is passed explicitly, so the view need not end in a null character.
QString fromUtf16(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

// The colour of each kind, as the editor draws it.
QColor typeColour(FindingType type) {
    switch (type) {
    case FindingType::Hit:
        return QColor(255, 0, 0);
    case FindingType::Variant:
        return QColor(255, 140, 0);
    case FindingType::Allowed:
        return QColor(128, 128, 128);
    case FindingType::Disputed:
        return QColor(128, 0, 160);
    }
    return {};
}

// A shape of its own for each kind, so that colour alone never tells them
// apart: a square, a triangle, a ring, a diamond.
QIcon typeIcon(FindingType type) {
    // Each icon is drawn on first use and kept for the life of the program. The kind's value is
    // the array index, so the kinds must run from 0 to findingTypeCount - 1.
    static QIcon icons[findingTypeCount];
    QIcon& icon = icons[static_cast<int>(type)];
    if (!icon.isNull())
        return icon;
    for (const int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor colour = typeColour(type);
        // The margin is an eighth of the size: at 16 pixels it is 2, which leaves a shape 12
        // pixels wide.
        const qreal m = size / 8.0;
        const QRectF box(m, m, size - 2 * m, size - 2 * m);
        QPainterPath path;
        switch (type) {
        case FindingType::Hit:
            path.addRect(box);
            break;
        case FindingType::Variant:
            path.moveTo(box.center().x(), box.top());
            path.lineTo(box.bottomRight());
            path.lineTo(box.bottomLeft());
            path.closeSubpath();
            break;
        case FindingType::Allowed:
            // The ring is drawn as an outline and leaves the path empty, so the fill after the
            // switch is skipped for it.
            p.setPen(QPen(colour, size / 6.0));
            p.drawEllipse(box.adjusted(m / 2, m / 2, -m / 2, -m / 2));
            break;
        case FindingType::Disputed:
            path.moveTo(box.center().x(), box.top());
            path.lineTo(box.right(), box.center().y());
            path.lineTo(box.center().x(), box.bottom());
            path.lineTo(box.left(), box.center().y());
            path.closeSubpath();
            break;
        }
        if (!path.isEmpty())
            p.fillPath(path, colour);
        // Painting has to end before the icon takes its copy of the pixmap.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Text order across kinds: start ascending, the longer first, then the kinds
// in their order, then list order.
bool inTextOrder(const FindingRow& a, const FindingRow& b) {
    // The lengths are swapped between the two sides to sort them in descending order: of two
    // findings starting at 5, the one of length 4 comes before the one of length 2.
    return std::tuple(a.range.start, b.range.length, static_cast<int>(a.type), a.word) <
           std::tuple(b.range.start, a.range.length, static_cast<int>(b.type), b.word);
}

// What makes a finding the same one in another check of the same text: its
// kind, word and characters, and the characters right around them (an edit
// further away leaves it the same finding).
constexpr std::size_t samenessContext = 3;

// The tuple holds views into the row and the word list, so both must stay alive and unchanged
// while it is compared. The words are compared by text and key, not by index, because the two
// lists may number them differently.
auto sameness(const FindingRow& r, const std::vector<list::Word>& words) {
    const list::Word& w = words.at(r.word);
    const std::u16string_view before(r.before);
    const std::u16string_view after(r.after);
    // The minimum keeps the subtraction from wrapping at the start of a line: ten characters
    // before give the last three, two give both.
    return std::tuple(r.type, std::u16string_view(w.text), std::string_view(w.key),
                      std::u16string_view(r.form),
                      before.substr(before.size() - std::min(before.size(), samenessContext)),
                      after.substr(0, samenessContext));
}

} // namespace

QString findingTypeName(FindingType type) {
    switch (type) {
    case FindingType::Hit:
        return QStringLiteral("违禁词");
    case FindingType::Variant:
        return QStringLiteral("疑似变体");
    case FindingType::Allowed:
        return QStringLiteral("例外用法");
    case FindingType::Disputed:
        return QStringLiteral("识别有歧义");
    }
    return {};
}

QString decisionName(Decision decision) {
    switch (decision) {
    case Decision::None:
        return {};
    case Decision::Kept:
        return QStringLiteral("保留并说明");
    case Decision::Changed:
        return QStringLiteral("已修改");
    case Decision::Exception:
        return QStringLiteral("属于例外");
    }
    return {};
}

FindingList::FindingList(std::vector<list::Word> words, std::u16string_view text,
                         const std::vector<check::Hit>& hits,
                         const std::vector<check::Variant>& variants,
                         const std::vector<check::AllowedUse>& allowed)
    : words_(std::move(words)) {
    // Ranges, lines and columns all refer to this text, so the findings must come from a check of
    // exactly this text.
    const check::TextPositions positions(text);
    const auto add = [&](FindingType type, std::uint32_t word, std::uint32_t start,
                         std::uint32_t length, QString detail) {
        // A finding that names no word of the list or reaches past the text is dropped, so later
        // code may index words_ by a row's word. The sum is made in size_t because two 32-bit
        // values could wrap round and pass the test.
        if (word >= words_.size() || std::size_t(start) + length > text.size())
            return;
        FindingRow row;
        row.type = type;
        row.range = {start, length};
        row.word = word;
        row.form = std::u16string(text.substr(start, length));
        // The context stays on the finding's line.
        std::size_t from = start;
        // Walks back one UTF-16 unit at a time until contextLength units are taken, the text
        // begins or a paragraph separator precedes.
        while (from > 0 && start - from < contextLength && text[from - 1] != paragraphSeparator)
            --from;
        std::size_t to = start + length;
        while (to < text.size() && to - (start + length) < contextLength &&
               text[to] != paragraphSeparator)
            ++to;
        row.before = std::u16string(text.substr(from, start - from));
        row.after = std::u16string(text.substr(start + length, to - (start + length)));
        std::tie(row.line, row.column) = positions.lineColumn(start);
        row.detail = std::move(detail);
        rows_.push_back(std::move(row));
    };
    for (const check::Hit& h : hits)
        add(FindingType::Hit, h.word, h.start, h.length, {});
    // A variant whose kinds include Ocr is listed as disputed, whatever other kinds it has.
    for (const check::Variant& v : variants)
        add(v.kinds.has(check::VariantKind::Ocr) ? FindingType::Disputed : FindingType::Variant,
            v.word, v.start, v.length, QString::fromStdString(check::variantKindNames(v.kinds)));
    // Both indexes are tested here because the phrase is looked up before add() gets to make its
    // own test.
    for (const check::AllowedUse& a : allowed)
        if (a.word < words_.size() && a.phrase < words_[a.word].allowedUses.size())
            add(FindingType::Allowed, a.word, a.start, a.length,
                fromUtf16(words_[a.word].allowedUses[a.phrase]));
    // Rows equal in all four sort keys, such as one word allowed by two phrases at the same place,
    // keep the order in which they were added.
    std::stable_sort(rows_.begin(), rows_.end(), inTextOrder);
}

std::size_t FindingList::count(FindingType type) const {
    return static_cast<std::size_t>(std::count_if(
        rows_.begin(), rows_.end(), [&](const FindingRow& r) { return r.type == type; }));
}

// Gives each category once, in the order of the word list rather than of the text. With findings
// of words 7, 2 and 7, word 2's category comes first and word 7's is added once.
std::vector<QString> FindingList::categories() const {
    std::vector<std::uint32_t> used;
    for (const FindingRow& r : rows_)
        if (!words_[r.word].category.empty())
            used.push_back(r.word);
    std::sort(used.begin(), used.end());
    std::vector<QString> out;
    for (const std::uint32_t w : used) {
        const QString c = QString::fromStdString(words_[w].category);
        if (std::find(out.begin(), out.end(), c) == out.end())
            out.push_back(c);
    }
    return out;
}

// Only an exact match of start and length counts. When several kinds share the range, the one
// sorted first is returned.
std::optional<std::size_t> FindingList::rowAt(check::Range range) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (!rows_[i].gone && rows_[i].range == range)
            return i;
    return std::nullopt;
}

// Follows one change of the text: `removed` characters at `position` replaced by `added` new ones.
// Changes must be reported one by one in the order they happen, since each is measured against the
// ranges left by the one before. A row once gone is skipped from then on and its range stays
// frozen.
void FindingList::edit(std::uint32_t position, std::uint32_t removed, std::uint32_t added) {
    for (FindingRow& r : rows_) {
        if (r.gone)
            continue;
        const std::uint32_t start = r.range.start;
        const std::uint32_t end = r.range.end();
        // A pure insertion spoils a finding only strictly inside it. For the range 10 to 14,
        // inserting 3 characters at 10 moves it to 13, at 12 marks it gone, and at 14 leaves it
        // alone.
        if (removed == 0) {
            if (position <= start)
                r.range.start += added;
            else if (position < end)
                r.gone = true;
        } else if (position < end && position + removed > start) {
            r.gone = true;
        } else if (position + removed <= start) {
            // The change ends at or before the start, so the subtraction cannot go below zero.
            // Replacing 4 characters at 2 by 1 moves a start of 10 to 7.
            r.range.start = start - removed + added;
        }
    }
}

// Taking a decision back also drops its note. An index outside the list throws std::out_of_range.
void FindingList::decide(std::size_t i, Decision decision, QString note) {
    FindingRow& r = rows_.at(i);
    r.decision = decision;
    r.note = decision == Decision::None ? QString() : std::move(note);
}

// Each decided row of the earlier list passes its decision to the first matching row here that has
// not received one. If the same finding occurs twice in both lists, decided as kept and then
// changed, the first receives kept and the second changed.
void FindingList::keepDecisionsOf(const FindingList& earlier) {
    std::vector<bool> taken(rows_.size(), false);
    for (const FindingRow& old : earlier.rows_) {
        if (old.decision == Decision::None)
            continue;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (taken[i] || sameness(rows_[i], words_) != sameness(old, earlier.words_))
                continue;
            taken[i] = true;
            rows_[i].decision = old.decision;
            rows_[i].note = old.note;
            break;
        }
    }
}

QString FindingList::reviewText(const FindingRow& row) {
    const QString name = decisionName(row.decision);
    if (name.isEmpty() || row.note.isEmpty())
        return name;
    return name + QStringLiteral("：") + row.note;
}

// A suggestion that holds nothing but a bracketed note leaves no wording and so cannot be applied.
bool FindingList::canApplySuggestion(std::size_t i) const {
    const FindingRow& r = rows_.at(i);
    return !r.gone && r.type != FindingType::Allowed &&
           !suggestedWording(words_[r.word].suggestion).isEmpty();
}

void FindingList::writeReviews(report::Section& section) const {
    // A record is made only of the text as checked: the rows' places are the
    // findings' places at the check.
    const auto reviewOf = [this](bool variant, std::uint32_t line, std::uint32_t column,
                                 const QString& key, const QString& word) -> QString {
        // Rows are matched by line, column, key and word, as the report rows carry no list index.
        // Variants and disputed findings share the report's variant section; allowed uses are
        // passed over, so their decisions do not reach these two tables.
        for (const FindingRow& r : rows_) {
            const bool isVariant =
                r.type == FindingType::Variant || r.type == FindingType::Disputed;
            if (r.decision == Decision::None || isVariant != variant ||
                (variant == false && r.type != FindingType::Hit) || r.line != line ||
                r.column != column)
                continue;
            const list::Word& w = words_[r.word];
            if (QString::fromStdString(w.key) == key && fromUtf16(w.text) == word)
                return reviewText(r);
        }
        return {};
    };
    // Every review field is overwritten, and becomes empty where no decided row matches.
    for (report::HitRow& row : section.rows)
        row.review = reviewOf(false, row.line, row.column, row.key, row.word);
    for (report::VariantRow& row : section.variants)
        row.review = reviewOf(true, row.line, row.column, row.key, row.word);
}

QString suggestedWording(const std::string& suggestion) {
    QString text = QString::fromStdString(suggestion);
    // Notes in brackets go, of either width.
    static const QRegularExpression notes(QStringLiteral("（[^）]*）|\\([^)]*\\)"));
    // The notes must go before the split, or a separator inside one would cut the text there:
    // “（较好，推荐）甲、乙” has to give “甲”.
    text.remove(notes);
    // The first of several wordings.
    static const QRegularExpression separators(QStringLiteral("[、，,/；;]|或"));
    return text.section(separators, 0, 0).trimmed();
}

// Extends the word by at most one neighbouring character on each side, and only by a letter or
// digit. With “第” before and a comma after, “一” becomes “第一”. Half of a surrogate pair counts as
// neither, so a pair is never split into the phrase.
std::u16string proposedPhrase(const FindingRow& row, std::u16string_view word) {
    const auto joins = [](char16_t c) { return QChar(c).isLetterOrNumber(); };
    std::u16string phrase;
    if (!row.before.empty() && joins(row.before.back()))
        phrase += row.before.back();
    // A hit contributes its characters as they stand in the text, the other kinds the word passed
    // in.
    phrase += row.type == FindingType::Hit ? std::u16string_view(row.form) : word;
    if (!row.after.empty() && joins(row.after.front()))
        phrase += row.after.front();
    return phrase;
}

FindingsModel::FindingsModel(QObject* parent) : QAbstractTableModel(parent) {}

// The filter in force is kept and applied to the new list. shown_ is rebuilt inside the reset, so
// that views never read indexes belonging to the old list.
void FindingsModel::setList(FindingList list) {
    beginResetModel();
    list_ = std::move(list);
    refilter();
    endResetModel();
}

void FindingsModel::setFilter(unsigned types, QString category) {
    beginResetModel();
    types_ = types;
    category_ = std::move(category);
    refilter();
    endResetModel();
}

// `types_` has one bit for each kind, so a kind of value 2 needs the bit 4. An empty category lets
// all words through.
bool FindingsModel::shows(const FindingRow& row) const {
    if ((types_ & (1u << static_cast<unsigned>(row.type))) == 0)
        return false;
    return category_.isEmpty() || QString::fromStdString(list_.wordOf(row).category) == category_;
}

// The indexes are collected in ascending order, which the binary search in modelRow() depends on.
void FindingsModel::refilter() {
    shown_.clear();
    for (std::size_t i = 0; i < list_.size(); ++i)
        if (shows(list_.row(i)))
            shown_.push_back(i);
}

// Converts a list index to a table row, or gives nothing when the filter hides it. With rows 1, 4
// and 6 shown, 4 is table row 1, while 5 lands on 6 and is refused.
std::optional<int> FindingsModel::modelRow(std::size_t i) const {
    const auto at = std::lower_bound(shown_.begin(), shown_.end(), i);
    if (at == shown_.end() || *at != i)
        return std::nullopt;
    return static_cast<int>(at - shown_.begin());
}

// Counts from 1 among the shown rows: with rows 1, 4 and 6 shown and 4 current it reads 2 / 3. A
// dash stands in when nothing is current or the filter hides it.
QString FindingsModel::positionText(std::optional<std::size_t> current) const {
    const std::optional<int> row = current ? modelRow(*current) : std::nullopt;
    return QStringLiteral("第 %1 / %2 处")
        .arg(row ? QString::number(*row + 1) : QStringLiteral("–"))
        .arg(shown_.size());
}

// Counts the whole list whatever the filter shows, including rows marked as gone.
QString FindingsModel::countsText() const {
    QStringList parts;
    for (int t = 0; t < findingTypeCount; ++t)
        parts << findingTypeName(static_cast<FindingType>(t)) + u' ' +
                     QString::number(list_.count(static_cast<FindingType>(t)));
    return parts.join(QStringLiteral("　"));
}

// Redraws the cells without filtering again, which is enough after edits and decisions because
// they change neither kind nor word. An empty table has no last cell to name.
void FindingsModel::refresh() {
    if (!shown_.empty())
        emit dataChanged(index(0, 0), index(static_cast<int>(shown_.size()) - 1, columnCount_ - 1));
}

int FindingsModel::rowCount(const QModelIndex& parent) const {
    // The table is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int FindingsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnCount_;
}

QVariant FindingsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const FindingRow& r = list_.row(listRow(index.row()));
    const list::Word& w = list_.wordOf(r);
    if (role == typeRole)
        return static_cast<int>(r.type);
    if (role == Qt::DecorationRole && index.column() == Type)
        return typeIcon(r.type);
    // This comes before the test for gone rows, so the kind column keeps its colour when the rest
    // of the row turns grey.
    if (role == Qt::ForegroundRole && index.column() == Type)
        return QBrush(typeColour(r.type));
    if (role == Qt::ForegroundRole && r.gone)
        return QBrush(QColor(128, 128, 128));
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case Type:
        return findingTypeName(r.type);
    case Position:
        // The place shown is the one found at the check, even after edits have moved the finding.
        return r.gone ? QStringLiteral("%1:%2（已改动）").arg(r.line).arg(r.column)
                      : QStringLiteral("%1:%2").arg(r.line).arg(r.column);
    case Context: {
        QString form = QString::fromStdString(check::visibleForm(r.form));
        QString before = fromUtf16(r.before);
        QString after = fromUtf16(r.after);
        return before + QStringLiteral("【") + form + QStringLiteral("】") + after;
    }
    case Word:
        // The detail of a variant, its kinds, follows the word in brackets. That of an allowed use
        // is its phrase, which appears in the reason column instead.
        return r.detail.isEmpty() || r.type == FindingType::Allowed
                   ? fromUtf16(w.text)
                   : fromUtf16(w.text) + QStringLiteral("（") + r.detail + QStringLiteral("）");
    case Number:
        return QString::fromStdString(w.key);
    case Category:
        return QString::fromStdString(w.category);
    case Reason:
        return r.type == FindingType::Allowed ? QStringLiteral("例外用法“%1”").arg(r.detail)
                                              : QString::fromStdString(w.reason);
    case Suggestion:
        return QString::fromStdString(w.suggestion);
    case Review:
        return FindingList::reviewText(r);
    }
    return {};
}

QVariant FindingsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The names are indexed by column number, so their order must match that of the column
    // constants used in data().
    static const char* const names[columnCount_] = {"类型", "位置", "上下文", "核对", "词",
                                                    "编号", "类别", "说明",   "建议"};
    return section >= 0 && section < columnCount_ ? QString::fromUtf8(names[section]) : QVariant();
}

} // namespace quillora::ui
