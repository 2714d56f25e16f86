// The list check: a clean list has no findings; each planted mistake gives
// exactly its finding, and its fix, applied through the model, removes it.

#include "wordlist/lint.h"
#include "wordlist/model.h"

#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace {

using namespace quillora::wordlist;

// Takes UTF-16 literals and stores them as UTF-8, so each Chinese character here becomes three
// bytes in the entry. The last member starts empty; cases about allowed uses set lw in their
// change step.
Entry entry(std::optional<std::int64_t> bh, const char16_t* mc, const char16_t* lb,
            const char16_t* sm) {
    return Entry{bh,
                 QString::fromUtf16(mc).toStdString(),
                 QString::fromUtf16(lb).toStdString(),
                 QString::fromUtf16(sm).toStdString(),
                 {}};
}

// The base of the cases, free of anything lint reports: numbers run from 1 to 6, no word repeats
// or contains another, and each category covers two rows, because a category used once is itself a
// finding. It fills rows 0 to 5, so the first added entry is row 6; a change of length here shifts
// the rows expected in cases().
std::vector<Entry> cleanList() {
    return {
        entry(1, u"最佳", u"绝对化", u"绝对化用语"),
        entry(2, u"第一品牌", u"绝对化", u"绝对化用语"),
        entry(3, u"治疗", u"医疗", u"医疗用语"),
        entry(4, u"消炎", u"医疗", u"医疗用语"),
        entry(5, u"无副作用", u"安全", u"夸大安全"),
        entry(6, u"纯天然", u"安全", u"夸大安全"),
    };
}

Shape shape() {
    Shape s;
    // Counted in characters, not bytes: 无副作用 takes 12 bytes and is clean. "anti aging" has exactly
    // 10 and passes, while the word in the too-long case has 11.
    s.mcLength = 10;
    return s;
}

struct Expected {
    const char* kind;
    // Zero-based indexes into the list after the additions, not the entries' own numbers.
    std::vector<int> rows;
    // Only the two cases of overlapping words, "contained" and "allowed-holds-other", expect Info
    // instead.
    Severity severity = Severity::Error;
};

struct Case {
    const char* name;
    std::vector<Entry> added; // appended to the clean list
    // Runs after the additions and edits rows of the clean list by index; left empty when the
    // added entries alone plant the mistake.
    std::function<void(std::vector<Entry>&)> change;
    // In the order lint returns them; empty means the list must still have no findings.
    std::vector<Expected> findings;
};

// Entries that test something else reuse a category of the clean list, or category-single would
// join their findings. Being twins does not carry over: 代炼 and 代链 in rows 6 and 7 are not twins of
// each other, but 代鍊 in row 8 pairs with each, which gives {6, 8} and {7, 8}.
std::vector<Case> cases() {
    return {
        {"empty word", {entry(7, u"", u"医疗", u"x")}, {}, {{"empty-word", {6}}}},
        {"blank word", {entry(7, u"  ", u"医疗", u"x")}, {}, {{"empty-word", {6}}}},
        {"same word twice", {entry(7, u"治疗", u"医疗", u"x")}, {}, {{"duplicate-word", {2, 6}}}},
        {"one word in two forms",
         {entry(7, u"Ｑ１０", u"安全", u"x"), entry(8, u"q10", u"安全", u"x")},
         {},
         {{"variant-twins", {6, 7}}}},
        {"a traditional twin",
         {entry(7, u"無副作用", u"安全", u"x")},
         {},
         {{"variant-twins", {4, 6}}}},
        {"two simplified words under one traditional form are no twins",
         {entry(7, u"代炼", u"安全", u"x"), entry(8, u"代链", u"安全", u"x"),
          entry(9, u"坂卷", u"安全", u"x"), entry(10, u"阪卷", u"安全", u"x")},
         {},
         {}},
        {"a traditional form is twin to each simplified reading",
         {entry(7, u"代炼", u"安全", u"x"), entry(8, u"代链", u"安全", u"x"),
          entry(9, u"代鍊", u"安全", u"x")},
         {},
         {{"variant-twins", {6, 8}}, {"variant-twins", {7, 8}}}},
        {"space at the end", {entry(7, u"美白 ", u"医疗", u"x")}, {}, {{"space-at-end", {6}}}},
        {"ideographic space at the start",
         {entry(7, u"\u3000美白", u"医疗", u"x")},
         {},
         {{"space-at-end", {6}}}},
        {"space inside", {entry(7, u"美 白", u"医疗", u"x")}, {}, {{"space-inside", {6}}}},
        {"a Latin phrase keeps its space", {entry(7, u"anti aging", u"医疗", u"x")}, {}, {}},
        {"line break", {entry(7, u"美\n白", u"医疗", u"x")}, {}, {{"line-break", {6}}}},
        {"invisible character", {entry(7, u"美\u200b白", u"医疗", u"x")}, {}, {{"invisible", {6}}}},
        {"number used twice",
         {entry(1, u"美白", u"医疗", u"x")},
         {},
         {{"duplicate-number", {0, 6}}}},
        {"number missing",
         {entry(std::nullopt, u"美白", u"医疗", u"x")},
         {},
         {{"missing-number", {6}}}},
        {"category in two spellings",
         {entry(7, u"美白", u"医 疗", u"x")},
         {},
         {{"category-variant", {6}}}},
        {"category in full width",
         {},
         [](auto& l) {
             // Both 医疗 rows change, so no lone row of that category is left to be reported as
             // category-single. Of the two spellings only the full-width one, row 3, is expected
             // as the variant.
             l[3].lb = "ＡＢ";
             l[2].lb = "AB";
         },
         {{"category-variant", {3}}}},
        {"category used once", {entry(7, u"美白", u"美容", u"x")}, {}, {{"category-single", {6}}}},
        {"no reason", {entry(7, u"美白", u"医疗", u"")}, {}, {{"no-reason", {6}}}},
        {"one character", {entry(7, u"白", u"医疗", u"x")}, {}, {{"single-character", {6}}}},
        {"too long for the column",
         {entry(7, u"一二三四五六七八九十一", u"医疗", u"x")},
         {},
         {{"too-long", {6}}}},
        {"contained in a longer word",
         {entry(7, u"第一", u"医疗", u"x")},
         {},
         {{"contained", {1, 6}, Severity::Info}}},
        // Comments and patterns of lists written for other programs.
        {"a comment line",
         {entry(7, u"#医疗用语", u"医疗", u"x")},
         {},
         {{"looks-like-comment", {6}}}},
        {"a comment of slashes",
         {entry(7, u"//最", u"医疗", u"x")},
         {},
         {{"looks-like-comment", {6}}}},
        {"alternatives",
         {entry(7, u"猎枪|真枪", u"医疗", u"x")},
         {},
         {{"looks-like-pattern", {6}}}},
        {"repetition counts",
         {entry(7, u"办{3}证{2}", u"医疗", u"x")},
         {},
         {{"looks-like-pattern", {6}}}},
        {"a wildcard", {entry(7, u"美白.*霜", u"医疗", u"x")}, {}, {{"looks-like-pattern", {6}}}},
        // Allowed uses (lw), phrases separated by ；, ; or line breaks.
        {"allowed uses that apply", {}, [](auto& l) { l[2].lw = "治疗仪；\n 治疗师 "; }, {}},
        {"allowed use without its word",
         {},
         [](auto& l) { l[2].lw = "医疗"; },
         {{"allowed-without-word", {2}}}},
        {"allowed use equal to its word",
         {},
         [](auto& l) { l[2].lw = "治疗;治疗仪"; },
         {{"allowed-is-word", {2}}}},
        {"allowed use twice",
         {},
         [](auto& l) { l[2].lw = "治疗仪；治疗仪"; },
         {{"allowed-twice", {2}}}},
        {"allowed use holding another row's word",
         {},
         [](auto& l) { l[2].lw = "消炎治疗"; },
         {{"allowed-holds-other", {2, 3}, Severity::Info}}},
    };
}

