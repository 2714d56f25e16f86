/*
 * Checks how one document's findings of several kinds are merged, explained and kept in step with
 * edits. Checked fills the Findings object of a document with matcher hits and with Marks, a
 * simple second FindingSet. The tests then ask that object for stops, explanations and
 * decorations, and edit the document through a cursor to see which ranges move or vanish. Ranges
 * are a start and a length in UTF-16 units, with the end excluded.
 */
#include "check/matcher.h"
#include "ui/findings.h"

#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>

namespace quillora::ui {
namespace {

using check::Range;

// A second kind of finding beside the hits, as another check would add: marks
// over ranges, each explained by its label.
class Marks final : public FindingSet {
public:
    explicit Marks(std::vector<std::pair<Range, QString>> marks) : marks_(std::move(marks)) {}

    bool empty() const override { return marks_.empty(); }
    // A mark ending at or before the edit stays, one starting at or behind the removed text
    // shifts, and one the edit touches goes. Inserting one character at 0 turns {3, 2} into {4,
    // 2}; replacing the character at 5 then drops it, as 5 lies inside [4, 6).
    void edit(std::uint32_t position, std::uint32_t removed, std::uint32_t added) override {
        std::erase_if(marks_, [&](auto& m) {
            Range& r = m.first;
            if (r.end() <= position)
                return false;
            if (r.start >= position + removed) {
                // The start is at least position + removed here, so subtracting first cannot wrap
                // below zero.
                r.start = r.start - removed + added;
                return false;
            }
            return true;
        });
    }
    QString explanationAt(std::uint32_t position) const override {
        QString out;
        for (const auto& [r, label] : marks_)
            if (r.start <= position && position < r.end())
                out += label;
        return out;
    }
    bool isStop(Range range) const override {
        return std::any_of(marks_.begin(), marks_.end(), [&](const auto& m) {
            return m.first.start == range.start && m.first.length == range.length;
        });
    }
    // At equal starts the longer range comes first, so strictly after {0, 2} comes {0, 1}. A caret
    // {0, 0} needs the form that is not strict: no length is below 0, so the strict one would miss
    // a stop starting at the caret.
    std::optional<Range> stopAfter(Range key, bool strict) const override {
        for (const auto& [r, label] : marks_) // in text order
            if (strict ? r.start > key.start || (r.start == key.start && r.length < key.length)
                       : r.start >= key.start)
                return r;
        return std::nullopt;
    }
    // Mirrors stopAfter() from the back. Nothing lies before a caret at 0, so this returns nullopt
    // and wrapping is left to the caller.
    std::optional<Range> stopBefore(Range key, bool strict) const override {
        for (auto it = marks_.rbegin(); it != marks_.rend(); ++it)
            if (strict ? it->first.start < key.start ||
                             (it->first.start == key.start && it->first.length > key.length)
                       : it->first.start < key.start)
                return it->first;
        return std::nullopt;
    }
    // Only an exact match counts here, unlike explanationAt(), which takes each range covering the
    // position.
    QString explanationOf(Range range) const override {
        QString out;
        for (const auto& [r, label] : marks_)
            if (r.start == range.start && r.length == range.length)
                out += label;
        return out;
    }
    // Appends to out without clearing it, so entries already there survive.
    void decorate(std::vector<Decoration>& out) const override {
        for (const auto& [r, label] : marks_) {
            QTextCharFormat underline;
            underline.setUnderlineStyle(QTextCharFormat::WaveUnderline);
            out.push_back({r, underline});
        }
    }

private:
    // Kept in text order, because the stop searches return the first match they meet. edit()
    // preserves that order: it shifts the marks behind an edit by one common amount.
    std::vector<std::pair<Range, QString>> marks_;
};

// Must differ from FindingKind::Hit, since Checked stores hits and marks side by side under the
// two kinds.
constexpr auto markKind = static_cast<FindingKind>(1);

// Rich text as the reviewer reads it.
QString readable(const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    // Paragraph breaks become '|', so an expected string shows where one explanation ends and the
    // next begins.
    return doc.toPlainText().replace(u'\n', u'|');
}

// "最佳效果，最" with the hits of {最, 最佳, 佳, 效果} — 最佳 [0,2), 最 [0,1),
// 佳 [1,2), 效果 [2,4), 最 [5,6) — and the marks "果，" [3,5) and "最" [0,1).
struct Checked {
    QTextDocument document{QStringLiteral("最佳效果，最")};
    // Declared after document because its initialiser uses it.
    Findings& findings = Findings::of(document);

