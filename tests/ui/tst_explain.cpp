// The explanations of a check in the window: tool tips over the hits, the F3
// walk through them, and how both follow edits and later checks.

#include "check/texts.h"
#include "fixture.h"
#include "tests/support/red_marks.h"
#include "tips.h"
#include "ui/fonts.h"
#include "ui/zfcz.h"

#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>
#include <optional>

using namespace quillora;
using namespace quillora::ui::testing;

namespace {

// The list's words without their optional fields.
std::vector<list::Word> plain(std::vector<list::Word> words) {
    // The list is taken by value, so the caller's words stay as they were. The text and the number
    // survive, which leaves a tip of one line, such as "最佳（编号 3）".
    for (list::Word& w : words)
        w.category = w.reason = w.suggestion = {};
    return words;
}

// The arguments after the text are the number, category, reason and suggestion. bestTip below
// shows them in that same order, one line for each field after the first line.
const list::Word best =
    word(u"最佳", "3", "绝对化用语", "广告法禁止使用“最佳”等绝对化用语", "理想");
const QString bestTip = "最佳（编号 3）\n类别：绝对化用语\n说明：广告法禁止使用“最佳”等绝对化用语\n"
                        "建议：理想";
// The reason is empty here, so mostTip has no 说明 line between category and suggestion. The word is
// also the first character of 最佳, which gives the tests two hits that overlap.
const list::Word most = word(u"最", "1", "绝对化用语", "", "更");
const QString mostTip = "最（编号 1）\n类别：绝对化用语\n建议：更";
// No optional fields at all: its tip is the single line "效果（编号 7）".
const list::Word effect = word(u"效果", "7");

using quillora::testing::redMarks;

// A window whose checks read `words` (which the test may change between checks),
// shown, with its boxes recorded.
struct Window {
    // The word source below returns a copy of this list whenever it is called, so a test that
    // assigns to it changes what the next Button1Click finds, not the explanations already in the
    // editor.
    std::vector<list::Word> words;
    std::string failure; // when set, reading the list fails with this message
    // Member order matters here: the recorder must exist before the scope that takes its address,
    // and both are built before the form and destroyed after it. words and failure stand first
    // because the form's word source reads them.
    RecordingDialogs recorder;
    DialogsScope scope{&recorder};
    // The source captures this, so a Window has to stay where it was built; the tests use it as a
    // local variable and never move it.
    Form form{ui::TForm1::WordSource([this] {
        // The exception leaves the source before any list is returned. Button1Click then ends in
        // an error box, which failedCheckKeepsTheExplanations relies on.
        if (!failure.empty())
            throw std::runtime_error(failure);
        return words;
    })};

    // The text is set without running a check, so a new Window has neither red nor tips until the
    // test clicks Button1. The recorder is given Label2 so that a box can note what the label read
    // while it was open.
    Window(std::vector<list::Word> list, const QString& text) : words(std::move(list)) {
        recorder.label = form.Label2;
        form.richedit->setPlainText(text);
        form.show();
    }
    ui::RichEdit* editor() { return form.richedit; }

    // The middle of the character at `position`, in the viewport.
    QPoint characterCentre(int position) {
        // The qualified name is needed: inside the struct, the member of the same name hides the
        // free function.
        return ui::testing::characterCentre(*editor(), position);
    }

    // The tip shown for a tool-tip request at `point`; empty when the editor
    // declines to show one.
    QString tipAtPoint(QPoint point) { return ui::testing::tipAtPoint(*editor(), point); }
    QString tipAt(int position) { return tipAtPoint(characterCentre(position)); }

    // '^' where a tip shows over the character, ' ' where none does.
    QString tipMarks() {
        QString marks;
        // characterCount includes the paragraph separator that ends each document and is not part
        // of the plain text, hence the minus one. "甲最佳乙" counts 5, so positions 0 to 3 are asked
        // and four marks come back. A line break inside the text gets its own mark.
        for (int i = 0; i < editor()->document()->characterCount() - 1; ++i)
            marks += tipAt(i).isEmpty() ? u' ' : u'^';
        return marks;
    }

    std::pair<int, int> selection() { return editor()->selectionRange(); }

