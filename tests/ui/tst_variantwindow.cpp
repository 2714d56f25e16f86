// Variants in the window: words of the list written in another form, underlined
// in orange beside the exact check, explained on hover, visited by F3, counted in
// a second box and in the status bar; the exact check unchanged by them.

#include "check/texts.h"
#include "check/variantsetting.h"
#include "fixture.h"
#include "list/settings.h"
#include "tests/support/red_marks.h"
#include "tips.h"
#include "ui/findingswindow.h"
#include "ui/fonts.h"
#include "ui/zfcz.h"

#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>
#include <fstream>

using namespace quillora;
using namespace quillora::ui::testing;
using quillora::testing::redMarks;

namespace {

const list::Word best =
    word(u"最佳", "3", "绝对化用语", "广告法禁止使用“最佳”等绝对化用语", "理想");
const QString bestFields = "类别：绝对化用语\n说明：广告法禁止使用“最佳”等绝对化用语\n建议：理想";
const list::Word most = word(u"最", "1", "绝对化用语", "", "更");
const list::Word spf = word(u"SPF50", "8");
const list::Word whitening = word(u"美白", "2");
const list::Word noSideEffect = word(u"无副作用", "5", "虚假宣传");

const QString noneFound = QStringLiteral("查找完成,未发现违禁词汇！");
const QString someFound = QStringLiteral("欢迎使用本系统正式版，查询已经完成！");

using Ranges = QList<std::pair<int, int>>;

// A window whose checks read `words` and look for the variants `kinds` gives
// (no source: the window as it is made, without variants), with its boxes
// recorded.
struct Window {
    std::vector<list::Word> words;
    RecordingDialogs recorder;
    DialogsScope scope{&recorder};
    Form form{ui::TForm1::WordSource([this] { return words; })};

    Window(std::vector<list::Word> list, const QString& text,
           std::optional<ui::TForm1::VariantSource> kinds)
        : words(std::move(list)) {
        if (kinds)
            form.setVariantSource(*kinds);
        recorder.label = form.Label2;
        form.richedit->setPlainText(text);
    }
    Window(std::vector<list::Word> list, const QString& text,
           check::VariantKinds kinds = check::VariantKinds::all())
        : Window(std::move(list), text, ui::TForm1::VariantSource([kinds] { return kinds; })) {}

    ui::RichEdit* editor() { return form.richedit; }
    QLabel* statusPanel() { return form.StatusBar1->findChild<QLabel*>("StatusPanel1"); }
    // The status bar's second field: what the last check found besides hits.
    QLabel* notesPanel() { return form.StatusBar1->findChild<QLabel*>("StatusPanel2"); }
    const ui::FindingList& listed() { return form.findingsWindow().model().list(); }
    std::pair<int, int> selection() { return editor()->selectionRange(); }

    // The editor's extra selections, as ranges of the document.
    Ranges underlined() {
        Ranges out;
        for (const QTextEdit::ExtraSelection& s : editor()->extraSelections())
            out << std::make_pair(s.cursor.selectionStart(), s.cursor.selectionEnd());
        return out;
    }

    // The tip shown over the character at `position`; empty when there is none.
    QString tipAt(int position) {
        return tipAtPoint(*editor(), characterCentre(*editor(), position));
    }
};

// Whether any character of `doc` carries an underline of its own.
bool documentUnderlined(const QTextDocument& doc) {
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (f.fontUnderline() || f.underlineStyle() != QTextCharFormat::NoUnderline)
                return true;
        }
    return false;
}

// "效果最⏎佳，ＳＰＦ５０防晒，最佳" with {最佳, SPF50}: a hit at [14,16), a space
// variant of 最佳 at [2,5) and a width variant of SPF50 at [6,11).
const QString planted = QStringLiteral("效果最\n佳，ＳＰＦ５０防晒，最佳");
const Ranges plantedVariants = {{2, 5}, {6, 11}};

} // namespace

class TestVariantWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { ui::installFontSubstitutes(); }

    // A variant is drawn over the text, not written into it: the document, its
    // undo history and what is copied out of it are those of the exact check.
    void variantsAreAnUnderlineOverTheTextNotInIt() {
        Window off({best, spf}, planted, std::nullopt);
        off.form.Button1Click();
        Window on({best, spf}, planted);
        on.form.Button1Click();

        QCOMPARE(on.underlined(), plantedVariants);
        for (const QTextEdit::ExtraSelection& s : on.editor()->extraSelections()) {
            QCOMPARE(s.format.underlineStyle(), QTextCharFormat::WaveUnderline);
            const QColor colour = s.format.underlineColor();
            QVERIFY2(colour.hue() >= 20 && colour.hue() <= 40 && colour.saturation() > 200 &&
                         colour.value() > 200,
                     qPrintable(colour.name()));
            QVERIFY(!s.format.hasProperty(QTextFormat::ForegroundBrush)); // the red stays
        }
        QCOMPARE(off.underlined(), Ranges());
        QVERIFY(!documentUnderlined(*on.editor()->document()));
        QCOMPARE(on.editor()->toHtml(), off.editor()->toHtml());
        QCOMPARE(on.editor()->document()->availableUndoSteps(), 0);

        // Copied out: the characters with the check's red, no underline.
        on.editor()->selectAll();
        on.form.N1Click();
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(copied->text(), planted);
        QVERIFY2(!copied->html().contains("underline"), qPrintable(copied->html()));
        QVERIFY(copied->html().contains("#ff0000"));

        // Pasted back at the end: no underline comes in with it, the variants
        // stay where they are, and undo takes the paste back alone.
        QTextCursor end(on.editor()->document());
        end.movePosition(QTextCursor::End);
        on.editor()->setTextCursor(end);
        on.form.N2Click();
        QCOMPARE(on.editor()->toPlainText(), planted + planted);
        QVERIFY(!documentUnderlined(*on.editor()->document()));
        QCOMPARE(on.underlined(), plantedVariants);
        on.editor()->undo();
        QCOMPARE(on.editor()->toPlainText(), planted);
        QCOMPARE(on.underlined(), plantedVariants);
        QCOMPARE(on.editor()->toHtml(), off.editor()->toHtml());
        on.editor()->undo(); // nothing: undo does not go back past a check
        QCOMPARE(on.editor()->toPlainText(), planted);
        QCOMPARE(redMarks(*on.editor()->document()), redMarks(*off.editor()->document()));
    }

    // The exact check is the same with variants on and off: red, count, the
    // completion box, the result line and the selection of the last hit. With
    // variants a second box follows, saying how many; without, the window is
    // the window without variants, status bar included.
    void exactCheckIsTheSameWithVariantsOnAndOff_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kinds"); // VariantKinds' bits
        QTest::addColumn<int>("variants");
        const int all = check::VariantKinds::all().bits();
        QTest::newRow("hit and variants") << planted << all << 2;
        QTest::newRow("variants only") << QStringLiteral("温和，最 佳") << all << 1;
        QTest::newRow("nothing found") << QStringLiteral("温和配方") << all << 0;
        QTest::newRow("hits, no variant") << QStringLiteral("最佳，SPF50") << all << 0;
        QTest::newRow("one kind on")
            << planted << int(check::VariantKinds(check::VariantKind::Width).bits()) << 1;
        QTest::newRow("Variants=none") << planted << 0 << 0;
    }

    void exactCheckIsTheSameWithVariantsOnAndOff() {
        QFETCH(QString, text);
        QFETCH(int, kinds);
        QFETCH(int, variants);
        struct Outcome {
            QString label, red, html, designedStatus, status, notes;
            std::pair<int, int> selection;
            std::vector<RecordingDialogs::Box> boxes;
            Ranges underlined;
            std::size_t listedVariants;
        };
        // One window at a time: each records its own boxes.
        const auto run = [&](std::optional<ui::TForm1::VariantSource> source) {
            Window w({best, spf}, text, source);
            const QString designedStatus = w.statusPanel()->text();
            w.form.Button1Click();
            return Outcome{w.form.Label2->text(),   redMarks(*w.editor()->document()),
                           w.editor()->toHtml(),    designedStatus,
                           w.statusPanel()->text(), w.notesPanel()->text(),
                           w.selection(),           w.recorder.boxes,
                           w.underlined(),          w.listed().count(ui::FindingType::Variant)};
        };
        const check::VariantKinds on =
            check::VariantKinds::fromBits(static_cast<std::uint16_t>(kinds));
        const Outcome without = run(std::nullopt);
        const Outcome with = run(ui::TForm1::VariantSource([on] { return on; }));

        QCOMPARE(with.label, without.label);
        QCOMPARE(with.red, without.red);
        QCOMPARE(with.html, without.html);
        QCOMPARE(with.selection, without.selection);
        // One box, the completion box, either way; the variants are counted in
        // the status bar's second field and listed in the findings window, and
        // the guidance line stays.
        QCOMPARE(without.boxes.size(), std::size_t(1));
        QCOMPARE(with.boxes.size(), std::size_t(1));
        const RecordingDialogs::Box& first = with.boxes[0];
        QCOMPARE(first.error, false);
        QCOMPARE(first.text, without.boxes[0].text);
        QCOMPARE(first.labelWhileOpen, without.boxes[0].labelWhileOpen);
        QCOMPARE(with.underlined.size(), variants);
        QCOMPARE(without.underlined, Ranges());
        QCOMPARE(without.status, without.designedStatus);
        QCOMPARE(with.status, with.designedStatus);
        QCOMPARE(without.notes, QString());
        QCOMPARE(with.listedVariants, std::size_t(variants));
        QCOMPARE(with.notes, variants == 0
                                 ? QString()
                                 : QString::fromStdString(check::variantsStatusLine(variants)));
    }

    // The setting Variants is read at every click; a setting that is not
    // understood is named in the findings window and the status bar's second
    // field (no box besides the completion box), and the exact check has run as
    // always.
    void settingIsReadAtEveryClick() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string programDir = dir.path().toStdString();
        const auto writeSetting = [&](const char* line) {
            std::ofstream(list::settingsFilePath(programDir), std::ios::binary) << "[check]\n"
                                                                                << line << "\n";
        };
        Window w({best, spf}, planted, ui::TForm1::VariantSource([programDir] {
                     return check::variantSetting(programDir);
                 }));
        const QString designedStatus = w.statusPanel()->text();
        struct Step {
            const char* setting; // nullptr: no settings file
            int variants;        // -1: the setting is refused
        };
        const Step steps[] = {
            {nullptr, 2},          {"Variants=space,bogus", -1}, {"Variants=none", 0},
            {"Variants=width", 1}, {"Variants=all", 2},
        };
        for (const Step& step : steps) {
            if (step.setting)
                writeSetting(step.setting);
            w.recorder.boxes.clear();
            w.form.Button1Click();
            const QString at = step.setting ? step.setting : "no file";
            QCOMPARE(w.form.Label2->text(), QStringLiteral("系统共查出违禁词汇 1 个"));
            QCOMPARE(redMarks(*w.editor()->document()).count(u'^'), 2);
            QCOMPARE(w.selection(), std::make_pair(14, 16));
            QVERIFY2(!w.recorder.boxes.empty(), qPrintable(at));
            QCOMPARE(w.recorder.boxes[0].text, someFound);
            QCOMPARE(w.recorder.boxes.size(), std::size_t(1));
            QCOMPARE(w.underlined().size(), std::max(step.variants, 0));
            QCOMPARE(w.statusPanel()->text(), designedStatus);
            auto* notice = w.form.findingsWindow().findChild<QLabel*>("noticeLabel");
            if (step.variants < 0) {
                QVERIFY2(notice->text().contains("bogus") && notice->text().contains("Variants") &&
                             notice->text().contains("未查找疑似变体"),
                         qPrintable(notice->text()));
                QVERIFY(w.notesPanel()->text().contains("未查找疑似变体"));
                QVERIFY(w.form.findingsWindow().isVisible());
            } else {
                QVERIFY2(notice->text().isEmpty(), qPrintable(at));
            }
        }
    }

    void hoverExplainsTheVariant_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("tip"); // empty: none
        const QString bestVariant =
            "疑似变体：最[换行]佳\n对应违禁词：最佳（编号 3）\n变体类型：空白\n" + bestFields;
        QTest::newRow("line break named, first line") << 0 << "效果最\n佳" << 2 << bestVariant;
        QTest::newRow("line break named, second line") << 0 << "效果最\n佳" << 4 << bestVariant;
        QTest::newRow("beside the variant") << 0 << "效果最\n佳" << 1 << "";
        QTest::newRow("second variant of the word: its own form")
            << 0 << "最 佳，最\n佳" << 6 << bestVariant;
        QTest::newRow("invisible character named")
            << 1 << "美\u200B白" << 0
            << "疑似变体：美[零宽空格]白\n对应违禁词：美白（编号 2）\n变体类型：不可见字符";
        QTest::newRow("kinds together")
            << 2 << "無副\n作用" << 4
            << "疑似变体：無副[换行]作用\n对应违禁词：无副作用（编号 5）\n变体类型：空白、繁体\n"
               "类别：虚假宣传";
        QTest::newRow("hit and variant on one character: the hit first")
            << 3 << "最\n佳" << 0 << "最（编号 1）\n类别：绝对化用语\n建议：更\n" + bestVariant;
        QTest::newRow("the form stays text")
            << 4 << "ａ<ｂ" << 1 << "疑似变体：ａ<ｂ\n对应违禁词：a<b\n变体类型：全角/半角";
    }

    void hoverExplainsTheVariant() {
        QFETCH(int, index);
        QFETCH(QString, text);
        QFETCH(int, position);
        QFETCH(QString, tip);
        const std::vector<std::vector<list::Word>> lists = {
            {best}, {whitening}, {noSideEffect}, {most, best}, {word(u"a<b", "")}};
        Window w(lists[static_cast<std::size_t>(index)], text);
        w.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.form));
        w.form.Button1Click();
        QCOMPARE(w.tipAt(position), tip);
    }

    // F3 and Shift+F3 stop at hits and variants alike, in text order, each with
    // its explanation beside it; with variants only, F3 still has stops.
    void f3VisitsHitsAndVariantsInTextOrder() {
        // 最佳 [0,2) a hit, 最⏎佳 [3,6) and ＳＰＦ５０ [7,12) variants.
        Window w({best, spf}, QStringLiteral("最佳，最\n佳，ＳＰＦ５０"));
        w.form.show();
        QVERIFY(QTest::qWaitForWindowActive(&w.form));
        w.form.Button1Click();
        QCOMPARE(w.selection(), std::make_pair(0, 2)); // the last hit
        Ranges forward, back;
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(w.editor(), Qt::Key_F3);
            forward << w.selection();
        }
        QCOMPARE(forward, (Ranges{{3, 6}, {7, 12}, {0, 2}, {3, 6}}));
        QVERIFY(QToolTip::isVisible());
        QVERIFY2(shownTip().startsWith("疑似变体：最[换行]佳"), qPrintable(shownTip()));
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(w.editor(), Qt::Key_F3, Qt::ShiftModifier);
            back << w.selection();
        }
        QCOMPARE(back, (Ranges{{0, 2}, {7, 12}, {3, 6}, {0, 2}}));
        QCOMPARE(shownTip(), QStringLiteral("最佳（编号 3）\n") + bestFields);
        QCOMPARE(w.recorder.boxes.size(), std::size_t(1));

        Window only({best}, QStringLiteral("温和，最 佳"));
        only.form.show();
        QVERIFY(QTest::qWaitForWindowActive(&only.form));
        only.form.Button1Click();
        only.editor()->setSelectionStart(0);
        QTest::keyClick(only.editor(), Qt::Key_F3);
        QCOMPARE(only.selection(), std::make_pair(3, 6));
    }

    // Allowed uses: the word inside a phrase its row allows is no hit (not red,
    // not counted), yet shown: a grey dotted underline, its explanation on
    // hover, a stop of F3, a note in the status bar. A list without them is
    // checked as before.
    void allowedUsesAreShownButNotCounted() {
        list::Word first = word(u"第一", "17", "绝对化用语");
        first.allowedUses = {u"第一次", u"第一时间"};
        // 第一 in 第一次 [0,2) and in 第一时间 [13,15) allowed; in 销量第一 [10,12) a hit.
        const QString text = QStringLiteral("第一次使用，全网销量第一，第一时间");
        Window w({first}, text);
        w.form.show();
        QVERIFY(QTest::qWaitForWindowActive(&w.form));
        w.form.Button1Click();
        QCOMPARE(w.form.Label2->text(), QStringLiteral("系统共查出违禁词汇 1 个"));
        QCOMPARE(redMarks(*w.editor()->document()), QStringLiteral("          ^^     "));
        QCOMPARE(w.underlined(), (Ranges{{0, 2}, {13, 15}}));
        for (const QTextEdit::ExtraSelection& s : w.editor()->extraSelections()) {
            QCOMPARE(s.format.underlineStyle(), QTextCharFormat::DotLine);
            QCOMPARE(s.format.underlineColor().saturation(), 0); // grey
        }
        QVERIFY2(w.notesPanel()->text().contains(QStringLiteral("另有例外用法 2 处")),
                 qPrintable(w.notesPanel()->text()));
        QCOMPARE(w.listed().count(ui::FindingType::Allowed), std::size_t(2));
        QCOMPARE(w.tipAt(1), QStringLiteral("例外用法：第一次（不计入）\n其中的违禁词：第一（编号 "
                                            "17）\n类别：绝对化用语"));
        // F3 from the last hit: the allowed use after it, then around.
        QCOMPARE(w.selection(), std::make_pair(10, 12));
        Ranges stops;
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(w.editor(), Qt::Key_F3);
            stops << w.selection();
        }
        QCOMPARE(stops, (Ranges{{13, 15}, {0, 2}, {10, 12}}));

        // The same label on a list without them: every occurrence a hit.
        Window plain({word(u"第一", "17", "绝对化用语")}, text);
        plain.form.Button1Click();
        QCOMPARE(plain.form.Label2->text(), QStringLiteral("系统共查出违禁词汇 3 个"));
        QCOMPARE(plain.underlined(), Ranges());
        QVERIFY(!plain.notesPanel()->text().contains(QStringLiteral("例外用法")));
        QCOMPARE(plain.listed().count(ui::FindingType::Allowed), std::size_t(0));
    }

    // A variant goes when its characters are edited and moves with edits
    // elsewhere; the next check replaces the variants.
    void variantsFollowEditsAndTheNextCheck_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("typed"); // empty: the Delete key
        QTest::addColumn<QString>("text");
        QTest::addColumn<Ranges>("underlined");
        QTest::addColumn<Ranges>("rechecked"); // the variants of the next check
        // "甲最⏎佳乙" with {最佳}: the variant [1,4).
        QTest::newRow("typed before") << 0 << 0 << "a"
                                      << "a甲最\n佳乙" << Ranges{{2, 5}} << Ranges{{2, 5}};
        QTest::newRow("typed after") << 4 << 4 << "a"
                                     << "甲最\n佳a乙" << Ranges{{1, 4}} << Ranges{{1, 4}};
        QTest::newRow("typed inside") << 1 << 2 << "x"
                                      << "甲x\n佳乙" << Ranges{} << Ranges{};
        // Now a hit, which the next check colours red.
        QTest::newRow("line break deleted") << 2 << 3 << ""
                                            << "甲最佳乙" << Ranges{} << Ranges{};
    }

    void variantsFollowEditsAndTheNextCheck() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(Ranges, underlined);
        QFETCH(Ranges, rechecked);
        Window w({best}, QStringLiteral("甲最\n佳乙"));
        w.form.show();
        QVERIFY(QTest::qWaitForWindowActive(&w.form));
        w.form.Button1Click();
        QCOMPARE(w.underlined(), (Ranges{{1, 4}}));
        w.editor()->setSelectionStart(from);
        w.editor()->setSelectionLength(to - from);
        if (typed.isEmpty())
            QTest::keyClick(w.editor(), Qt::Key_Delete);
        else
            QTest::keyClicks(w.editor(), typed);
        QCOMPARE(w.editor()->toPlainText(), text);
        QCOMPARE(w.underlined(), underlined);
        if (underlined.isEmpty()) {
            QCOMPARE(w.tipAt(from), QString());
            const auto before = w.selection();
            QTest::keyClick(w.editor(), Qt::Key_F3); // no stops left
            QCOMPARE(w.selection(), before);
        } else {
            QVERIFY(w.tipAt(underlined[0].first).startsWith("疑似变体"));
        }

        // The next check: the variants it finds, nothing left of the last.
        const QString designedStatus = Window({}, {}).statusPanel()->text();
        w.recorder.boxes.clear();
        w.form.Button1Click();
        QCOMPARE(w.underlined(), rechecked);
        QCOMPARE(w.recorder.boxes.size(), std::size_t(1));
        QCOMPARE(w.statusPanel()->text(), designedStatus);
        QCOMPARE(w.notesPanel()->text().isEmpty(), rechecked.isEmpty());
        QCOMPARE(w.form.Label2->text(),
                 QStringLiteral("系统共查出违禁词汇 %1 个").arg(text.contains("最佳") ? 1 : 0));
    }

    // In a long label the variants in and near the view are the extra
    // selections, renewed as the view scrolls; the count and F3 take them all.
    void longLabelUnderlinesWhatTheViewShows() {
        constexpr int paragraphs = 600; // "最 佳", a blank line: a variant at [5i, 5i+3)
        QString text;
        for (int i = 0; i < paragraphs; ++i)
            text += QStringLiteral("最 佳\n\n");
        Window w({best}, text);
        w.form.show();
        QVERIFY(QTest::qWaitForWindowActive(&w.form));
        w.form.Button1Click();
        QVERIFY(w.notesPanel()->text().contains(QString::number(paragraphs)));
        QCOMPARE(w.listed().count(ui::FindingType::Variant), std::size_t(paragraphs));

        // From the first variant on, every one down to below the view's last line.
        const auto coversTheView = [&](const Ranges& underlined) {
            const int top = w.editor()->cursorForPosition(QPoint(0, 0)).position();
            const int bottom = w.editor()
                                   ->cursorForPosition(w.editor()->viewport()->rect().bottomRight())
                                   .position();
            for (int i = 0; i < underlined.size(); ++i)
                if (underlined[i] !=
                    std::make_pair(underlined[0].first + 5 * i, underlined[0].first + 5 * i + 3))
                    return false;
            return underlined.front().first <= top && underlined.back().second >= bottom;
        };
        const Ranges atTop = w.underlined();
        QVERIFY(!atTop.isEmpty());
        QVERIFY2(atTop.size() < paragraphs / 2, qPrintable(QString::number(atTop.size())));
        QCOMPARE(atTop.front(), std::make_pair(0, 3));
        QVERIFY(coversTheView(atTop));

        QScrollBar* scroll = w.editor()->verticalScrollBar();
        scroll->setValue(scroll->maximum() / 2);
        QVERIFY(coversTheView(w.underlined()));
        QVERIFY(!w.underlined().contains(std::make_pair(0, 3)));

        // Shift+F3 from the start goes round to the last variant, out of view
        // until then, and shows it underlined.
        w.editor()->setSelectionStart(0);
        scroll->setValue(0);
        QTest::keyClick(w.editor(), Qt::Key_F3, Qt::ShiftModifier);
        const std::pair<int, int> last{5 * (paragraphs - 1), 5 * (paragraphs - 1) + 3};
        QCOMPARE(w.selection(), last);
        QVERIFY(w.underlined().contains(last));
        QVERIFY(coversTheView(w.underlined()));
    }

    // The status bar's note with a count of variants fits the window.
    void statusLineFits() {
        QString text;
        for (int i = 0; i < 1200; ++i)
            text += QStringLiteral("最 佳\n\n");
        Window w({best}, text);
        w.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.form));
        w.form.Button1Click();
        QLabel* panel = w.notesPanel();
        QVERIFY(panel->text().contains("1200"));
        QVERIFY2(panel->fontMetrics().horizontalAdvance(panel->text()) <= panel->width(),
                 qPrintable(QString("%1 px of text in a panel of %2 px")
                                .arg(panel->fontMetrics().horizontalAdvance(panel->text()))
                                .arg(panel->width())));
    }
};

QTEST_MAIN(TestVariantWindow)
#include "tst_variantwindow.moc"