TEST(Lint, CleanListHasNoFindings) {
    EXPECT_TRUE(lint(cleanList(), shape()).empty());
}

TEST(Lint, EachPlantedMistakeGivesExactlyItsFinding) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<Entry> list = cleanList();
        list.insert(list.end(), c.added.begin(), c.added.end());
        if (c.change)
            c.change(list);
        const auto found = lint(list, shape());
        // Fatal, because the loop below indexes both lists with the same i. A mismatch ends the
        // whole test, so later cases do not run.
        ASSERT_EQ(found.size(), c.findings.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].kind.toStdString(), c.findings[i].kind);
            EXPECT_EQ(found[i].rows, c.findings[i].rows);
            EXPECT_EQ(found[i].severity, c.findings[i].severity);
            EXPECT_FALSE(found[i].message.isEmpty());
        }
    }
}

TEST(Lint, AllMistakesAtOnceAreAllFound) {
    std::vector<Entry> list = cleanList();
    std::set<std::string> planted;
    for (const Case& c : cases()) {
        // Change steps edit fixed rows, and several set lw of row 2, so they would overwrite each
        // other in a shared list. Cases without findings have no kind to look for.
        if (c.change || c.findings.empty())
            continue;
        list.insert(list.end(), c.added.begin(), c.added.end());
        for (const auto& f : c.findings)
            planted.insert(f.kind);
    }
    std::set<std::string> kinds;
    for (const Finding& f : lint(list, shape()))
        kinds.insert(f.kind.toStdString());
    // Only kinds are compared. Rows shift as the cases pile up, and number 7 and the word 美白 now
    // repeat, so further findings are expected and accepted.
    for (const std::string& kind : planted)
        EXPECT_TRUE(kinds.count(kind)) << kind;
}

TEST(Lint, FixesRemoveTheirFinding) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<Entry> list = cleanList();
        list.insert(list.end(), c.added.begin(), c.added.end());
        if (c.change)
            c.change(list);
        WordListModel model;
        model.load(list, shape());
        // The findings are computed once, on the list as loaded. Each fix therefore relies on the
        // undo of the one before it, or its rows could point at the wrong entries.
        for (const Finding& f : lint(model.entries(), shape())) {
            if (!f.fix)
                continue;
            model.applyFix(*f.fix);
            // Stricter than the one finding being gone: no finding of the same kind may remain in
            // any row, so a case with two separate mistakes of one fixable kind would fail here.
            for (const Finding& after : lint(model.entries(), shape()))
                EXPECT_NE(after.kind, f.kind) << after.message.toStdString();
            // One undo step takes the whole fix back.
            model.undoStack()->undo();
            EXPECT_EQ(model.entries(), list);
        }
    }
}

// Rows are shown counted from one, so {0, 4} reads 1、5. The clean list uses 1 to 6 without a gap,
// which makes 7 the next number; an empty list starts at 1.
TEST(Lint, RowsTextAndNextNumber) {
    EXPECT_EQ(rowsText({0, 4}), QStringLiteral("第 1、5 行"));
    EXPECT_EQ(nextFreeNumber(cleanList()), 7);
    EXPECT_EQ(nextFreeNumber({}), 1);
}

} // namespace
