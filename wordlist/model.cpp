/*
 * Holds the list as a flat table whose edits run as commands on an undo stack, and filters its
 * rows by a search text. The public edits check their input, capture the rows they need and push a
 * ListCommand; the stack runs it at once, and its lambdas call the doInsert, doRemove, doSet and
 * doReplace primitives. These keep entries_ and the two cache vectors the same length and send
 * Qt's change signals. The stack's index change is passed on as listChanged. The filter looks at
 * the plain columns first, then at the folded row text, which is built on first request.
 */
#include "wordlist/model.h"

#include "wordlist/foldkey.h"

#include <QUndoCommand>
#include <algorithm>
#include <functional>
#include <limits>

namespace quillora::wordlist {

namespace {

// An undo step made of the change and its reverse.
class ListCommand : public QUndoCommand {
public:
    // Pushing a command calls redo, so the edit methods never call the primitives directly. The
    // row numbers captured in the lambdas stay right because the stack undoes and redoes steps
    // strictly in order.
    ListCommand(const QString& text, std::function<void()> redo, std::function<void()> undo)
        : QUndoCommand(text), redo_(std::move(redo)), undo_(std::move(undo)) {}
    void redo() override { redo_(); }
    void undo() override { undo_(); }

private:
    std::function<void()> redo_, undo_;
};

} // namespace

WordListModel::WordListModel(QObject* parent) : QAbstractTableModel(parent) {
    connect(&undo_, &QUndoStack::indexChanged, this, &WordListModel::listChanged);
}

// The undo stack announces its clearing as it goes; the half-destroyed model
// must not pass that on.
WordListModel::~WordListModel() {
    undo_.disconnect(this);
}

void WordListModel::load(std::vector<Entry> entries, const Shape& shape) {
    beginResetModel();
    entries_ = std::move(entries);
    shape_ = shape;
    folded_.assign(entries_.size(), QString());
    foldedValid_.assign(entries_.size(), false);
    endResetModel();
    // The old commands hold row numbers and entries of the previous list, so undoing one after a
    // load would corrupt the new list.
    undo_.clear();
    undo_.setClean();
    emit listChanged();
}

Shape WordListModel::shape() const {
    // Columns are added to the loaded shape but never taken away, so a column the file had stays
    // even when its last value is cleared.
    Shape s = shape_;
    for (const Entry& e : entries_) {
        s.hasLb = s.hasLb || !e.lb.empty();
        s.hasSm = s.hasSm || !e.sm.empty();
        s.hasJy = s.hasJy || !e.jy.empty();
        s.hasLw = s.hasLw || !e.lw.empty();
    }
    return s;
}

void WordListModel::doInsert(int row, const std::vector<Entry>& entries) {
    if (entries.empty())
        return;
    const auto at = static_cast<std::ptrdiff_t>(row);
    // Qt wants the last row inclusive: two entries at row 3 announce 3 to 4. An empty insert would
    // announce a range ending before its start, hence the early return.
    beginInsertRows({}, row, row + static_cast<int>(entries.size()) - 1);
    entries_.insert(entries_.begin() + at, entries.begin(), entries.end());
    folded_.insert(folded_.begin() + at, entries.size(), QString());
    foldedValid_.insert(foldedValid_.begin() + at, entries.size(), false);
    endInsertRows();
}

void WordListModel::doRemove(int row, int count) {
    if (count <= 0)
        return;
    const auto at = static_cast<std::ptrdiff_t>(row);
    beginRemoveRows({}, row, row + count - 1);
    entries_.erase(entries_.begin() + at, entries_.begin() + at + count);
    folded_.erase(folded_.begin() + at, folded_.begin() + at + count);
    foldedValid_.erase(foldedValid_.begin() + at, foldedValid_.begin() + at + count);
    endRemoveRows();
}

void WordListModel::doSet(int row, const Entry& entry) {
    entries_[static_cast<std::size_t>(row)] = entry;
    // Clearing the flag is enough; foldedRow rebuilds the text when it is next asked for. This
    // must come before dataChanged, since a filter may read the row while handling that signal.
    foldedValid_[static_cast<std::size_t>(row)] = false;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void WordListModel::doReplace(const std::vector<Entry>& entries) {
    // A reset makes views drop their selection and persistent indexes, which is why the smaller
    // edits use row signals instead.
    beginResetModel();
    entries_ = entries;
    folded_.assign(entries_.size(), QString());
    foldedValid_.assign(entries_.size(), false);
    endResetModel();
}

void WordListModel::insertEntries(int row, std::vector<Entry> entries, const QString& what) {
    if (entries.empty())
        return;
    // A row past the end appends and a negative one inserts at the top. The undo step captures the
    // clamped value, so it removes exactly the rows that went in.
    row = std::clamp(row, 0, rowCount());
    // Counted before the entries are moved into the redo lambda; undo needs no more than the
    // position and this count.
    const int count = static_cast<int>(entries.size());
    undo_.push(new ListCommand(
        what, [this, row, e = std::move(entries)] { doInsert(row, e); },
        [this, row, count] { doRemove(row, count); }));
}

void WordListModel::removeEntries(std::vector<int> rows, const QString& what) {
    // The grouping below needs ascending rows without repeats: a duplicate would start a run of
    // its own and delete a wrong row.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(
        std::remove_if(rows.begin(), rows.end(), [&](int r) { return r < 0 || r >= rowCount(); }),
        rows.end());
    if (rows.empty())
        return;
    // Runs of adjacent rows, each with its entries, removed last to first.
    struct Run {
        int row;
        std::vector<Entry> entries;
    };
    std::vector<Run> runs;
    for (int r : rows) {
        // Rows 2, 3 and 7 give a run at 2 with two entries and a run at 7 with one, because 2 + 2
        // is not 7.
        if (runs.empty() || runs.back().row + static_cast<int>(runs.back().entries.size()) != r)
            runs.push_back({r, {}});
        runs.back().entries.push_back(entries_[static_cast<std::size_t>(r)]);
    }
    undo_.push(new ListCommand(
        what,
        [this, runs] {
            // Removing 7 before 2 and 3 keeps the lower positions valid.
            for (auto it = runs.rbegin(); it != runs.rend(); ++it)
                doRemove(it->row, static_cast<int>(it->entries.size()));
        },
        [this, runs] {
            // Undo goes the other way: with rows 2 and 3 back in place, position 7 is again where
            // the last run belongs.
            for (const Run& run : runs)
                doInsert(run.row, run.entries);
        }));
}

void WordListModel::replaceAll(std::vector<Entry> entries, const QString& what) {
    // The step keeps both whole lists, the old one copied before the push replaces it. shape_ is
    // left alone, so the file's columns outlive the replacement.
    undo_.push(new ListCommand(
        what, [this, e = std::move(entries)] { doReplace(e); },
        [this, old = entries_] { doReplace(old); }));
}

// All edits are tried on copies first, so a bad position or a value that does not fit returns
// false before anything is pushed. Several edits of one row build up in the same copy.
bool WordListModel::setCells(const std::vector<CellEdit>& edits, const QString& what) {
    // The rows before and after, each row once.
    std::vector<std::pair<int, Entry>> before, after;
    for (const CellEdit& edit : edits) {
        if (edit.row < 0 || edit.row >= rowCount() || edit.column < 0 ||
            edit.column >= columnCount())
            return false;
        auto it = std::find_if(after.begin(), after.end(),
                               [&](const auto& p) { return p.first == edit.row; });
        if (it == after.end()) {
            before.push_back({edit.row, entry(edit.row)});
            after.push_back({edit.row, entry(edit.row)});
            // push_back may have moved the vector's storage, so the iterator is taken anew.
            it = after.end() - 1;
        }
        if (!setText(it->second, edit.column, edit.value))
            return false;
    }
    bool changed = false;
    for (std::size_t i = 0; i < after.size(); ++i)
        changed = changed || !(after[i].second == before[i].second);
    // Setting cells to the values they already have succeeds without leaving an empty undo step.
    if (!changed)
        return true;
    undo_.push(new ListCommand(
        what,
        [this, after] {
            for (const auto& [row, e] : after)
                doSet(row, e);
        },
        [this, before] {
            for (const auto& [row, e] : before)
                doSet(row, e);
        }));
    return true;
}

void WordListModel::applyFix(const Fix& fix) {
    // The macro joins both parts into one undo step. The cells are set first because both parts
    // number the rows as they were before the fix; removing rows first would shift the edits onto
    // other entries.
    undo_.beginMacro(fix.label);
    if (!fix.edits.empty())
        setCells(fix.edits, fix.label);
    if (!fix.removeRows.empty())
        removeEntries(fix.removeRows, fix.label);
    undo_.endMacro();
}

const QString& WordListModel::foldedRow(int row) const {
    const auto r = static_cast<std::size_t>(row);
    if (!foldedValid_[r]) {
        const Entry& e = entries_[r];
        QString joined = text(e, Bh);
        for (const std::string* s : {&e.mc, &e.lb, &e.sm, &e.jy, &e.lw}) {
            // The separator keeps a search from matching across two columns: with "ab" next to
            // "cd", "bc" is not found.
            joined += QChar(1);
            joined += qt(*s);
        }
        folded_[r] = foldKey(joined);
        foldedValid_[r] = true;
    }
    // The reference points into folded_, so it must not be kept across a change of the list.
    return folded_[r];
}

int WordListModel::rowCount(const QModelIndex& parent) const {
    // A table has no children, so a valid parent has no rows; the same holds for its columns.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int WordListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : wordlist::columnCount;
}

QVariant WordListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Entry& e = entry(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return text(e, index.column());
    case SortRole:
        // Sorting by value puts 9 before 10, which text would reverse. An entry without a number
        // takes the lowest value and so comes first in ascending order.
        if (index.column() == Bh)
            return e.bh ? static_cast<qlonglong>(*e.bh) : std::numeric_limits<qlonglong>::min();
        return text(e, index.column());
    case Qt::ToolTipRole:
        return index.column() == Bh ? QVariant() : QVariant(text(e, index.column()));
    default:
        return {};
    }
}

