// The editor's context menu: opened by a right-button press at the mouse cursor,
// its items acting on the clipboard, access letters on East-Asian systems.

#include "fixture.h"
#include "ui/zfcz.h"

#include <QClipboard>
#include <QtTest>

using namespace quillora;
using namespace quillora::ui::testing;

namespace {

// Presses a mouse button over the editor and reports the popup that opened (and
// where), closing it again.
struct PopupWatch {
    // Stays null when no popup was open at a tick of the timer; the tests only compare the pointer
    // with the form's menu and do not use it as a widget.
    QWidget* seen = nullptr;
    QPoint at;
};

// The popup is caught by polling, not by looking after the press: if the press handler runs the
// menu in an event loop of its own, it returns only once the menu is closed, and the timer still
// fires in there.
PopupWatch pressAndWatch(Form& window, Qt::MouseButton button, QPoint where) {
    PopupWatch watch;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            watch.seen = popup;
            // Read before close(), while the popup still stands where it opened.
            watch.at = popup->pos();
            popup->close();
        }
    });
    // Started before the press, so that a menu that blocks the press is closed too.
    closer.start();
    QTest::mousePress(window.richedit->viewport(), button, {}, where);
    QTest::mouseRelease(window.richedit->viewport(), button, {}, where);
    // Time for several 10 ms ticks, for a menu that opens without blocking. With no popup this is
    // how long the test waits before it reports none.
    QTest::qWait(50);
    return watch;
}

} // namespace

class TestMenu : public QObject {
    Q_OBJECT
    static list::WordStore anyStore() { return storeFor("/nonexistent/check.mdb"); }

private slots:
    // Runs after each data row, also when a failed QCOMPARE has left the test early, so the
    // process-wide locale set by menuCaptionsByLanguage does not reach the next test.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void opensOnRightPressOnly_data() {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("opens");
        QTest::newRow("right") << Qt::RightButton << true;
        QTest::newRow("left") << Qt::LeftButton << false;
        QTest::newRow("middle") << Qt::MiddleButton << false;
    }

    void opensOnRightPressOnly() {
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, opens);
        Form window(anyStore());
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.richedit->setPlainText("化妆品标签");
        // The press lands outside the selection.
        window.richedit->setSelectionStart(0);
        window.richedit->setSelectionLength(1);
        const QPoint where(200, 150);
        // The simulated press carries its own position; the real cursor is moved to the same point
        // because the menu's position is compared with QCursor::pos() below.
        QCursor::setPos(window.richedit->viewport()->mapToGlobal(where));

        const PopupWatch watch = pressAndWatch(window, button, where);
        QCOMPARE(watch.seen == window.PopupMenu1, opens);
        if (opens)
            QCOMPARE(watch.at, QCursor::pos());
    }

    void itemsUseTheClipboard() {
        Form window(anyStore());
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        ui::RichEdit* e = window.richedit;
        e->setPlainText("美白 祛斑");

        // Copy: [0,2) is "美白", and the text must stay as it was.
        e->setSelectionStart(0);
        e->setSelectionLength(2);
        window.N1->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("美白"));
        QCOMPARE(e->toPlainText(), QStringLiteral("美白 祛斑"));

        // Cut: [3,5) is "祛斑"; the space at 2 is not selected and stays behind.
        e->setSelectionStart(3);
        e->setSelectionLength(2);
        window.N3->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("祛斑"));
        QCOMPARE(e->toPlainText(), QStringLiteral("美白 "));

        // Paste at the start. It inserts what the cut left on the clipboard, so this step depends
        // on the one before.
        e->setSelectionStart(0);
        window.N2->trigger();
        QCOMPARE(e->toPlainText(), QStringLiteral("祛斑美白 "));
    }

    // The editor's own keys for the clipboard keep working.
    void keyboardShortcutsStillWork() {
        Form window(anyStore());
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        ui::RichEdit* e = window.richedit;
        e->setPlainText("防脱");
        e->selectAll();
        QTest::keyClick(e, Qt::Key_C, Qt::ControlModifier);
        // Checked before the cut, which would put the same text on the clipboard and hide a copy
        // that did nothing.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("防脱"));
        QTest::keyClick(e, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(e->toPlainText(), QString());
        QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(e->toPlainText(), QStringLiteral("防脱"));
    }

    void accessLetters_data() {
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("menu items") << QStringList{"复制", "粘贴", "剪切"}
                                    << QStringList{"复制(&X)", "粘贴(&Y)", "剪切(&Z)"};
        // Z is taken by the third caption, so the other two get X and Y; without the skip they
        // would get Y and Z.
        QTest::newRow("letters in use are skipped")
            << QStringList{"复制", "粘贴", "&Z 键"} << QStringList{"复制(&X)", "粘贴(&Y)", "&Z 键"};
        // In Qt captions "&&" shows a plain ampersand and marks no letter, so this caption still
        // gets one; a single caption gets Z.
        QTest::newRow("escaped ampersand is no letter")
            << QStringList{"A && B"} << QStringList{"A && B(&Z)"};
        QTest::newRow("nothing to mark") << QStringList{} << QStringList{};
    }

    void accessLetters() {
        QFETCH(QStringList, captions);
        QFETCH(QStringList, expected);
        QCOMPARE(ui::withAccessLetters(captions), expected);
    }

    // On a Chinese system the menu gains its letters the first time it opens and
    // keeps them; elsewhere the captions stay as designed.
    void menuCaptionsByLanguage_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("Chinese") << QLocale(QLocale::Chinese, QLocale::China)
                                 << QStringList{"复制(&X)", "粘贴(&Y)", "剪切(&Z)"};
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates)
                                 << QStringList{"复制", "粘贴", "剪切"};
    }

    void menuCaptionsByLanguage() {
        QFETCH(QLocale, locale);
        QFETCH(QStringList, expected);
        // Set before the form is built, so that both its construction and the first opening of the
        // menu see this locale.
        QLocale::setDefault(locale);
        Form window(anyStore());
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QPoint where(100, 100);
        QCursor::setPos(window.richedit->viewport()->mapToGlobal(where));
        // The second opening would show captions marked twice or reset.
        for (int open = 0; open < 2; ++open) {
            QCOMPARE(pressAndWatch(window, Qt::RightButton, where).seen, window.PopupMenu1);
            const QStringList captions{window.N1->text(), window.N2->text(), window.N3->text()};
            QCOMPARE(captions, expected);
        }
    }
};

QTEST_MAIN(TestMenu)
#include "tst_menu.moc"