    // Text typed: Latin letters as keys, Chinese through an input method, which
    // shows a composition ("zui") in the paragraph before it commits.
    void type(const QString& text) {
        // The first character alone picks the route, so a text should not mix Latin and Chinese.
        // It must not be empty either, as front() needs a character; explanationsFollowEdits sends
        // the Delete key for an empty string instead.
        if (text.front().unicode() < 0x80) {
            QTest::keyClicks(editor(), text);
            return;
        }
        // The composition is shown but is not yet part of the document's text. An explanation must
        // therefore survive or go by what is committed, not by these three letters.
        QInputMethodEvent composing(QStringLiteral("zui"), {});
        QApplication::sendEvent(editor(), &composing);
        // This event carries no composition text, so it ends the one above and puts the committed
        // text in its place.
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(editor(), &commit);
    }
};

struct HoverCase {
    const char* name;
    std::vector<list::Word> words;
    QString text;
    // Positions count QString units, not visible characters: in "a\U0001F600" the emoji begins at
    // 1 and takes up 1 and 2.
    int position;
    QString tip; // empty: none
};

// Where hits overlap, the longer word is explained first whatever the list order: in "最佳" with {最,
// 最佳}, position 0 lies in [0,2) and [0,1) and shows both, while position 1 lies in [0,2) alone.
// Words of equal length keep the list order, as the two 治疗 rows show. The markup row expects the
// tags to appear literally.
const std::vector<HoverCase> hoverCases = {
    {"every field", {best}, "效果最佳", 2, bestTip},
    {"second character of the word", {best}, "效果最佳", 3, bestTip},
    {"without the optional fields", plain({best}), "效果最佳", 2, "最佳（编号 3）"},
    {"only a category",
     {word(u"最佳", "3", "绝对化用语")},
     "效果最佳",
     3,
     "最佳（编号 3）\n类别：绝对化用语"},
    {"NULL bh", {word(u"最佳", "")}, "最佳", 0, "最佳"},
    {"character outside the hits", {best}, "效果最佳", 1, ""},
    {"line break outside the hits", {best}, "最佳\n最佳", 2, ""},
    {"nested word, shared character: longest first",
     {most, best},
     "最佳",
     0,
     bestTip + "\n" + mostTip},
    {"nested word, other character", {most, best}, "最佳", 1, bestTip},
    {"same word on two rows, in list order",
     {word(u"治疗", "1", "医疗用语"), word(u"治疗", "2")},
     "可治疗",
     2,
     "治疗（编号 1）\n类别：医疗用语\n治疗（编号 2）"},
    {"second line", {best}, "无\n最佳", 3, bestTip},
    {"character outside the BMP",
     {word(u"\U0001F600", "5", "", "表情")},
     "a\U0001F600",
     1,
     "\U0001F600（编号 5）\n说明：表情"},
    {"markup in the list stays text",
     {word(u"<b>", "2", "", "a<i>b</i>&c")},
     "x<b>",
     2,
     "<b>（编号 2）\n说明：a<i>b</i>&c"},
};

} // namespace

