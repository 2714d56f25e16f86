// The findings window 审查结果: its rows are the check's findings in text order,
// a row takes the editor to its characters and F3 takes the list along, the
// decisions (采用建议, 标为已核对) change what they should and reach the
// record, a check shows one box, and the keys named in the windows work.

#include "check/texts.h"
#include "check/variantsetting.h"
#include "fixture.h"
#include "list/settings.h"
#include "tests/support/red_marks.h"
#include "ui/findinglist.h"
#include "ui/findingswindow.h"
#include "ui/fonts.h"
#include "ui/settingsdialog.h"
#include "ui/zfcz.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QTableView>
#include <QTextDocument>
#include <QToolTip>
#include <QWindow>
#include <QtTest>
#include <cstdlib>
#include <fstream>

using namespace quillora;
using namespace quillora::ui::testing;
using quillora::testing::redMarks;

namespace {

const list::Word best = word(u"最佳", "3", "绝对化用语", "绝对化", "出色");
const list::Word most = word(u"最", "1", "绝对化用语", "", "更加、十分（视语境）");
const list::Word cure = word(u"治疗", "7", "医疗用语", "医疗术语");
list::Word firstWithUses() {
    list::Word w = word(u"第一", "17", "绝对化用语");
    w.allowedUses = {u"第一次"};
    return w;
}

// A window whose checks read `words` and look for every kind of variant, with
// its boxes recorded, shown.
struct Window {
    std::vector<list::Word> words;
    RecordingDialogs recorder;
    DialogsScope scope{&recorder};
    Form form{ui::TForm1::WordSource([this] { return words; })};

    Window(std::vector<list::Word> list, const QString& text, bool variants = true)
        : words(std::move(list)) {
        if (variants)
            form.setVariantSource([] { return check::VariantKinds::all(); });
        recorder.label = form.Label2;
        form.richedit->setPlainText(text);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
    }

    ui::FindingsWindow& findings() { return form.findingsWindow(); }
    const ui::FindingList& listed() { return findings().model().list(); }
    std::pair<int, int> selection() { return form.richedit->selectionRange(); }
    QTableView* table() { return findings().findChild<QTableView*>("table"); }
    QString positionText() { return findings().findChild<QLabel*>("positionLabel")->text(); }

    // Each row as "kind position context word number review".
    QStringList rows() {
        QStringList out;
        const ui::FindingsModel& m = findings().model();
        for (int r = 0; r < m.rowCount(); ++r) {
            QStringList cells;
            for (int c :
                 {ui::FindingsModel::Type, ui::FindingsModel::Position, ui::FindingsModel::Context,
                  ui::FindingsModel::Word, ui::FindingsModel::Number, ui::FindingsModel::Review})
                cells << m.data(m.index(r, c), Qt::DisplayRole).toString();
            out << cells.join(u' ').trimmed();
        }
        return out;
    }
};

// "第一次使用，本品最佳，最\n佳之选，治疗" with {最佳, 最, 第一 (allowed in 第一次),
// 治疗}: an allowed use, hits of 最佳 and 最 at one place, a space variant of 最佳
// over the line break, a hit of 最 there and a hit of 治疗.
const QString label = QStringLiteral("第一次使用，本品最佳，最\n佳之选，治疗");

} // namespace

