// The main window as designed: positions, captions, fonts, focus, resizing; and
// the editor's own behaviour.

#include "fixture.h"
#include "ui/fonts.h"
#include "ui/zfcz.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextTable>
#include <QtTest>

using namespace quillora;
using namespace quillora::ui::testing;

// Builds the real main window and compares what it shows with fixed numbers and strings. Tests of
// the window construct their own Form over a word store, so no edit, size or focus carries over
// from one to the next. Where geometry or focus matters, the window is shown and waited for before
// anything is read. The two data-driven tests run once for each row that their _data twin adds,
// while the document text test works on a bare editor without a window.
class TestWindow : public QObject {
    Q_OBJECT
    static list::WordStore anyStore() { return storeFor("/nonexistent/check.mdb"); }

private slots:
    // Qt Test runs this once before the first test, so the substitutes are installed before a Form
    // asks for its fonts.
    void initTestCase() { ui::installFontSubstitutes(); }

    void controlsSitWhereDesigned_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QString>("text");
        QTest::newRow("Label1") << "Label1" << QRect(208, 16, 305, 24) << "Quillora";
        QTest::newRow("Label3") << "Label3" << QRect(264, 48, 193, 18) << "";
        QTest::newRow("richedit") << "richedit" << QRect(24, 80, 641, 377) << "";
        QTest::newRow("Label2") << "Label2" << QRect(216, 472, 265, 17) << "";
        QTest::newRow("Button1") << "Button1" << QRect(312, 496, 75, 25) << "点击查询";
    }

    void controlsSitWhereDesigned() {
        QFETCH(QString, name);
        QFETCH(QRect, rect);
        QFETCH(QString, text);
        Form window(anyStore());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* w = window.findChild<QWidget*>(name);
        QVERIFY(w);
        const QWidget* canvas = window.findChild<QWidget*>("canvas");
        // mapTo gives the position in canvas coordinates whatever parents lie between. As the
        // canvas is also checked to start at the window's origin, the rows hold window coordinates
        // too.
        QCOMPARE(QRect(w->mapTo(canvas, QPoint(0, 0)), w->size()), rect);
        // The canvas starts at the window's client origin.
        QCOMPARE(canvas->mapTo(&window, QPoint(0, 0)), QPoint(0, 0));
        // An empty text in a row means the caption is not compared, not that it must be empty:
        // Label3's row has none, yet windowAsDesigned requires Label3 to show something.
        if (!text.isEmpty()) {
            const QString actual = w->property("text").toString();
            QCOMPARE(actual, text);
        }
    }

    void windowAsDesigned() {
        Form window(anyStore());
        window.show();
        // Active, not merely exposed: QApplication::focusWidget() is null until a window of the
        // application has the focus.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Quillora2018版"));
        QCOMPARE(window.size(), QSize(681, 550));
        QCOMPARE(window.pos(), QPoint(332, 126));
        QCOMPARE(window.Label2->text(), QString());
        QVERIFY(!window.Label3->text().isEmpty());
        QVERIFY(window.richedit->toPlainText().isEmpty());
        QCOMPARE(QApplication::focusWidget(), window.richedit);

        // The status bar: bottom edge, full width, a size grip and one panel of
        // text; the second field for a check's notes is hidden until a check
        // has something to say there.
        QStatusBar* bar = window.StatusBar1;
        // QRect::bottom() is top + height - 1, so a bar flush with a window 550 high ends at 549.
        QCOMPARE(bar->geometry().bottom(), window.height() - 1);
        QCOMPARE(bar->width(), window.width());
        QVERIFY(bar->isSizeGripEnabled());
        QList<QLabel*> panels;
        for (QLabel* label : bar->findChildren<QLabel*>())
            if (label->isVisible())
                panels << label;
        QCOMPARE(panels.size(), 1);
        QCOMPARE(panels[0]->objectName(), QString("StatusPanel1"));
        QVERIFY(!panels[0]->text().isEmpty());
        QVERIFY(bar->findChild<QLabel*>("StatusPanel2")->text().isEmpty());

        const QStringList captions{window.N1->text(), window.N2->text(), window.N3->text()};
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        QCOMPARE(captions, (QStringList{"复制", "粘贴", "剪切"}));
        // Compares the actions themselves in menu order, so an added separator would fail here as
        // well.
        QCOMPARE(window.PopupMenu1->actions(), (QList<QAction*>{window.N1, window.N2, window.N3}));
    }

    void fontsAsDesigned_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("bold");
        QTest::newRow("window") << "TForm1"
                                << "MS Sans Serif" << 8 << false;
        QTest::newRow("Label1") << "Label1"
                                << "幼圆" << 16 << true;
        QTest::newRow("Label3") << "Label3"
                                << "MS Sans Serif" << 10 << false;
        QTest::newRow("richedit") << "richedit"
                                  << "宋体" << 10 << false;
        QTest::newRow("Label2") << "Label2"
                                << "宋体" << 10 << false;
        QTest::newRow("Button1") << "Button1"
                                 << "MS Sans Serif" << 8 << false;
    }

    void fontsAsDesigned() {
        QFETCH(QString, name);
        QFETCH(QString, family);
        QFETCH(int, points);
        QFETCH(bool, bold);
        Form window(anyStore());
        // findChild looks only among descendants, so the window's own row has to be mapped by
        // hand.
        QWidget* w = name == "TForm1" ? &window : window.findChild<QWidget*>(name);
        QVERIFY(w);
        // family() returns the name that was asked for, not the font found for it, so this holds
        // even where the font is missing. The glyph check below is what tests the resolved font.
        QCOMPARE(w->font().family(), family);
        QCOMPARE(w->font().pointSize(), points);
        QCOMPARE(w->font().bold(), bold);
        // The substitutes resolve to an installed font that holds Chinese.
        QVERIFY(QFontMetrics(w->font()).inFont(QChar(u'查')));
    }

    // Tab moves between the editor and the button, editor first; the editor
    // takes no tab of its own.
    void tabOrder() {
        Form window(anyStore());
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(QApplication::focusWidget(), window.richedit);
        QTest::keyClick(window.richedit, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window.Button1);
        QTest::keyClick(window.Button1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window.richedit);
        QVERIFY(window.richedit->toPlainText().isEmpty());
    }

    // Growing moves only the status bar; shrinking below the controls brings scroll bars.
    void resizing() {
        Form window(anyStore());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* area = window.findChild<QScrollArea*>("scrollArea");
        // geometry() is relative to the editor's parent, while the button is measured against the
        // window, so a shift of the containers between them shows up too.
        const QRect editorBefore = window.richedit->geometry();
        const QPoint buttonBefore = window.Button1->mapTo(&window, QPoint(0, 0));

        window.resize(900, 700);
        // Retried because the layout may follow the resize only once events have been handled.
        QTRY_COMPARE(window.StatusBar1->width(), 900);
        QCOMPARE(window.StatusBar1->geometry().bottom(), 699);
        QCOMPARE(window.richedit->geometry(), editorBefore);
        QCOMPARE(window.Button1->mapTo(&window, QPoint(0, 0)), buttonBefore);
        QVERIFY(!area->horizontalScrollBar()->isVisible());
        QVERIFY(!area->verticalScrollBar()->isVisible());

        // The designed size is the tight case: everything must still fit without scroll bars.
        window.resize(681, 550);
        QTRY_COMPARE(window.StatusBar1->width(), 681);
        QVERIFY(!area->horizontalScrollBar()->isVisible());
        QVERIFY(!area->verticalScrollBar()->isVisible());

        // Too small both ways: the editor reaches x = 24 + 641 = 665 and the button y = 496 + 25 =
        // 521.
        window.resize(600, 450);
        QTRY_VERIFY(area->horizontalScrollBar()->isVisible());
        QVERIFY(area->verticalScrollBar()->isVisible());
        QCOMPARE(window.richedit->geometry(), editorBefore);
    }

    void editorSettings() {
        Form window(anyStore());
        ui::RichEdit* e = window.richedit;
        QVERIFY(e->acceptRichText());
        QVERIFY(e->tabChangesFocus());
        QCOMPARE(e->lineWrapMode(), QTextEdit::WidgetWidth);
        QCOMPARE(e->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(e->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    }

    // Every position of the document's text is the cursor position of the same
    // character, whatever the document holds.
    void documentTextMatchesPositions() {
        ui::RichEdit e;
        // Holds what plain text extraction tends to alter or miscount: a no-break space, a soft
        // line break, and an emoji that takes two UTF-16 units and so two positions.
        e.setHtml("<p>第一行&nbsp;A<br/>软换行</p><p>😀<b>粗体</b></p>");
        QTextCursor c(e.document());
        c.movePosition(QTextCursor::End);
        c.insertTable(2, 2);
        // insertTable leaves the cursor in the first cell; without this move the last text would
        // land there instead of after the table.
        c.movePosition(QTextCursor::End);
        c.insertText("末尾\t");
        const std::u16string text = e.documentText();
        // characterCount() includes the separator that closes the last block, which the text
        // leaves out.
        QCOMPARE(static_cast<int>(text.size()), e.document()->characterCount() - 1);
        for (int i = 0; i < static_cast<int>(text.size()); ++i)
            QCOMPARE(e.document()->characterAt(i).unicode(), static_cast<char16_t>(text[i]));
    }

    // The selection hides while the editor lacks the focus and comes back with it.
    void selectionHiddenWithoutFocus() {
        Form window(anyStore());
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.richedit->setPlainText("化妆品标签");
        window.richedit->setSelectionStart(1);
        window.richedit->setSelectionLength(2);
        QVERIFY(window.richedit->textCursor().hasSelection());

        window.Button1->setFocus();
        // The cursor really loses its selection, so code that runs while the button has the focus
        // must ask selectionRange(), which still gives start 1 and end 3.
        QVERIFY(!window.richedit->textCursor().hasSelection());
        QCOMPARE(window.richedit->selectionRange(), std::make_pair(1, 3));

        window.richedit->setFocus();
        QCOMPARE(window.richedit->textCursor().selectedText(), QStringLiteral("妆品"));
    }
};

// Supplies main() with a QApplication, which widgets need, and runs the private slots in the order
// declared.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
