// A check run end to end: a word database written to a temporary directory, read
// through the isolated reader, checked in the window, boxes answered by a recorder.

#include "check/texts.h"
#include "fixture.h"
#include "tests/support/matching_cases.h"
#include "tests/support/red_marks.h"
#include "ui/fonts.h"
#include "ui/zfcz.h"

#include <QClipboard>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

using namespace quillora;
using namespace quillora::ui::testing;

namespace {

const QString noneFound = QStringLiteral("查找完成,未发现违禁词汇！");
const QString someFound = QStringLiteral("欢迎使用本系统正式版，查询已经完成！");

using quillora::testing::redMarks;

struct RunCase {
    const char* name;
    std::vector<WordRow> rows;
    QString text; // "\n" starts a new line
    int hits;
    QString red;
    int selectionStart, selectionEnd; // after the run
};

// Rows are written in the order given; the list is read in ascending bh.
// What only the window's list reading decides (the matching rules themselves
// are the shared table of tests/support/matching_cases.h).
const std::vector<RunCase> runCases = {
    {"NULL word is skipped", {{1, std::nullopt}, {2, "最"}}, "最", 1, "^", 0, 1},
    {"list in bh order, not row order", {{2, "甲"}, {1, "乙"}}, "甲乙", 2, "^^", 0, 1},
    {"negative bh sorts first", {{5, "甲"}, {-3, "乙"}}, "乙甲", 2, "^^", 1, 2},
};

// A shared matching case as the window runs it: its words as rows bh 1, 2, ...;
// a line break in the editor has no colour of its own.
RunCase windowCase(const quillora::testing::MatchingCase& m) {
    RunCase c{m.name, {}, QString::fromStdString(m.text), m.hits, {}, 0, 0};
    for (std::size_t i = 0; i < m.words.size(); ++i) {
        c.rows.push_back({static_cast<int>(i) + 1, m.words[i]});
        if (i < m.allowedUses.size())
            c.rows.back().lw = m.allowedUses[i];
    }
    c.red = QString::fromStdString(m.red);
    for (qsizetype i = 0; i < c.text.size() && i < c.red.size(); ++i)
        if (c.text[i] == u'\n')
            c.red[i] = u' ';
    if (m.hits > 0) {
        c.selectionStart = m.lastStart;
        c.selectionEnd = m.lastEnd;
    }
    return c;
}

std::vector<RunCase> allRunCases() {
    std::vector<RunCase> all;
    for (const quillora::testing::MatchingCase& m : quillora::testing::matchingCases())
        all.push_back(windowCase(m));
    all.insert(all.end(), runCases.begin(), runCases.end());
    return all;
}

} // namespace