class TestFindings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { ui::installFontSubstitutes(); }

    // One row per finding of every kind, in text order, each with its place,
    // context, word and number; the counts, the filters and "第 n / m 处"
    // agree with them.
    void rowsAreTheFindingsInTextOrder() {
        Window w({best, most, firstWithUses(), cure}, label);
        w.form.Button1Click();
        QCOMPARE(w.recorder.boxes.size(), std::size_t(1));
        QVERIFY(w.findings().isVisible());
        QCOMPARE(w.findings().windowTitle(), QStringLiteral("审查结果"));
        QCOMPARE(w.rows(), (QStringList{
                               "例外用法 1:1 【第一】次使用，本品最佳 第一 17",
                               "违禁词 1:9 第一次使用，本品【最佳】，最 最佳 3",
                               "违禁词 1:9 第一次使用，本品【最】佳，最 最 1",
                               "疑似变体 1:12 使用，本品最佳，【最[换行]佳】之选，治疗 "
                               "最佳（空白） 3",
                               "违禁词 1:12 使用，本品最佳，【最】 最 1",
                               "违禁词 2:5 佳之选，【治疗】 治疗 7",
                           }));
        ui::FindingsModel& m = w.findings().model();
        QCOMPARE(m.countsText(), QStringLiteral("违禁词 4　疑似变体 1　例外用法 1　识别有歧义 0"));
        QCOMPARE(w.positionText(), QStringLiteral("第 – / 6 处"));
        // Filters: by kind, by category, both.
        auto* type = w.findings().findChild<QComboBox*>("typeFilter");
        auto* category = w.findings().findChild<QComboBox*>("categoryFilter");
        type->setCurrentIndex(type->findText("违禁词"));
        QCOMPARE(m.rowCount(), 4);
        category->setCurrentIndex(category->findText("医疗用语"));
        QCOMPARE(w.rows(), QStringList{"违禁词 2:5 佳之选，【治疗】 治疗 7"});
        QCOMPARE(w.positionText(), QStringLiteral("第 – / 1 处"));
        type->setCurrentIndex(0);
        category->setCurrentIndex(category->findText("绝对化用语"));
        QCOMPARE(m.rowCount(), 5);
        category->setCurrentIndex(0);
        QCOMPARE(m.rowCount(), 6);
        // The kind has a shape as well as a colour.
        QVERIFY(!m.data(m.index(0, 0), Qt::DecorationRole).value<QIcon>().isNull());
    }

    // Choosing a row selects its characters in the editor with the explanation
    // beside them; F3 and Shift+F3 in the editor take the list along, and the
    // window's own F3 the editor.
    void rowsAndF3MoveTogether() {
        Window w({best, most, cure}, label);
        w.form.Button1Click();
        w.findings().choose(4, true);
        QCOMPARE(w.selection(), std::make_pair(17, 19)); // 治疗
        QCOMPARE(QApplication::focusWidget(), w.form.richedit);
        QCOMPARE(w.positionText(), QStringLiteral("第 5 / 5 处"));
        QVERIFY(QToolTip::isVisible());
        QVERIFY(QToolTip::text().contains("治疗"));

        QTest::keyClick(w.form.richedit, Qt::Key_F3); // around to the first
        QCOMPARE(w.selection(), std::make_pair(8, 10));
        QCOMPARE(w.findings().current(), std::optional<std::size_t>(0));
        QCOMPARE(w.table()->currentIndex().row(), 0);
        QTest::keyClick(w.form.richedit, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(w.findings().current(), std::optional<std::size_t>(4));

        // A click on a row, in the findings window.
        w.findings().windowHandle()->requestActivate();
        QTRY_COMPARE(QApplication::activeWindow(), &w.findings());
        w.table()->setFocus();
        const QRect cell = w.table()->visualRect(w.findings().model().index(2, 2));
        QTest::mouseClick(w.table()->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(w.selection(), std::make_pair(11, 14)); // 最⏎佳
        QCOMPARE(w.positionText(), QStringLiteral("第 3 / 5 处"));
        // The focus stays in the list for the decisions' keys; the editor, whose
        // selection is hidden without the focus, highlights the characters.
        QCOMPARE(QApplication::focusWidget(), w.table());
        const auto highlighted = [&] {
            for (const QTextEdit::ExtraSelection& s : w.form.richedit->extraSelections())
                if (s.format.hasProperty(QTextFormat::BackgroundBrush))
                    return std::make_pair(s.cursor.selectionStart(), s.cursor.selectionEnd());
            return std::make_pair(-1, -1);
        };
        QCOMPARE(highlighted(), std::make_pair(11, 14));
        // The window's next, as its F3.
        w.findings().action("actionNext")->trigger();
        QCOMPARE(w.findings().current(), std::optional<std::size_t>(3));
        QCOMPARE(w.selection(), std::make_pair(11, 12));
        QCOMPARE(highlighted(), std::make_pair(11, 12));
        // Back in the editor, the selection itself shows.
        w.form.windowHandle()->requestActivate();
        QTRY_COMPARE(QApplication::focusWidget(), w.form.richedit);
        QCOMPARE(highlighted(), std::make_pair(-1, -1));
        QCOMPARE(w.form.richedit->textCursor().selectionStart(), 11);
    }

    // 采用建议 replaces that occurrence with the suggestion's first wording as
    // one undo step; the other hits keep their red and the row says 已修改.
    void applyingASuggestionIsOneUndoStep() {
        Window w({best, most, cure}, QStringLiteral("最佳和最佳"), false);
        w.form.Button1Click();
        QCOMPARE(redMarks(*w.form.richedit->document()), QStringLiteral("^^ ^^"));
        // Rows: 最佳 0, 最 0, 最佳 3, 最 3.
        QVERIFY(w.listed().canApplySuggestion(2));
        w.form.applySuggestion(2);
        QCOMPARE(w.form.richedit->toPlainText(), QStringLiteral("最佳和出色"));
        QCOMPARE(redMarks(*w.form.richedit->document()), QStringLiteral("^^   "));
        QCOMPARE(w.listed().row(2).decision, ui::Decision::Changed);
        QVERIFY(w.listed().row(2).gone);
        QVERIFY(w.listed().row(3).gone); // 最 inside it went with it
        QVERIFY(!w.listed().row(0).gone);
        QVERIFY(w.rows()[2].endsWith("已修改"));
        // The first occurrence, by 最's suggestion: its first wording.
        w.form.applySuggestion(1);
        QCOMPARE(w.form.richedit->toPlainText(), QStringLiteral("更加佳和出色"));
        w.form.richedit->undo();
        QCOMPARE(w.form.richedit->toPlainText(), QStringLiteral("最佳和出色"));
        w.form.richedit->undo();
        QCOMPARE(w.form.richedit->toPlainText(), QStringLiteral("最佳和最佳"));
        // Without a suggestion there is nothing to apply.
        Window plain({cure}, QStringLiteral("治疗"), false);
        plain.form.Button1Click();
        QVERIFY(!plain.listed().canApplySuggestion(0));
        plain.form.applySuggestion(0);
        QCOMPARE(plain.form.richedit->toPlainText(), QStringLiteral("治疗"));
    }

    void suggestedWording_data() {
        QTest::addColumn<QString>("suggestion");
        QTest::addColumn<QString>("wording");
        QTest::newRow("one") << "出色"
                             << "出色";
        QTest::newRow("several") << "更加、十分（视语境）"
                                 << "更加";
        QTest::newRow("note") << "效果出色（需有功效评价依据）"
                              << "效果出色";
        QTest::newRow("half-width") << "mild (tested), gentle"
                                    << "mild";
        QTest::newRow("or") << "护理或舒缓"
                            << "护理";
        QTest::newRow("note only") << "（如实标注）"
                                   << "";
        QTest::newRow("none") << ""
                              << "";
    }
    void suggestedWording() {
        QFETCH(QString, suggestion);
        QFETCH(QString, wording);
        QCOMPARE(ui::suggestedWording(suggestion.toStdString()), wording);
    }

    // 加为例外用法 proposes the word with the letter or digit joined to it on
    // each side; for a variant, the word as the list writes it.
    void proposedPhrase() {
        struct Case {
            const char* before;
            const char* form;
            const char* after;
            bool variant;
            const char* phrase;
        };
        const Case cases[] = {
            {"全网，", "第一", "次使用", false, "第一次"},
            {"本店是", "正品", "，", false, "是正品"},
            {"这款", "最佳", "品质", false, "款最佳品"},
            {"，", "最佳", "。", false, "最佳"},
            {"", "100%", "3", false, "100%3"},
            {"这", "最\u2029佳", "品", true, "这最佳品"},
        };
        for (const Case& c : cases) {
            ui::FindingRow row;
            row.type = c.variant ? ui::FindingType::Variant : ui::FindingType::Hit;
            row.before = QString(c.before).toStdU16String();
            row.form = QString(c.form).toStdU16String();
            row.after = QString(c.after).toStdU16String();
            const std::u16string word = c.variant ? u"最佳" : row.form;
            QCOMPARE(QString::fromStdU16String(ui::proposedPhrase(row, word)), QString(c.phrase));
        }
    }

    // Decisions are kept with the check, shown in the list, written into the
    // record's rows, and kept by the next check where it finds the same
    // finding at the same text.
    void decisionsReachTheRecordAndTheNextCheck() {
        Window w({best, most, cure}, label);
        w.form.Button1Click();
        w.findings().decide(0, ui::Decision::Kept, QStringLiteral("品名的一部分"));
        w.findings().decide(2, ui::Decision::Exception, {});
        w.findings().decide(4, ui::Decision::Changed, QStringLiteral("改为护理"));
        QVERIFY(w.rows()[0].endsWith(QStringLiteral("保留并说明：品名的一部分")));
        const std::optional<report::Record> record = w.form.recordOfLastCheck();
        QVERIFY(record);
        const report::Section& s = record->sections.back();
        QStringList hits, variants;
        for (const report::HitRow& r : s.rows)
            hits << QStringLiteral("%1:%2 %3 %4").arg(r.line).arg(r.column).arg(r.word, r.review);
        for (const report::VariantRow& r : s.variants)
            variants
                << QStringLiteral("%1:%2 %3 %4").arg(r.line).arg(r.column).arg(r.word, r.review);
        QCOMPARE(hits, (QStringList{"1:9 最佳 保留并说明：品名的一部分", "1:9 最 ", "1:12 最 ",
                                    "2:5 治疗 已修改：改为护理"}));
        QCOMPARE(variants, QStringList{"1:12 最佳 属于例外"});

        // Text before everything and after 治疗: the findings found again at
        // the same text keep their decisions, though they moved; 治疗 now
        // stands before other text and starts afresh.
        QTextCursor c(w.form.richedit->document());
        c.insertText(QStringLiteral("新"));
        c.movePosition(QTextCursor::End);
        c.insertText(QStringLiteral("药"));
        w.form.Button1Click();
        QCOMPARE(w.listed().size(), std::size_t(5));
        QCOMPARE(w.listed().row(0).decision, ui::Decision::Kept);
        QCOMPARE(w.listed().row(0).note, QStringLiteral("品名的一部分"));
        QCOMPARE(w.listed().row(0).range, (check::Range{9, 2}));
        QCOMPARE(w.listed().row(1).decision, ui::Decision::None);
        QCOMPARE(w.listed().row(2).decision, ui::Decision::Exception);
        QCOMPARE(w.listed().row(4).decision, ui::Decision::None);
    }

    // A check that finds hits and variants shows exactly one box, the
    // completion box; one that finds nothing shows the box alone and no list.
    void oneBoxPerCheck() {
        Window w({best, most}, QStringLiteral("最\n佳，最佳"));
        w.form.Button1Click();
        QCOMPARE(w.recorder.boxes.size(), std::size_t(1));
        QCOMPARE(w.recorder.boxes[0].text, QStringLiteral("欢迎使用本系统正式版，查询已经完成！"));
        QVERIFY(w.findings().isVisible());
        QCOMPARE(QApplication::activeWindow(), &w.form);
        QCOMPARE(QApplication::focusWidget(), w.form.richedit);

        Window none({best}, QStringLiteral("温和配方"));
        none.form.Button1Click();
        QCOMPARE(none.recorder.boxes.size(), std::size_t(1));
        QVERIFY(!none.findings().isVisible());
        QTest::keyClick(none.form.richedit, Qt::Key_F4);
        QVERIFY(none.findings().isVisible());
        QCOMPARE(none.findings().model().rowCount(), 0);
    }

    // The findings window stands beside the main window, not over it.
    void placedBesideTheMainWindow() {
        Window w({best}, QStringLiteral("最佳"));
        w.form.move(0, 0);
        w.form.Button1Click();
        QVERIFY(!w.findings().frameGeometry().intersects(w.form.frameGeometry()));
    }

    // Ctrl+Enter and F5 check, named in the button's tip; Ctrl+=, Ctrl+- and
    // Ctrl+wheel change the editor's text size, Ctrl+0 restores it, and none
    // of them changes the text's own formats or the check.
    void keys() {
        Window w({best}, QStringLiteral("最佳"), false);
        QVERIFY(w.form.Button1->toolTip().contains("Ctrl+Enter"));
        QVERIFY(w.form.Button1->toolTip().contains("F5"));
        QTest::keyClick(w.form.richedit, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(w.recorder.boxes.size(), std::size_t(1));
        QCOMPARE(w.form.richedit->toPlainText(), QStringLiteral("最佳")); // no line break
        QTest::keyClick(w.form.richedit, Qt::Key_F5);
        QCOMPARE(w.recorder.boxes.size(), std::size_t(2));
        QCOMPARE(w.form.Label2->text(), QStringLiteral("系统共查出违禁词汇 1 个"));

        const qreal designed = w.form.richedit->font().pointSizeF();
        const QString html = w.form.richedit->toHtml();
        QTest::keyClick(w.form.richedit, Qt::Key_Equal, Qt::ControlModifier);
        QVERIFY(w.form.richedit->font().pointSizeF() > designed);
        QCOMPARE(w.form.richedit->toHtml().count("font-size"), html.count("font-size"));
        QTest::keyClick(w.form.richedit, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(w.form.richedit->font().pointSizeF(), designed);
        QWheelEvent wheel(
            QPointF(10, 10), w.form.richedit->viewport()->mapToGlobal(QPointF(10, 10)), {},
            QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w.form.richedit->viewport(), &wheel);
        QVERIFY(w.form.richedit->font().pointSizeF() > designed);
        QTest::keyClick(w.form.richedit, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(w.form.richedit->font().pointSizeF(), designed);
        w.form.Button1Click();
        QCOMPARE(w.form.Label2->text(), QStringLiteral("系统共查出违禁词汇 1 个"));

        // F4 shows the window; its menus name the keys of their commands.
        QTest::keyClick(w.form.richedit, Qt::Key_F4);
        QVERIFY(w.findings().isVisible());
        QCOMPARE(w.findings().action("actionSave")->shortcut(), QKeySequence(QKeySequence::Save));
        QCOMPARE(w.findings().action("actionPrint")->shortcut(), QKeySequence(QKeySequence::Print));
        QCOMPARE(w.findings().action("actionNext")->shortcut(), QKeySequence(Qt::Key_F3));
        for (const char* name : {"actionSave", "actionPrint", "actionWordlist", "actionSettings",
                                 "actionHelp", "actionAbout"})
            QVERIFY2(w.findings().action(name), name);
    }

    // 设置 writes the variants' kinds into the settings file, keeping the rest
    // of it; the password goes there too unless the environment overrides it,
    // and nothing is written where the file cannot be.
    void settings() {
        QTemporaryDir dir;
        const std::string programDir = dir.path().toStdString();
        const std::string file = list::settingsFilePath(programDir);
        std::ofstream(file, std::ios::binary) << "; mine\n[database]\nDatabasePassword=old\n";
        ui::SettingsDialog dialog(dir.path(), nullptr);
        auto boxes = dialog.findChildren<QCheckBox*>();
        QCOMPARE(boxes.size(), qsizetype(std::size(check::variantKinds)));
        for (QCheckBox* b : boxes)
            b->setChecked(b->text() == QString::fromStdString(
                                           check::variantKindName(check::VariantKind::Width)));
        QCOMPARE(dialog.saveVariants(), QStringLiteral("已保存，下次查询生效。"));
        QCOMPARE(check::variantSetting(programDir), check::VariantKinds(check::VariantKind::Width));
        QVERIFY(dialog.findChild<QLabel*>("variantsOrigin")->text().contains("Variants=width"));

        QCOMPARE(dialog.savePassword(QStringLiteral("n3w")),
                 QStringLiteral("已把密码写入设置文件，下次查询生效。"));
        QCOMPARE(list::passwordSetting(programDir).value, std::string("n3w"));
        std::ifstream in(file, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), {});
        QVERIFY(content.starts_with("; mine\n"));

        qputenv(list::passwordEnvironmentVariable, "fromenv");
        QVERIFY(dialog.savePassword(QStringLiteral("x"))
                    .contains(QString::fromLatin1(list::passwordEnvironmentVariable)));
        qunsetenv(list::passwordEnvironmentVariable);
        QCOMPARE(list::passwordSetting(programDir).value, std::string("n3w"));

        ui::SettingsDialog nowhere(QString(), nullptr);
        QVERIFY(nowhere.saveVariants().startsWith("没有保存"));
    }

    // A list without the optional data: the same label gives the specified
    // result, the list holds the hits only, the status bar its guidance.
    void listWithoutOptionalData() {
        Window w({word(u"最佳", "3"), word(u"第一", "17")}, QStringLiteral("第一次，最佳"), false);
        const QString guidance = w.form.StatusBar1->findChild<QLabel*>("StatusPanel1")->text();
        w.form.Button1Click();
        QCOMPARE(w.recorder.boxes.size(), std::size_t(1));
        QCOMPARE(w.form.Label2->text(), QStringLiteral("系统共查出违禁词汇 2 个"));
        QCOMPARE(w.selection(), std::make_pair(0, 2)); // the last hit in list order
        QCOMPARE(w.rows(), (QStringList{"违禁词 1:1 【第一】次，最佳 第一 17",
                                        "违禁词 1:5 第一次，【最佳】 最佳 3"}));
        QCOMPARE(w.form.StatusBar1->findChild<QLabel*>("StatusPanel1")->text(), guidance);
        QVERIFY(w.form.StatusBar1->findChild<QLabel*>("StatusPanel2")->isHidden());
    }
};

QTEST_MAIN(TestFindings)
#include "tst_findings.moc"
