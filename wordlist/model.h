#pragma once

// The list as the workbench edits it: a table model of the rows of wjck whose
// every change is an undo step, and the filter in front of it. Qt Core and Gui
// (QUndoStack), no widgets.

#include "wordlist/lint.h"
#include "wordlist/qtentry.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QUndoStack>
#include <vector>

namespace quillora::wordlist {

class WordListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The value the table sorts by: bh as a number (an empty one first).
    static constexpr int SortRole = Qt::UserRole + 1;

    explicit WordListModel(QObject* parent = nullptr);
    ~WordListModel() override;

    // Replaces the list without an undo step (a file opened) and marks it saved.
    void load(std::vector<Entry> entries, const Shape& shape);

    const std::vector<Entry>& entries() const { return entries_; }
    const Entry& entry(int row) const { return entries_[static_cast<std::size_t>(row)]; }
    // The shape the list is saved in: the file's columns, with an optional
    // column added as soon as an entry has a value in it.
    Shape shape() const;
    QUndoStack* undoStack() { return &undo_; }

    // Every edit below is one undo step.
    // Inserts `entries` at `row`.
    void insertEntries(int row, std::vector<Entry> entries, const QString& what);
    // Removes the rows (any order, duplicates ignored).
    void removeEntries(std::vector<int> rows, const QString& what);
    // Replaces the whole list (an import that replaces it).
    void replaceAll(std::vector<Entry> entries, const QString& what);
    // Sets the cells; false (and nothing changed) when a value does not fit.
    bool setCells(const std::vector<CellEdit>& edits, const QString& what);
    // Applies a finding's fix.
    void applyFix(const Fix& fix);

    // The row folded with foldKey, its columns separated by U+0001: what the
    // filter matches other forms against. Cached until the row changes.
    const QString& foldedRow(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // After every change of the entries (edits, undo, redo, load).
    void listChanged();

private:
    // The primitive changes the undo commands make.
    void doInsert(int row, const std::vector<Entry>& entries);
    void doRemove(int row, int count);
    void doSet(int row, const Entry& entry);
    void doReplace(const std::vector<Entry>& entries);

    std::vector<Entry> entries_;
    Shape shape_;
    mutable std::vector<QString> folded_;
    mutable std::vector<bool> foldedValid_;
    QUndoStack undo_;
};

// The filter box: a row passes when any of its columns holds the text (case
// ignored), or holds it in another form (both folded with foldKey).
class WordFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit WordFilterModel(QObject* parent = nullptr);
    void setNeedle(const QString& needle);
    const QString& needle() const { return needle_; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString needle_;
    QString foldedNeedle_;
};

} // namespace quillora::wordlist
