// The table model's edits and their undo, the filter, the import preview.

#include "wordlist/importpreview.h"
#include "wordlist/model.h"

#include <gtest/gtest.h>

namespace {

using namespace quillora::wordlist;

// Fills the first three fields of an Entry and leaves the last two empty. toStdString gives UTF-8,
// so the tests read mc back with fromStdString or compare it with a plain literal.
Entry entry(std::int64_t bh, const QString& mc, const QString& lb = {}) {
    return Entry{bh, mc.toStdString(), lb.toStdString(), {}, {}};
}

// The tests rely on this order and these numbers. The bh values run 3, 1, 2, so sorting by number
// visibly moves rows, and 4 is the first number free for an imported word.
std::vector<Entry> list() {
    return {entry(3, QStringLiteral("最佳"), QStringLiteral("绝对化")),
            entry(1, QStringLiteral("治疗"), QStringLiteral("医疗")),
            entry(2, QStringLiteral("SPF100"), QStringLiteral("防晒"))};
}

TEST(Model, EveryEditIsOneUndoStep) {
    WordListModel model;
    model.load(list(), Shape{});
    EXPECT_TRUE(model.undoStack()->isClean());

    // The first step on the undo stack; a plain load must leave none, as the clean check above
    // shows.
    EXPECT_TRUE(model.setData(model.index(0, Mc), QStringLiteral("最好"), Qt::EditRole));
    EXPECT_EQ(QString::fromStdString(model.entry(0).mc), QStringLiteral("最好"));
    // A refused edit must return false, keep the old number and push no step: the three undos
    // below have to lead exactly back to the loaded list. The second value has only digits but
    // exceeds 32 bits.
    EXPECT_FALSE(model.setData(model.index(0, Bh), QStringLiteral("三"), Qt::EditRole));
    EXPECT_FALSE(model.setData(model.index(0, Bh), QStringLiteral("99999999999"), Qt::EditRole));
    EXPECT_EQ(model.entry(0).bh, 3);
    model.insertEntries(1, {entry(4, QStringLiteral("美白")), entry(5, QStringLiteral("祛斑"))},
                        QStringLiteral("添加"));
    // The rows are now 最好, 美白, 祛斑, 治疗, SPF100, so removing 0, 3 and 4 leaves just the two inserted
    // ones. Indexes refer to the list before the call; deleting them one by one as given would
    // shift the later ones.
    model.removeEntries({3, 0, 4}, QStringLiteral("删除")); // not adjacent, any order
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(QString::fromStdString(model.entry(0).mc), QStringLiteral("美白"));
    EXPECT_EQ(QString::fromStdString(model.entry(1).mc), QStringLiteral("祛斑"));
    EXPECT_FALSE(model.undoStack()->isClean());

    // One undo has to bring back all three rows, each at its old index: 最好 at 0 and 治疗 at 3,
    // around the inserted pair.
    model.undoStack()->undo(); // the removal
    ASSERT_EQ(model.rowCount(), 5);
    EXPECT_EQ(QString::fromStdString(model.entry(0).mc), QStringLiteral("最好"));
    EXPECT_EQ(QString::fromStdString(model.entry(3).mc), QStringLiteral("治疗"));
    model.undoStack()->undo(); // the insertion
    model.undoStack()->undo(); // the edit
    EXPECT_EQ(model.entries(), list());
    // Undoing as many steps as were made returns the stack to its clean position, so the list
    // counts as unmodified again.
    EXPECT_TRUE(model.undoStack()->isClean());
    model.undoStack()->redo();
    EXPECT_EQ(QString::fromStdString(model.entry(0).mc), QStringLiteral("最好"));

    // Pushing a step after undos discards the insertion and removal that could still be redone.
    // Swapping the whole list is a single step, so one undo turns 1 row back into 3.
    model.replaceAll({entry(9, QStringLiteral("新"))}, QStringLiteral("导入"));
    EXPECT_EQ(model.rowCount(), 1);
    model.undoStack()->undo();
    EXPECT_EQ(model.rowCount(), 3);
}

TEST(Model, AnOptionalColumnIsSavedOnceItHoldsAValue) {
    WordListModel model;
    Shape bare;
    bare.hasLb = bare.hasSm = bare.hasJy = false;
    model.load({entry(1, QStringLiteral("最佳"))}, bare);
    EXPECT_FALSE(model.shape().hasSm);
    // Writing a value into a column the shape lacks turns on that column's flag; hasLb stays false
    // because nothing was written there.
    model.setData(model.index(0, Sm), QStringLiteral("绝对化用语"), Qt::EditRole);
    EXPECT_TRUE(model.shape().hasSm);
    EXPECT_FALSE(model.shape().hasLb);
}

TEST(Model, FilterMatchesAnyColumnAndOtherFormsAndSortsNumbers) {
    WordListModel model;
    model.load(list(), Shape{});
    WordFilterModel filter;
    filter.setSourceModel(&model);
    struct Case {
        QString needle;
        int rows;
    } cases[] = {
        {QString(), 3},
        {QStringLiteral("治"), 1},
        {QStringLiteral("医疗"), 1},         // the category
        {QStringLiteral("spf"), 1},          // case
        {QStringLiteral("ＳＰＦ１００"), 1}, // full width
        {QStringLiteral("3"), 1},            // the number
        {QStringLiteral("没有"), 0},
    };
    // The empty needle lets all rows through. The needle 3 finds one row by its bh, since no text
    // in the list contains that digit.
    for (const Case& c : cases) {
        filter.setNeedle(c.needle);
        EXPECT_EQ(filter.rowCount(), c.rows) << c.needle.toStdString();
    }
    // An edit reaches the folded cache: the row leaves the filter.
    filter.setNeedle(QStringLiteral("ＳＰＦ"));
    // Source row 2 was the only one containing SPF, and its new word no longer does. Passing
    // through the empty needle makes the next call a real change, so the rows are matched again.
    model.setData(model.index(2, Mc), QStringLiteral("防晒霜"), Qt::EditRole);
    filter.setNeedle(QString());
    filter.setNeedle(QStringLiteral("ＳＰＦ"));
    EXPECT_EQ(filter.rowCount(), 0);

    filter.setNeedle(QString());
    // The number 10 exposes a sort by text, which would give 1, 10, 2, 3. The order is read
    // through the filter's own indexes, as the source model keeps its rows unsorted.
    model.insertEntries(3, {entry(10, QStringLiteral("十"))}, QStringLiteral("添加"));
    filter.sort(Bh, Qt::AscendingOrder);
    QStringList order;
    for (int r = 0; r < filter.rowCount(); ++r)
        order << filter.index(r, Bh).data().toString();
    EXPECT_EQ(order, QStringList({"1", "2", "3", "10"}));
}

TEST(ImportPreview, AddsNewWordsAndUpdatesListedOnes) {
    // Says that the file has no sm or jy column; lb stays on, which lets the import change 治疗's
    // lb.
    Shape fileColumns;
    fileColumns.hasSm = fileColumns.hasJy = false;
    const std::vector<Entry> imported{
        entry(1, QStringLiteral("美白"), QStringLiteral("功效")),     // new, bh 1 in use
        entry(50, QStringLiteral("祛斑"), QStringLiteral("功效")),    // new, keeps 50
        entry(7, QStringLiteral("治疗"), QStringLiteral("医疗用语")), // listed: lb changes
        entry(8, QStringLiteral("最佳"), QStringLiteral("绝对化")),   // listed, the same
        entry(9, QStringLiteral("美白"), QStringLiteral("功效")),     // twice in the file
    };
    // Words are matched by mc, not by bh: 治疗 comes with number 7 and still updates the listed
    // entry 1. The result holds the 3 listed entries plus 2 added ones, 5 in all.
    const ImportPreview p = previewImport(list(), imported, fileColumns, ImportMode::Add);
    ASSERT_EQ(p.added.size(), 2u);
    EXPECT_EQ(p.added[0].mc, std::string("美白"));
    EXPECT_EQ(p.added[0].bh, 4);
    EXPECT_EQ(p.added[1].bh, 50);
    ASSERT_EQ(p.changed.size(), 1u);
    EXPECT_EQ(p.changed[0].first.lb, std::string("医疗"));
    EXPECT_EQ(p.changed[0].second.lb, std::string("医疗用语"));
    EXPECT_EQ(p.changed[0].second.bh, 1); // the listed entry keeps its number
    EXPECT_TRUE(p.removed.empty());
    EXPECT_EQ(p.result.size(), 5u);
    // What changes nothing is named as it stands in the list: the listed 最佳,
    // and 美白 the file lists twice, as it is added.
    ASSERT_EQ(p.unchanged.size(), 2u);
    EXPECT_EQ(p.unchanged[0].mc, std::string("最佳"));
    EXPECT_EQ(p.unchanged[1].mc, std::string("美白"));
    EXPECT_EQ(p.unchanged[1].bh, 4);
}

// The imported list's own errors are said before it is taken as it is.
TEST(ImportPreview, NamesTheFilesOwnErrors) {
    const std::vector<Entry> imported{entry(1, QStringLiteral("美白")),
                                      entry(2, QStringLiteral("美白")),
                                      entry(3, QStringLiteral("最"))};
    // Neither word is in the list, so both warnings stem from the imported entries alone. Each
    // kind gives one line with its count and an example, the repeated word before the single
    // character.
    const ImportPreview p = previewImport(list(), imported, Shape::bare(), ImportMode::Add);
    EXPECT_EQ(
        p.warnings,
        QStringList({QStringLiteral("1 处 duplicate-word（如：词“美白”出现了 2 次。）"),
                     QStringLiteral("1 处 single-character（如：词“最”只有一个字：标签中它出现的"
                                    "每一处都会标红。）")}));
    EXPECT_TRUE(
        previewImport(list(), {entry(9, QStringLiteral("祛斑"))}, Shape::bare(), ImportMode::Add)
            .warnings.isEmpty());
}

// In Replace mode 治疗 is in both lists with equal fields, so it is neither added, changed nor
// removed. 最佳 and SPF100 are missing from the file and go.
TEST(ImportPreview, ReplacementShowsWhatGoes) {
    const std::vector<Entry> imported{entry(1, QStringLiteral("治疗"), QStringLiteral("医疗")),
                                      entry(2, QStringLiteral("美白"))};
    const ImportPreview p = previewImport(list(), imported, Shape{}, ImportMode::Replace);
    ASSERT_EQ(p.added.size(), 1u);
    EXPECT_EQ(p.added[0].mc, std::string("美白"));
    EXPECT_TRUE(p.changed.empty());
    ASSERT_EQ(p.removed.size(), 2u);
    EXPECT_EQ(p.removed[0].mc, std::string("最佳"));
    // The result is the file's list as it stands, numbers included: 美白 keeps 2, although SPF100
    // had that number in the old list.
    EXPECT_EQ(p.result, imported);
}

} // namespace