bool WordListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    // Typing in a cell takes the same undoable path as other edits; false makes the view keep the
    // old value, for instance when bh is given text that is no number.
    return setCells({{index.row(), index.column(), value.toString()}},
                    QStringLiteral("修改%1").arg(columnHeading(index.column())));
}

QVariant WordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return columnHeading(section);
    // Row headings count from 1, while the model's rows count from 0.
    return section + 1;
}

Qt::ItemFlags WordListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

WordFilterModel::WordFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {
    setSortRole(WordListModel::SortRole);
    // Affects the text columns; bh is compared as a number through SortRole.
    setSortLocaleAware(true);
}

void WordFilterModel::setNeedle(const QString& needle) {
    if (needle == needle_)
        return;
    needle_ = needle;
    // Folded once per search text here, not again for each row tested.
    foldedNeedle_ = foldKey(needle);
    invalidateRowsFilter();
}

bool WordFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    if (needle_.isEmpty())
        return true;
    // The cast is unchecked, so the source model must be a WordListModel.
    const auto* model = static_cast<const WordListModel*>(sourceModel());
    const Entry& e = model->entry(sourceRow);
    // The list's columns: the proxy's own count would ask this filter again
    // while its rows are being mapped (after a reset, with a needle).
    for (int c = 0; c < wordlist::columnCount; ++c)
        if (text(e, c).contains(needle_, Qt::CaseInsensitive))
            return true;
    // Reached when no column holds the text as typed, so rows found directly need no folding.
    return model->foldedRow(sourceRow).contains(foldedNeedle_);
}

} // namespace quillora::wordlist
