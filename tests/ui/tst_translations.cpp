// Qt's own texts (the buttons of the message boxes, standard dialogs) follow
// the system's language: "确定" on a Chinese system, Qt's English elsewhere.

#include "ui/translations.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

class TestTranslations : public QObject {
    Q_OBJECT

    // Removes what a test installed, so that each starts from Qt's English.
    static void removeInstalled() {
        for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }
    static QString okButtonText() {
        QMessageBox box(QMessageBox::NoIcon, "t", "x", QMessageBox::Ok);
        return box.button(QMessageBox::Ok)->text();
    }

private slots:
    void cleanup() { removeInstalled(); }

    void buttonsFollowTheLocale_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("ok");
        QTest::newRow("simplified Chinese") << "zh_CN" << true << "确定";
        QTest::newRow("English") << "en_US" << false << "OK";
        QTest::newRow("C") << "C" << false << "OK";
    }
    void buttonsFollowTheLocale() {
        QFETCH(QString, locale);
        QFETCH(bool, installed);
        QFETCH(QString, ok);
        QCOMPARE(quillora::ui::installQtTranslations(*qApp, QLocale(locale)), installed);
        QCOMPARE(okButtonText().remove('&'), ok);
    }
};

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