// Each test works on a Window of its own, so text, list and recorded boxes do not carry over
// between tests. The tool tip does not belong to a Window: Qt keeps one for the whole application,
// so a test that expects none has to hide it first.
class TestExplain : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test function, so the fonts are in place before any
    // form is built and measured.
    void initTestCase() { ui::installFontSubstitutes(); }

    void hoverShowsTheWordsOverTheCharacter_data() {
        QTest::addColumn<int>("index");
        // Rows carry an index instead of the case itself, which spares HoverCase a registration
        // with Qt's type system. The test function looks the case up again in hoverCases.
        for (int i = 0; i < static_cast<int>(hoverCases.size()); ++i)
            QTest::newRow(hoverCases[i].name) << i;
    }

    void hoverShowsTheWordsOverTheCharacter() {
        QFETCH(int, index);
        const HoverCase& c = hoverCases[index];
        Window w(c.words, c.text);
        // The hover points are computed from the laid-out text, so the window has to be on screen
        // before a position is turned into a point.
        QVERIFY(QTest::qWaitForWindowExposed(&w.form));
        QCOMPARE(w.tipAt(c.position), QString()); // nothing before a check
        w.form.Button1Click();
        QCOMPARE(w.tipAt(c.position), c.tip);
    }

    // Beside the text of a line, and below the last line, is no character.
    void hoverBesideTheTextShowsNothing() {
        Window w({best}, "最佳");
        QVERIFY(QTest::qWaitForWindowExposed(&w.form));
        w.form.Button1Click();
        // The tip is first shown to appear at this point. The two empty results that follow are
        // then due to the offsets of 200 pixels, not to a point that missed the word from the
        // start.
        const QPoint onWord = w.characterCentre(1);
        QCOMPARE(w.tipAtPoint(onWord), QString(bestTip));
        QCOMPARE(w.tipAtPoint(onWord + QPoint(200, 0)), QString());
        QCOMPARE(w.tipAtPoint(onWord + QPoint(0, 200)), QString());
    }

    // Hovering works where the view has scrolled down to the last line.
    void hoverInAScrolledView() {
        QString text;
        for (int i = 0; i < 200; ++i)
            text += "第" + QString::number(i) + "行\n";
        text += "最佳";
        Window w({best}, text);
        QVERIFY(QTest::qWaitForWindowExposed(&w.form));
        w.form.Button1Click(); // selects the hit and scrolls to it
        QVERIFY(w.editor()->verticalScrollBar()->value() > 0);
        // The text ends in "\n最佳", so this is 佳, the last character, and two positions earlier is
        // the line break before the word, which no hit covers.
        const int at = static_cast<int>(text.size()) - 1;
        // A point outside the viewport could not be hovered, so make sure the scrolling has
        // brought the last line into view before asking for its tip.
        QVERIFY(w.editor()->viewport()->rect().contains(w.characterCentre(at)));
        QCOMPARE(w.tipAt(at), QString(bestTip));
        QCOMPARE(w.tipAt(at - 2), QString());
    }

    // Equal from and to place a caret; otherwise the edit replaces or deletes that range. The hit
    // is [1,3). An edit at its borders or outside keeps the explanation and moves it with the
    // word: a character typed at 1 shifts it to [2,4), one typed at 3 leaves it alone. A change to
    // the word itself, such as "x" typed at 2, drops the explanation altogether.
    void explanationsFollowEdits_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("typed"); // empty: the Delete key
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tips");
        struct Row {
            const char* name;
            int from, to;
            const char *typed, *text, *tips;
        };
        // "甲最佳乙" with the list {最佳}.
        const Row rows[] = {
            {"typed before", 0, 0, "前", "前甲最佳乙", "  ^^ "},
            {"typed before, keys", 0, 0, "ab", "ab甲最佳乙", "   ^^ "},
            {"line break before", 0, 0, "\n", "\n甲最佳乙", "  ^^ "},
            {"deleted before", 0, 1, "", "最佳乙", "^^ "},
            {"typed at its start", 1, 1, "前", "甲前最佳乙", "  ^^ "},
            {"typed inside", 2, 2, "x", "甲最x佳乙", "     "},
            {"typed inside, input method", 2, 2, "极", "甲最极佳乙", "     "},
            {"deleted inside", 2, 3, "", "甲最乙", "   "},
            {"replaced inside", 1, 2, "极", "甲极佳乙", "    "},
            {"replaced over it", 0, 4, "新", "新", " "},
            {"typed at its end", 3, 3, "的", "甲最佳的乙", " ^^  "},
            {"typed after", 4, 4, "的", "甲最佳乙的", " ^^  "},
            {"deleted after", 3, 4, "", "甲最佳", " ^^"},
        };
        for (const Row& r : rows)
            QTest::newRow(r.name) << r.from << r.to << QString(r.typed) << QString(r.text)
                                  << QString(r.tips);
    }

    void explanationsFollowEdits() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(QString, tips);
        Window w({best}, "甲最佳乙");
        // Keys and input method events are meant for an active window, so being exposed is not
        // enough here.
        QVERIFY(QTest::qWaitForWindowActive(&w.form));
        w.form.Button1Click();
        QCOMPARE(w.tipMarks(), QString(" ^^ "));
        // The check has left the hit selected. The start is set first because the length is
        // counted from it; a length of 0 leaves a plain caret.
        w.editor()->setSelectionStart(from);
        w.editor()->setSelectionLength(to - from);
        if (typed.isEmpty())
            QTest::keyClick(w.editor(), Qt::Key_Delete);
        else if (typed == "\n")
            QTest::keyClick(w.editor(), Qt::Key_Return);
        else
            w.type(typed);
        // Comparing the text first proves that the edit arrived, so a wrong tip below cannot come
        // from a lost key.
        QCOMPARE(w.editor()->toPlainText(), text);
        QCOMPARE(w.tipMarks(), tips);
        // Asks at the word's first character where the word still stands, otherwise at 0. After
        // "前" is typed at 1 the word is found at 2 and must still show the full tip; after all is
        // replaced by "新" nothing may show.
        QCOMPARE(w.tipAt(text.indexOf("最佳") >= 0 ? text.indexOf("最佳") : 0),
                 tips.contains(u'^') ? bestTip : QString());
    }

    // Each check replaces the explanations; red from before stays without one
    // unless the new check finds it again.
    void nextCheckReplacesTheExplanations() {
        Window w({best}, "最佳和效果");
        QVERIFY(QTest::qWaitForWindowExposed(&w.form));
        w.form.Button1Click();
        QCOMPARE(w.tipMarks(), QString("^^   "));

        // The first word leaves the list but its red stays in the text. Red and explanation part
        // ways here: 最佳 is red without a tip, 效果 has both.
        w.words = {effect};
        w.form.Button1Click();
        QCOMPARE(redMarks(*w.editor()->document()), QString("^^ ^^"));
        QCOMPARE(w.tipMarks(), QString("   ^^"));
        QCOMPARE(w.tipAt(3), QString("效果（编号 7）"));

        // With 最佳 back in the list its old red gets an explanation again, since the tips come from
        // the latest check and not from the colour.
        w.words = {best, effect};
        w.form.Button1Click();
        QCOMPARE(w.tipMarks(), QString("^^ ^^"));

        // An empty list is a valid check with no hits: it clears the explanations and still leaves
        // the red.
        w.words = {};
        w.form.Button1Click();
        QCOMPARE(redMarks(*w.editor()->document()), QString("^^ ^^"));
        QCOMPARE(w.tipMarks(), QString("     "));
    }

    // A check that cannot read its list changes nothing, its explanations
    // included.
    void failedCheckKeepsTheExplanations() {
        Window w({best}, "最佳");
        QVERIFY(QTest::qWaitForWindowExposed(&w.form));
        w.form.Button1Click();
        w.failure = "列表读不出";
        w.form.Button1Click();
        // The first box is the result of the successful check, so the failure is the second one,
        // at index 1.
        QCOMPARE(w.recorder.boxes.size(), std::size_t(2));
        QVERIFY(w.recorder.boxes[1].error);
        QCOMPARE(w.tipMarks(), QString("^^"));
        QCOMPARE(w.tipAt(0), QString(bestTip));
    }

    // The same list with and without the optional fields: the check's count,
    // red, selection, boxes and result line are the same.
    void optionalFieldsChangeNothingOfTheCheck_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("nested words") << "最佳效果，最好的效果";
        QTest::newRow("no hit") << "温和配方";
        QTest::newRow("several lines") << "效果\n最\n佳";
    }

    void optionalFieldsChangeNothingOfTheCheck() {
        QFETCH(QString, text);
        // Plain copies of all that a check leaves behind, so two runs can be compared after their
        // windows are gone.
        struct Outcome {
            QString label, red, plainText;
            std::pair<int, int> selection;
            std::vector<RecordingDialogs::Box> boxes;
        };
        const auto run = [&](std::vector<list::Word> list) {
            Window w(std::move(list), text);
            // No wait for the window: none of the compared values depends on where the text is
            // drawn.
            w.form.Button1Click();
            return Outcome{w.form.Label2->text(), redMarks(*w.editor()->document()),
                           w.editor()->toPlainText(), w.selection(), w.recorder.boxes};
        };
        // 最 and 佳 both lie inside 最佳, so the first text has overlapping hits as well as separate
        // ones.
        const std::vector<list::Word> list = {most, best, effect, word(u"佳", "9", "其他")};
        const Outcome with = run(list), without = run(plain(list));
        QCOMPARE(with.label, without.label);
        QCOMPARE(with.red, without.red);
        QCOMPARE(with.selection, without.selection);
        QCOMPARE(with.plainText, text);
        QCOMPARE(without.plainText, text);
        // The sizes are compared before boxes[0] is read; a failed comparison returns from the
        // test and so keeps the index in range.
        QCOMPARE(with.boxes.size(), std::size_t(1));
        QCOMPARE(without.boxes.size(), std::size_t(1));
        QCOMPARE(with.boxes[0].error, without.boxes[0].error);
        QCOMPARE(with.boxes[0].text, without.boxes[0].text);
        QCOMPARE(with.boxes[0].labelWhileOpen, without.boxes[0].labelWhileOpen);
    }

    // The walk goes by start position, and at the same start the longer hit comes first: [0,2),
    // [0,1), [2,4), [5,6). A caret goes forward to the first hit starting at or after it and back
    // to the last one starting before it, so from caret 1 the answers are [2,4) and [0,1). A
    // selection that is itself a hit moves to its neighbour in the walk.
    void f3WalksTheHits_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("tip");
        // "最佳效果，最好" with the list {最, 最佳, 效果}: 最佳 [0,2), 最 [0,1),
        // 效果 [2,4), 最 [5,6).
        QTest::newRow("caret at the start") << 0 << 0 << true << 0 << 2 << bestTip;
        QTest::newRow("caret at the start, back: wraps") << 0 << 0 << false << 5 << 6 << mostTip;
        QTest::newRow("caret inside the first hit") << 1 << 1 << true << 2 << 4 << "效果（编号 7）";
        QTest::newRow("caret inside the first hit, back") << 1 << 1 << false << 0 << 1 << mostTip;
        QTest::newRow("caret at the end: wraps") << 7 << 7 << true << 0 << 2 << bestTip;
        QTest::newRow("caret at the end, back") << 7 << 7 << false << 5 << 6 << mostTip;
        QTest::newRow("on the long hit") << 0 << 2 << true << 0 << 1 << mostTip;
        QTest::newRow("on the nested hit, back") << 0 << 1 << false << 0 << 2 << bestTip;
        QTest::newRow("on the last hit: wraps") << 5 << 6 << true << 0 << 2 << bestTip;
        // The search starts from the beginning of the selection: from 4 the next hit is [5,6),
        // whereas from its end at 7 the walk would have wrapped to [0,2).
        QTest::newRow("selection that is no hit") << 4 << 7 << true << 5 << 6 << mostTip;
    }

    void f3WalksTheHits() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, forward);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, tip);
        Window w({most, best, effect}, "最佳效果，最好");
        QVERIFY(QTest::qWaitForWindowActive(&w.form));
        w.form.Button1Click();
        const QString red = redMarks(*w.editor()->document());
        w.editor()->setSelectionStart(from);
        w.editor()->setSelectionLength(to - from);
        // Shift is the only difference between the two directions.
        QTest::keyClick(w.editor(), Qt::Key_F3, forward ? Qt::NoModifier : Qt::ShiftModifier);
        QCOMPARE(w.selection(), std::make_pair(start, end));
        QVERIFY(w.editor()->textCursor().hasSelection()); // shown, not put aside
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(shownTip(), tip);
        // Nothing else changes.
        QCOMPARE(redMarks(*w.editor()->document()), red);
        // Overlapping hits are counted separately: 最 at 0 and 5, 最佳 at 0 and 效果 at 2 make 4.
        QCOMPARE(w.form.Label2->text(), QStringLiteral("系统共查出违禁词汇 4 个"));
        QCOMPARE(w.recorder.boxes.size(), std::size_t(1));
    }

    // From the check's own selection (the last hit of the last word in list
    // order), F3 goes on in text order through every hit and round again;
    // Shift+F3 goes the other way. The focus may be on the button.
    void f3FromTheChecksSelectionAndAround() {
        Window w({most, best, effect}, "最佳效果，最好");
        QVERIFY(QTest::qWaitForWindowActive(&w.form));
        w.form.Button1Click();
        // 效果 is the last word of the list, so its hit is selected although 最 at 5 stands later in
        // the text.
        QCOMPARE(w.selection(), std::make_pair(2, 4));
        w.form.Button1->setFocus();
        using Stops = QList<std::pair<int, int>>;
        Stops forward, back;
        for (int i = 0; i < 5; ++i) {
            // The key goes to whichever widget has the focus. The first press therefore reaches
            // the button and must still move the selection in the editor, which holds the focus by
            // the end of the loop.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
            forward << w.selection();
        }
        QCOMPARE(QApplication::focusWidget(), w.editor());
        // Four hits and five presses: the fifth lands where the first did, which shows the walk
        // closing its circle.
        QCOMPARE(forward, (Stops{{5, 6}, {0, 2}, {0, 1}, {2, 4}, {5, 6}}));
        // Starts from [5,6), where the forward walk ended, so the first step back is [2,4).
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(w.editor(), Qt::Key_F3, Qt::ShiftModifier);
            back << w.selection();
        }
        QCOMPARE(back, (Stops{{2, 4}, {0, 1}, {0, 2}, {5, 6}, {2, 4}}));
    }

    // The hit F3 selects is scrolled into view and the tip shows beside it.
    void f3ScrollsToTheHit() {
        // One hit on the first line and one at the end of the last, with 200 lines between them,
        // so that going from one to the other has to scroll.
        QString text = "最佳";
        for (int i = 0; i < 200; ++i)
            text += "\n第" + QString::number(i) + "行";
        text += "最佳";
        Window w({best}, text);
        QVERIFY(QTest::qWaitForWindowActive(&w.form));
        w.form.Button1Click();
        QVERIFY(w.editor()->verticalScrollBar()->value() > 0);
        QTest::keyClick(w.editor(), Qt::Key_F3); // wraps to the first line
        QCOMPARE(w.selection(), std::make_pair(0, 2));
        QVERIFY(w.editor()->viewport()->rect().contains(w.characterCentre(0)));
        QTest::keyClick(w.editor(), Qt::Key_F3);
        // Position of 最 in the closing 最佳: two characters before the end of the text.
        const int last = static_cast<int>(text.size()) - 2;
        QCOMPARE(w.selection(), std::make_pair(last, last + 2));
        const QPoint hit = w.characterCentre(last);
        QVERIFY(w.editor()->viewport()->rect().contains(hit));
        QVERIFY(QToolTip::isVisible());
        QWidget* tip = nullptr;
        // QToolTip offers no access to its widget, so the visible tip is found among the top-level
        // windows by the name of Qt's internal class.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible())
                tip = top;
        QVERIFY(tip);
        // The geometry of a top-level window is in screen coordinates, so the hit's point in the
        // viewport is converted before the two are compared.
        const QPoint below = w.editor()->viewport()->mapToGlobal(hit);
        // The tip has to start less than 40 pixels to the left or right of the middle of the hit's
        // first character, and begin below that point by less than 60.
        QVERIFY2(std::abs(tip->geometry().left() - below.x()) < 40 &&
                     tip->geometry().top() > below.y() && tip->geometry().top() - below.y() < 60,
                 "the tip shows beside the selected hit");
    }

    // Without hits, before a check or after one that found nothing, F3 does nothing.
    void f3WithoutHitsDoesNothing() {
        Window w({best}, "温和配方");
        QVERIFY(QTest::qWaitForWindowActive(&w.form));
        w.editor()->setSelectionStart(1);
        // Round 0 presses F3 before any check; the click at the end of the round makes round 1 the
        // case of a check that found nothing.
        for (int round = 0; round < 2; ++round) {
            QToolTip::hideText();
            // A tip may stay up for a moment after hideText, so wait until it is gone; otherwise
            // the check below could see an old one.
            QVERIFY(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
            QTest::keyClick(w.editor(), Qt::Key_F3);
            QTest::keyClick(w.editor(), Qt::Key_F3, Qt::ShiftModifier);
            QCOMPARE(w.selection(), std::make_pair(1, 1));
            QVERIFY(!QToolTip::isVisible());
            QCOMPARE(w.editor()->toPlainText(), QString("温和配方"));
            w.form.Button1Click();
            w.editor()->setSelectionStart(1);
        }
    }

    // The status line tells about hovering and F3, and fits the window.
    // What the reviewer types, commits through an input method or pastes next
    // to a hit takes the normal colour, never the hit's red; a later check
    // colours only what it finds, and undo takes the typing back whole.
    void insertedTextTakesTheNormalColour_data() {
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("selectTo"); // -1: no selection
        QTest::addColumn<QString>("how");  // "keys", "input method", "paste"
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("red");
        // Qt gives inserted text the format of the character before the caret. At 2 that is the
        // red 佳, so "ab" would turn red if the editor did not reset the colour.
        QTest::newRow("keys right after the hit") << 2 << -1 << "keys"
                                                  << "ab"
                                                  << "最佳ab效果"
                                                  << "^^    ";
        QTest::newRow("keys right before the hit") << 0 << -1 << "keys"
                                                   << "a"
                                                   << "a最佳效果"
                                                   << " ^^  ";
        QTest::newRow("input method after the hit") << 2 << -1 << "input method"
                                                    << "很好"
                                                    << "最佳很好效果"
                                                    << "^^    ";
        // The hit itself is replaced, so no red may be left over, neither in the "x" nor after the
        // second check.
        QTest::newRow("keys over the hit") << 0 << 2 << "keys"
                                           << "x"
                                           << "x效果"
                                           << "   ";
        QTest::newRow("red rich text pasted after the hit")
            << 2 << -1 << "paste"
            << "<span style=\"color:#ff0000\">红字</span>"
            << "最佳红字效果"
            << "^^    ";
    }
    void insertedTextTakesTheNormalColour() {
        QFETCH(int, caret);
        QFETCH(int, selectTo);
        QFETCH(QString, how);
        QFETCH(QString, inserted);
        QFETCH(QString, text);
        QFETCH(QString, red);
        Window w({best}, "最佳效果");
        w.form.Button1Click();
        QCOMPARE(redMarks(*w.editor()->document()), QString("^^  "));
        QTextCursor c = w.editor()->textCursor();
        // Setting the position without KeepAnchor drops the selection left by the check; the
        // second call then spans a new one where the row asks for it.
        c.setPosition(caret);
        if (selectTo >= 0)
            c.setPosition(selectTo, QTextCursor::KeepAnchor);
        w.editor()->setTextCursor(c);
        if (how == "paste") {
            // The clipboard takes ownership of the data, so it is created with new and not deleted
            // here.
            auto* data = new QMimeData;
            data->setHtml(inserted);
            QApplication::clipboard()->setMimeData(data);
            w.editor()->paste();
        } else if (how == "input method") {
            w.type(inserted);
        } else {
            QTest::keyClicks(w.editor(), inserted);
        }
        QCOMPARE(w.editor()->toPlainText(), text);
        QCOMPARE(redMarks(*w.editor()->document()), red);
        // A second check colours what it finds, and nothing it did not find.
        w.form.Button1Click();
        QCOMPARE(redMarks(*w.editor()->document()), red);
    }

    void undoTakesTypingBackWhole() {
        Window w({best}, "最佳效果");
        w.form.Button1Click();
        QTextCursor c = w.editor()->textCursor();
        c.setPosition(2);
        w.editor()->setTextCursor(c);
        QTest::keyClicks(w.editor(), "ab");
        QCOMPARE(redMarks(*w.editor()->document()), QString("^^    "));
        // Both letters go with a single undo, as keys typed in a row form one step. The red of 最佳
        // stays, because the check's colouring is no part of the undo history.
        w.editor()->undo();
        QCOMPARE(w.editor()->toPlainText(), QString("最佳效果"));
        QCOMPARE(redMarks(*w.editor()->document()), QString("^^  "));
        // Redo must bring the letters back in the normal colour too, not just as text.
        w.editor()->redo();
        QCOMPARE(w.editor()->toPlainText(), QString("最佳ab效果"));
        QCOMPARE(redMarks(*w.editor()->document()), QString("^^    "));
    }

    void statusLineFits() {
        // The status line needs neither words nor text, so both are empty. The wait below matters,
        // since the panel gets its real width when the window is laid out.
        Window w({}, "");
        QVERIFY(QTest::qWaitForWindowExposed(&w.form));
        // The panel is looked up by its object name; findChild gives null when there is no such
        // child, which is tested before the pointer is used.
        auto* panel = w.form.StatusBar1->findChild<QLabel*>("StatusPanel1");
        QVERIFY(panel);
        QVERIFY(panel->text().contains("F3"));
        QVERIFY(panel->text().contains("Ctrl+S"));
        // Both sides are in pixels, with the text measured in the panel's own font. On failure the
        // message gives both widths.
        QVERIFY2(panel->fontMetrics().horizontalAdvance(panel->text()) <= panel->width(),
                 qPrintable(QString("%1 px of text in a panel of %2 px")
                                .arg(panel->fontMetrics().horizontalAdvance(panel->text()))
                                .arg(panel->width())));
    }
};

// Supplies main() with the application object that widgets need. The generated file is included
// after it because a class with Q_OBJECT defined in a source file needs its moc output in that
// same file.
QTEST_MAIN(TestExplain)
#include "tst_explain.moc"