class TestCheckRun : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    const std::vector<RunCase> cases = allRunCases();
    std::string dbPath() const { return dir.filePath("check.mdb").toStdString(); }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        ui::installFontSubstitutes();
    }

    void coloursCountsAndReports_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < static_cast<int>(cases.size()); ++i)
            QTest::newRow(cases[i].name) << i;
    }

    void coloursCountsAndReports() {
        QFETCH(int, index);
        const RunCase& c = cases[index];
        writeWordDatabase(dbPath(), c.rows);

        Form window(storeFor(dbPath()));
        RecordingDialogs recorder;
        recorder.label = window.Label2;
        DialogsScope scope(&recorder);
        window.richedit->setPlainText(c.text);

        window.Button1Click();

        QCOMPARE(recorder.boxes.size(), std::size_t(1));
        const auto& box = recorder.boxes[0];
        QVERIFY(!box.error);
        QCOMPARE(box.text, c.hits ? someFound : noneFound);
        QCOMPARE(box.title, ui::applicationTitle());
        QCOMPARE(box.labelWhileOpen, QString()); // the result line comes after the box
        QCOMPARE(window.Label2->text(), QStringLiteral("系统共查出违禁词汇 %1 个").arg(c.hits));
        QCOMPARE(redMarks(*window.richedit->document()), c.red);
        QCOMPARE(window.richedit->toPlainText(), c.text); // the text itself is untouched
        const auto [start, end] = window.richedit->selectionRange();
        QCOMPARE(start, c.selectionStart);
        QCOMPARE(end, c.selectionEnd);
    }

    void secondRunGivesTheSameResult() {
        writeWordDatabase(dbPath(), {{1, "最"}, {2, "第一"}});
        Form window(storeFor(dbPath()));
        RecordingDialogs recorder;
        DialogsScope scope(&recorder);
        window.richedit->setPlainText("最好的第一名");
        window.Button1Click();
        const QString firstRed = redMarks(*window.richedit->document());
        const QString firstLabel = window.Label2->text();
        window.Button1Click();
        QCOMPARE(redMarks(*window.richedit->document()), firstRed);
        QCOMPARE(window.Label2->text(), firstLabel);
        QCOMPARE(firstLabel, QStringLiteral("系统共查出违禁词汇 2 个"));
    }

    // Each click reads the database afresh; red from earlier runs stays.
    void changedDatabaseTakesEffectAndEarlierRedStays() {
        writeWordDatabase(dbPath(), {{1, "治疗"}});
        Form window(storeFor(dbPath()));
        RecordingDialogs recorder;
        DialogsScope scope(&recorder);
        window.richedit->setPlainText("治疗 美白");
        window.Button1Click();
        QCOMPARE(redMarks(*window.richedit->document()), QString("^^   "));

        writeWordDatabase(dbPath(), {{1, "美白"}});
        window.Button1Click();
        QCOMPARE(window.Label2->text(), QStringLiteral("系统共查出违禁词汇 1 个"));
        QCOMPARE(redMarks(*window.richedit->document()), QString("^^ ^^"));
    }

    // Colouring changes the colour only, and undo does not take it away.
    void colourKeepsOtherFormattingAndStaysThroughUndo() {
        writeWordDatabase(dbPath(), {{1, "ab"}});
        Form window(storeFor(dbPath()));
        RecordingDialogs recorder;
        DialogsScope scope(&recorder);
        window.richedit->setHtml("<p><b>ab</b> ab <i>ab</i></p>");
        window.Button1Click();
        QCOMPARE(redMarks(*window.richedit->document()), QString("^^ ^^ ^^"));
        QTextCursor bold(window.richedit->document());
        bold.setPosition(1);
        QCOMPARE(bold.charFormat().fontWeight(), int(QFont::Bold));
        QTextCursor italic(window.richedit->document());
        italic.setPosition(7);
        QVERIFY(italic.charFormat().fontItalic());

        window.richedit->document()->undo();
        QCOMPARE(redMarks(*window.richedit->document()), QString("^^ ^^ ^^"));
        QCOMPARE(window.richedit->toPlainText(), QString("ab ab ab"));
        QCOMPARE(bold.charFormat().fontWeight(), int(QFont::Bold));
    }

    // The checks' colouring stays out of the undo history: repeated checks of a
    // large label leave it empty, typing and pasting after a check are undone as
    // before, and undo never goes back past a check, so no prohibited word loses
    // its red through it.
    void checksStayOutOfTheUndoHistory() {
        writeWordDatabase(dbPath(), {{1, "美白"}, {2, "最佳"}});
        Form window(storeFor(dbPath()));
        RecordingDialogs recorder;
        DialogsScope scope(&recorder);
        ui::RichEdit& editor = *window.richedit;
        QTextDocument& doc = *editor.document();
        QString label;
        for (int i = 0; i < 4000; ++i)
            label += QStringLiteral("本品美白祛斑，效果最佳。\n");
        editor.setPlainText(label);
        const QString labelRed = redMarks(doc);
        editor.setFocus();
        QTest::keyClicks(&editor, QStringLiteral("x")); // a step before the first check
        QCOMPARE(doc.availableUndoSteps(), 1);
        for (int click = 0; click < 4; ++click) {
            window.Button1Click();
            QCOMPARE(window.Label2->text(), QStringLiteral("系统共查出违禁词汇 8000 个"));
            QCOMPARE(doc.availableUndoSteps(), 0);
            QCOMPARE(doc.availableRedoSteps(), 0);
        }
        const QString checkedText = editor.toPlainText();
        const QString checkedRed = redMarks(doc);
        QVERIFY(checkedRed != labelRed);

        // Typing and pasting after the check undo step by step, back to the
        // checked text with its red; one more undo changes nothing.
        auto moveToEnd = [&] {
            QTextCursor cursor = editor.textCursor();
            cursor.movePosition(QTextCursor::End);
            editor.setTextCursor(cursor);
        };
        moveToEnd();
        QTest::keyClicks(&editor, QStringLiteral("abc"));
        QGuiApplication::clipboard()->setText(QStringLiteral("最佳"));
        window.N2Click();
        QCOMPARE(editor.toPlainText(), checkedText + QStringLiteral("abc最佳"));
        QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor.toPlainText(), checkedText + QStringLiteral("abc"));
        QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor.toPlainText(), checkedText);
        QCOMPARE(redMarks(doc), checkedRed);
        QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor.toPlainText(), checkedText);
        QCOMPARE(redMarks(doc), checkedRed);

        // A red word deleted after the check comes back red.
        QTextCursor word(&doc);
        word.setPosition(2);
        word.setPosition(4, QTextCursor::KeepAnchor);
        editor.setTextCursor(word);
        QTest::keyClick(&editor, Qt::Key_Delete);
        QVERIFY(editor.toPlainText() != checkedText);
        QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor.toPlainText(), checkedText);
        QCOMPARE(redMarks(doc), checkedRed);
    }

    // A long label is coloured about the hit the editor shows at once and
    // wholly soon after, from the event loop; every hit ends red at its place
    // whatever happens meanwhile: a copy carries the red of every hit, an edit
    // made by the program moves the hits still to colour with the text, and a
    // key the reviewer presses first finishes the colouring, so the key is
    // the only undo step.
    void longLabelsAreColouredAboutTheShownHitFirst() {
        writeWordDatabase(dbPath(), {{1, "美白"}, {2, "最佳"}});
        Form window(storeFor(dbPath()));
        RecordingDialogs recorder;
        DialogsScope scope(&recorder);
        ui::RichEdit& editor = *window.richedit;
        QTextDocument& doc = *editor.document();
        const QString line = QStringLiteral("本品美白祛斑，效果最佳。");
        const QString lineRed = QStringLiteral("  ^^     ^^  ");
        QString label, red;
        for (int i = 0; i < 20000; ++i) {
            label += line + u'\n';
            red += lineRed;
        }
        QVERIFY(static_cast<std::size_t>(label.size()) > ui::RichEdit::lazyColourSpan);

        enum class Meanwhile { Wait, Copy, EditBefore, Key };
        for (const Meanwhile meanwhile :
             {Meanwhile::Wait, Meanwhile::Copy, Meanwhile::EditBefore, Meanwhile::Key}) {
            editor.setCurrentCharFormat(QTextCharFormat()); // not the red of the last run
            editor.setPlainText(label);
            window.Button1Click();
            QCOMPARE(window.Label2->text(), QStringLiteral("系统共查出违禁词汇 40000 个"));
            QVERIFY(editor.colouringPending());
            // The last hit, selected and shown, is red already.
            const QString now = redMarks(doc);
            QCOMPARE(now.right(lineRed.size()), lineRed);
            QVERIFY(now.left(lineRed.size()) != lineRed);
            QString expected = red;
            switch (meanwhile) {
            case Meanwhile::Wait:
                break;
            case Meanwhile::Copy: {
                QTextCursor first(&doc);
                first.setPosition(line.size(), QTextCursor::KeepAnchor);
                editor.setTextCursor(first);
                editor.copy();
                QVERIFY(!editor.colouringPending());
                const QString html = QGuiApplication::clipboard()->mimeData()->html();
                QVERIFY2(html.contains(QStringLiteral("#ff0000")), qPrintable(html));
                break;
            }
            case Meanwhile::EditBefore: {
                QTextCursor start(&doc);
                start.insertText(QStringLiteral("新增"));
                expected = QStringLiteral("  ") + red;
                break;
            }
            case Meanwhile::Key: {
                QTextCursor end(&doc);
                end.movePosition(QTextCursor::End);
                editor.setTextCursor(end);
                editor.setFocus();
                QTest::keyClick(&editor, Qt::Key_X);
                QVERIFY(!editor.colouringPending());
                QCOMPARE(doc.availableUndoSteps(), 1);
                expected += u' ';
                break;
            }
            }
            QTRY_VERIFY_WITH_TIMEOUT(!editor.colouringPending(), 20000);
            QCOMPARE(redMarks(doc), expected);
            QCOMPARE(doc.availableRedoSteps(), 0);
        }
    }

    // An error of the check itself (a list beyond the matcher's limits, here a
    // lowered one) reaches the reviewer's error box with its Chinese message.
    void checkErrorShowsInTheErrorBox() {
        RecordingDialogs recorder;
        DialogsScope scope(&recorder);
        check::Matcher::Limits limits;
        limits.entries = 1;
        ui::runGuarded(nullptr, [&] { check::Matcher({u"美白", u"\U0001F600最佳"}, limits); });
        QCOMPARE(recorder.boxes.size(), std::size_t(1));
        QVERIFY(recorder.boxes[0].error);
        QCOMPARE(recorder.boxes[0].text,
                 QStringLiteral("违禁词表过大，无法查询：共 2 个词、5 个字符（最长的词 3 "
                                "个字符），超出本系统一次能查的范围。"));
    }

    // Text that needs no glyph shaping is laid out without it; it must look
    // exactly as it does with shaping.
    void textLaidOutWithoutShapingLooksTheSame_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("label") << QStringLiteral(
            "本品含有烟酰胺、透明质酸钠，适用于干性肌肤。Niacinamide 5% + Hyaluronic Acid, "
            "30ml/瓶（净含量：30 mL）。\n“美白”“祛斑”“最佳”等用语禁止使用！No. 1 best; "
            "100%天然；ＡＢＣ１２３\n保质期：3年 生产日期：2026-01-05 ℃ ① ™ ® © × ÷ ± … —— "
            "《化妆品》");
        QTest::newRow("ligatures and kerning pairs")
            << QStringLiteral("office official affinity fluffy AVATAR WAVE Tokyo, Yoga; LTV To Ty");
        QTest::newRow("precomposed letters")
            << QStringLiteral("café naïve Œuvre straße Ærø Ελληνικά Кириллица Tiếng Việt ệ ử ẫ");
        QTest::newRow("kana, Hangul, widths")
            << QStringLiteral("ひらがな カタカナ 가나다라 ｱｲｳｴｵﾞﾟ 〔〕【】〖〗「」『』﹏");
        QTest::newRow("spaces and symbols")
            << QStringLiteral("tab\there soft\u00ADhyphen a\u202Fb → ∑ ≤ ■ ★ ☆ ✓ ❶ ½ € ¥ £ ‰ ′″");
    }
    void textLaidOutWithoutShapingLooksTheSame() {
        QFETCH(QString, text);
        Form plain(storeFor(dbPath()));
        Form shaped(storeFor(dbPath()));
        shaped.richedit->setPlainText(QStringLiteral("e\u0301")); // turns shaping on
        QVERIFY(shaped.richedit->shaping());
        plain.richedit->setPlainText(text);
        shaped.richedit->setPlainText(text);
        QVERIFY(!plain.richedit->shaping());
        QVERIFY(shaped.richedit->shaping());
        for (ui::RichEdit* e : {plain.richedit, shaped.richedit})
            e->setCursorWidth(0); // only the focused one would show its caret
        plain.show();
        shaped.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        QVERIFY(QTest::qWaitForWindowExposed(&shaped));
        const QImage a = plain.richedit->viewport()->grab().toImage();
        const QImage b = shaped.richedit->viewport()->grab().toImage();
        QCOMPARE(a.size(), b.size());
        QVERIFY(a == b);
    }

    // Shaping comes on with the first text that needs it and goes off at a check
    // that finds none left; the font is otherwise the designed one.
    void shapingFollowsTheText() {
        writeWordDatabase(dbPath(), {{1, "美白"}});
        Form window(storeFor(dbPath()));
        RecordingDialogs recorder;
        DialogsScope scope(&recorder);
        ui::RichEdit& editor = *window.richedit;
        auto strategyMatches = [&] {
            return bool(editor.font().styleStrategy() & QFont::PreferNoShaping) != editor.shaping();
        };
        QVERIFY(!editor.shaping());
        QVERIFY(strategyMatches());

        editor.setPlainText(QStringLiteral("美白霜"));
        QVERIFY(!editor.shaping());
        QTextCursor cursor(editor.document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral(" مرحبا"));
        QVERIFY(editor.shaping());
        QVERIFY(strategyMatches());
        QCOMPARE(editor.font().family(), QStringLiteral("宋体"));
        QCOMPARE(editor.font().pointSize(), 10);

        window.Button1Click(); // the Arabic is still there
        QVERIFY(editor.shaping());
        QCOMPARE(window.Label2->text(), QStringLiteral("系统共查出违禁词汇 1 个"));

        cursor.movePosition(QTextCursor::End);
        cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, 6);
        cursor.removeSelectedText();
        QVERIFY(editor.shaping()); // until the next check
        window.Button1Click();
        QVERIFY(!editor.shaping());
        QVERIFY(strategyMatches());
        QCOMPARE(redMarks(*editor.document()), QString("^^ "));

        editor.document()->undo(); // nothing: undo does not go back past a check
        QCOMPARE(editor.toPlainText(), QStringLiteral("美白霜"));
        QCOMPARE(redMarks(*editor.document()), QString("^^ "));
        QVERIFY(!editor.shaping());

        // A font set from outside keeps the mode.
        editor.setFont(QFont(QStringLiteral("宋体"), 12));
        QVERIFY(strategyMatches());
        QCOMPARE(editor.font().pointSize(), 12);
    }

    // With hits the editor ends focused with the last hit selected; without hits
    // neither focus nor selection changes.
    void focusAndSelection() {
        writeWordDatabase(dbPath(), {{1, "最"}});
        Form window(storeFor(dbPath()));
        RecordingDialogs recorder;
        DialogsScope scope(&recorder);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        window.richedit->setPlainText("没有违禁词");
        window.richedit->setSelectionStart(1);
        window.richedit->setSelectionLength(2);
        window.Button1->setFocus();
        window.Button1Click();
        QCOMPARE(QApplication::focusWidget(), window.Button1);
        QCOMPARE(window.richedit->selectionRange(), std::make_pair(1, 3));

        window.richedit->setPlainText("最好，最佳");
        window.Button1->setFocus();
        window.Button1Click();
        QCOMPARE(QApplication::focusWidget(), window.richedit);
        QCOMPARE(window.richedit->textCursor().selectionStart(), 3);
        QCOMPARE(window.richedit->textCursor().selectionEnd(), 4);
    }

    void unreadableDatabaseShowsOnlyTheErrorBox_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected"); // a part of the message
        QTest::newRow("missing file") << "missing"
                                      << "check.mdb";
        QTest::newRow("wrong password") << "password"
                                        << "密码";
        QTest::newRow("not a database") << "text"
                                        << "check.mdb";
        QTest::newRow("no word table") << "table"
                                       << "wjck";
    }

    void unreadableDatabaseShowsOnlyTheErrorBox() {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QTemporaryDir local;
        const std::string path = local.filePath("check.mdb").toStdString();
        std::string password = testPassword;
        if (kind == "password") {
            writeWordDatabase(path, {{1, "最"}});
            password = "x9999";
        } else if (kind == "text") {
            QFile f(QString::fromStdString(path));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("bh,mc\n1,最\n");
        } else if (kind == "table") {
            jet::writeDatabase(path,
                               {{"other", {{"bh", jet::ColumnType::Long, 0}}, {{jet::Value(1)}}}},
                               testPassword);
        }

        Form window(storeFor(path, password));
        RecordingDialogs recorder;
        DialogsScope scope(&recorder);
        window.Label2->setText("上次的结果");
        window.richedit->setHtml("<p>最<b>好</b></p>");
        const QString htmlBefore = window.richedit->toHtml();

        window.Button1Click();

        QCOMPARE(recorder.boxes.size(), std::size_t(1));
        QVERIFY(recorder.boxes[0].error);
        qInfo() << "error box:" << recorder.boxes[0].text;
        QCOMPARE(recorder.boxes[0].title, ui::applicationTitle());
        QVERIFY2(recorder.boxes[0].text.contains(expected), qPrintable(recorder.boxes[0].text));
        QVERIFY2(!recorder.boxes[0].text.contains(QString::fromStdString(password)),
                 "the message must not hold the password");
        QCOMPARE(window.Label2->text(), QStringLiteral("上次的结果"));
        QCOMPARE(window.richedit->toHtml(), htmlBefore);
    }
};

QTEST_MAIN(TestCheckRun)
#include "tst_checkrun.moc"