    Checked() {
        const std::vector<std::u16string> list = {u"最", u"最佳", u"佳", u"效果"};
        std::vector<list::Word> words;
        // The number is the place in the list counted from 1, so 效果 is explained as 编号 4.
        for (const std::u16string& w : list)
            words.push_back({w, std::to_string(words.size() + 1), "", "", ""});
        // Must equal the document's text, as the hits are offsets into it.
        const std::u16string text = u"最佳效果，最";
        findings.set(
            FindingKind::Hit,
            std::make_unique<HitFindings>(words, check::HitIndex(check::Matcher(list).scan(text))));
        findings.set(markKind, std::make_unique<Marks>(std::vector<std::pair<Range, QString>>{
                                   {{0, 1}, QStringLiteral("<p>[首]</p>")},
                                   {{3, 2}, QStringLiteral("<p>[果，]</p>")}}));
    }
};

// Ranges are {start, length}; a selection of length 0 is a caret.
struct StopCase {
    const char* name;
    Range selection;
    Range next;
    Range previous;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class MergedStops : public ::testing::TestWithParam<StopCase> {};

// The stops of both kinds in one text order, a range both have being one stop.
TEST_P(MergedStops, VisitEveryKindInTextOrderAndWrap) {
    const StopCase& c = GetParam();
    const Checked checked;
    const auto next = checked.findings.adjacentStop(c.selection, true);
    const auto previous = checked.findings.adjacentStop(c.selection, false);
    ASSERT_TRUE(next && previous);
    EXPECT_EQ(next->range, c.next);
    EXPECT_EQ(previous->range, c.previous);
}

// The merged order is {0, 2}, {0, 1}, {1, 1}, {2, 2}, {3, 2}, {5, 1}. The first and last cases
// wrap around its ends.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergedStops,
    ::testing::Values(StopCase{"caret at the start", {0, 0}, {0, 2}, {5, 1}},
                      StopCase{"on the stop both kinds share", {0, 1}, {1, 1}, {0, 2}},
                      StopCase{"on a hit before a mark", {2, 2}, {3, 2}, {1, 1}},
                      StopCase{"on a mark", {3, 2}, {5, 1}, {2, 2}},
                      StopCase{"caret inside the mark", {4, 0}, {5, 1}, {3, 2}},
                      StopCase{"on the last hit", {5, 1}, {0, 2}, {3, 2}}),
    [](const ::testing::TestParamInfo<StopCase>& info) {
        std::string name = info.param.name;
        // GoogleTest accepts only letters, digits and underscores in these names; a case name with
        // other punctuation would need more replacing.
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(Findings, ExplainEveryKindKindByKind) {
    const Checked checked;
    EXPECT_EQ(readable(checked.findings.explanationAt(0)), "最佳（编号 2）|最（编号 1）|[首]");
    // 效果 ends at 4, which is excluded, so only the mark covers this position.
    EXPECT_EQ(readable(checked.findings.explanationAt(4)), "[果，]");
    EXPECT_EQ(checked.findings.explanationAt(-1), QString());
    // Wraps to {0, 2}. 最 also covers position 0 but is a stop of its own, so it is not explained
    // here.
    EXPECT_EQ(readable(checked.findings.adjacentStop({5, 1}, true)->explanation), "最佳（编号 2）");
    EXPECT_EQ(readable(checked.findings.adjacentStop({0, 2}, true)->explanation),
              "最（编号 1）|[首]");
    // The two marks account for both entries.
    EXPECT_EQ(checked.findings.decorations().size(), 2u);
}

TEST(Findings, NoStopsWithoutFindings) {
    QTextDocument document(QStringLiteral("效果"));
    Findings& findings = Findings::of(document);
    EXPECT_TRUE(findings.empty());
    EXPECT_EQ(findings.adjacentStop({0, 0}, true), std::nullopt);
    findings.set(FindingKind::Hit,
                 std::make_unique<Marks>(std::vector<std::pair<Range, QString>>{}));
    EXPECT_TRUE(findings.empty());
    // An empty set counts as no findings, so get() returns null even after set().
    EXPECT_EQ(findings.get(FindingKind::Hit), nullptr);
    EXPECT_EQ(&Findings::of(document), &findings); // one per document
}

// The findings follow the document's edits: moved behind an edit, dropped where
// their characters change, kept through changes of format only; an editor
// holding the reported changes back applies its own instead.
TEST(Findings, FollowTheDocumentsEdits) {
    Checked checked;
    QTextCursor cursor(&checked.document);
    cursor.insertText(QStringLiteral("新")); // before everything: all move by one
    EXPECT_EQ(readable(checked.findings.explanationAt(5)), "[果，]");
    EXPECT_EQ(checked.findings.adjacentStop({0, 0}, true)->range, (Range{1, 2}));

    cursor.setPosition(5);
    cursor.setPosition(6, QTextCursor::KeepAnchor); // "，" inside the mark
    {
        // Qt reports a format change as characters removed and added again. Taken as an edit, that
        // would drop the mark, so the guard must span the merge and end before the real edit
        // below.
        const Findings::FormatOnly formatOnly(checked.findings);
        QTextCharFormat red;
        red.setForeground(Qt::red);
        cursor.mergeCharFormat(red);
    }
    EXPECT_EQ(readable(checked.findings.explanationAt(5)), "[果，]");
    // 效果 is now [3, 5) and ends right where this edit starts, so it survives, while the mark [4,
    // 6) is dropped.
    cursor.insertText(QStringLiteral("、"));
    EXPECT_EQ(checked.findings.explanationAt(5), QString());
    EXPECT_EQ(readable(checked.findings.explanationAt(3)), "效果（编号 4）"); // the hit stays

    // From here edits are collected instead of applied. After the insertion 效果 stands at 4 in the
    // text, but its finding stays at 3 until apply() gets the held edits.
    checked.findings.holdEdits();
    cursor.setPosition(0);
    cursor.insertText(QStringLiteral("旧"));
    const std::vector<Findings::Edit> held = checked.findings.takeHeldEdits();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(readable(checked.findings.explanationAt(3)), "效果（编号 4）"); // not moved yet
    checked.findings.apply(held);
    EXPECT_EQ(readable(checked.findings.explanationAt(4)), "效果（编号 4）");
}

} // namespace
} // namespace quillora::ui
