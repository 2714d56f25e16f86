// The review record from the window: Ctrl+S and Ctrl+P refuse without a check
// or after the text changed, save the last check's record as PDF or HTML,
// print it, and show a failed save as an error box.

#include "fixture.h"
#include "tests/support/files.h"
#include "ui/record_actions.h"
#include "ui/zfcz.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPrinter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

using namespace quillora;
using namespace quillora::ui::testing;

namespace {

// Answers the save and print dialogs as a test says.
class ScriptedPrompts final : public ui::RecordPrompts {
public:
    QString fileName;      // the file "chosen" for saving
    QString printFileName; // the PDF file the "printer" writes
    int saveAsked = 0;
    int printAsked = 0;
    QStringList proposed;        // what each save question proposed
    QStringList conclusionAsked; // the conclusion each save question began with
    ui::ReviewHead answer;       // the reviewer's answers
    QString saveFileName(QWidget*) override {
        ++saveAsked;
        proposed << proposedPath;
        conclusionAsked << head.conclusion;
        if (!fileName.isEmpty())
            head = answer;
        return fileName;
    }
    bool choosePrinter(QWidget*, QPrinter& printer) override {
        ++printAsked;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printFileName);
        return true;
    }
};

QString squeezed(QString text) {
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}

QString pdfText(const QString& path) {
    const auto r = testsupport::run({PDFTOTEXT, "-raw", "-enc", "UTF-8", path.toStdString(), "-"});
    return r.exitCode == 0 ? squeezed(QString::fromStdString(r.out)) : QString();
}

QString htmlText(const QString& path) {
    QTextDocument doc;
    doc.setHtml(QString::fromStdString(testsupport::readFile(path.toStdString())));
    return squeezed(doc.toPlainText());
}

} // namespace

class TestRecord : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString database;

    // A window over a database of two words, with recorded boxes and prompts.
    struct Window {
        RecordingDialogs recorder;
        DialogsScope scope{&recorder};
        ScriptedPrompts prompts;
        ui::RecordPrompts* previous = ui::setRecordPrompts(&prompts);
        Form form;
        explicit Window(const QString& path) : form(storeFor(path.toStdString())) { form.show(); }
        ~Window() { ui::setRecordPrompts(previous); }
        // Keys as the reviewer presses them, wherever the focus is.
        void keys(QKeySequence k) {
            QVERIFY(QTest::qWaitForWindowActive(&form));
            QTest::keySequence(QApplication::focusWidget(), k);
        }
    };

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        database = dir.filePath("words.mdb");
        writeWordDatabase(database.toStdString(), {{3, "最佳"}, {9, "治疗"}});
    }

    void refusesWithoutACurrentCheck_data() {
        QTest::addColumn<bool>("check");
        QTest::addColumn<QString>("typed"); // typed after the check
        QTest::addColumn<QString>("message");
        const QString none = "还没有查询过。请先点击“点击查询”，再保存或打印审查记录。";
        const QString changed = "标签文字在上次查询之后改动过。请先点击“点击查询”重新查询，"
                                "再保存或打印审查记录。";
        QTest::newRow("no check yet") << false << "" << none;
        QTest::newRow("typed after the check") << true << "x" << changed;
        QTest::newRow("a line break after the check") << true << "\n" << changed;
    }
    void refusesWithoutACurrentCheck() {
        QFETCH(bool, check);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        Window w(database);
        w.prompts.fileName = dir.filePath("never.pdf");
        w.form.richedit->setPlainText("本品最佳");
        if (check)
            w.form.Button1Click();
        if (!typed.isEmpty()) {
            w.form.richedit->moveCursor(QTextCursor::End);
            if (typed == "\n")
                QTest::keyClick(w.form.richedit, Qt::Key_Return);
            else
                QTest::keyClicks(w.form.richedit, typed);
        }
        w.recorder.boxes.clear();
        w.keys(QKeySequence::Save);
        w.keys(QKeySequence::Print);
        QCOMPARE(w.recorder.boxes.size(), std::size_t(2));
        for (const auto& box : w.recorder.boxes) {
            QVERIFY(!box.error);
            QCOMPARE(box.text, message);
        }
        QCOMPARE(w.prompts.saveAsked, 0);
        QCOMPARE(w.prompts.printAsked, 0);
        QVERIFY(!QFile::exists(w.prompts.fileName));
    }

    // Ctrl+S saves the last check's record in the format of the chosen name;
    // a later check replaces it, red included.
    void savesTheLastCheck_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("PDF") << "record.pdf";
        QTest::newRow("HTML") << "record.html";
    }
    void savesTheLastCheck() {
        QFETCH(QString, name);
        Window w(database);
        w.form.richedit->setPlainText("本品最佳\n可治疗");
        w.form.Button1Click();
        w.form.richedit->setPlainText("本品最佳，温和");
        w.form.Button1Click();
        w.prompts.fileName = dir.filePath(name);
        w.recorder.boxes.clear();
        w.keys(QKeySequence::Save);
        QCOMPARE(w.prompts.saveAsked, 1);
        QVERIFY(w.recorder.boxes.empty());
        const QString text =
            name.endsWith(".pdf") ? pdfText(w.prompts.fileName) : htmlText(w.prompts.fileName);
        for (const QString part : {"标签用语审查记录", "标签：粘贴文本", "词库文件：words.mdb",
                                   "词库词数：2个", "标签文字本品最佳，温和查出的违禁词",
                                   "1:3最佳3合计系统共查出违禁词汇1个", "类别未分类：1个"})
            QVERIFY2(text.contains(part), qPrintable(part + " not in " + text));
        QVERIFY(!text.contains("治疗"));
    }

    // The variants of the check the window shows are in its record, apart from
    // the hits and their count.
    void savesTheVariantsOfTheLastCheck() {
        Window w(database);
        w.form.setVariantSource([] { return check::VariantKinds::all(); });
        w.form.richedit->setPlainText("本品最佳\n可治\n疗");
        w.form.Button1Click();
        w.prompts.fileName = dir.filePath("variants.html");
        w.recorder.boxes.clear();
        w.keys(QKeySequence::Save);
        QCOMPARE(w.prompts.saveAsked, 1);
        const QString text = htmlText(w.prompts.fileName);
        for (const QString part :
             {"系统共查出违禁词汇1个另有疑似变体1处", "疑似变体", "2:2治[换行]疗治疗9空白"})
            QVERIFY2(text.contains(part), qPrintable(part + " not in " + text));
    }

    void printsTheLastCheck() {
        Window w(database);
        w.form.setLabelSource("标签.png", true);
        w.form.richedit->setPlainText("可治疗");
        w.form.Button1Click();
        w.prompts.printFileName = dir.filePath("printed.pdf");
        w.recorder.boxes.clear();
        w.keys(QKeySequence::Print);
        QCOMPARE(w.prompts.printAsked, 1);
        QVERIFY(w.recorder.boxes.empty());
        const QString text = pdfText(w.prompts.printFileName);
        for (const QString part :
             {"标签用语审查记录", "标签：标签.png注意：这份标签的文字是从图片中识别出来的",
              "1:2治疗9", "系统共查出违禁词汇1个"})
            QVERIFY2(text.contains(part), qPrintable(part + " not in " + text));
    }

    // The save question proposes a name from the label's source and the day
    // of the check, in the folder of the last record saved; the reviewer and
    // the conclusion go into the record's head; the status bar confirms the
    // save with the file's name.
    void savingProposesAndConfirms() {
        Window w(database);
        QSignalSpy saved(&w.form, &ui::TForm1::recordSaved);
        w.form.richedit->setPlainText("本品最佳");
        w.form.Button1Click();
        const QString today = QDate::currentDate().toString("yyyy-MM-dd");
        QTemporaryDir folder;
        w.prompts.fileName = folder.filePath("first.html");
        w.prompts.answer = {"李四", "修改后通过"};
        w.keys(QKeySequence::Save);
        // (The folder: that of the last record this run saved.)
        QCOMPARE(QFileInfo(w.prompts.proposed.value(0)).fileName(),
                 "审查记录-粘贴文本-" + today + ".pdf");
        QCOMPARE(w.form.statusBar()->currentMessage(), QString("审查记录已保存为“first.html”。"));
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved[0][0].toString(), w.prompts.fileName);
        const QString text = htmlText(w.prompts.fileName);
        QVERIFY2(text.contains("审查人：李四结论：修改后通过词库文件"), qPrintable(text));

        // The next record: in that folder, named after its source; the
        // reviewer stays, the conclusion is asked afresh.
        w.form.setLabelSource("标签:甲/乙.png", false);
        w.form.Button1Click();
        w.prompts.fileName = folder.filePath("second.html");
        w.prompts.answer = {"李四", ""};
        w.keys(QKeySequence::Save);
        QCOMPARE(w.prompts.proposed.value(1), folder.filePath("审查记录-乙-" + today + ".pdf"));
        QCOMPARE(w.prompts.conclusionAsked, QStringList({"", ""}));
        QCOMPARE(w.prompts.head.reviewer, QString("李四"));
        const QString second = htmlText(w.prompts.fileName);
        QVERIFY2(second.contains("审查人：李四词库文件"), qPrintable(second));
        QVERIFY(!second.contains("结论"));
        QCOMPARE(saved.size(), 2);

        // Cancelled: nothing saved, nothing confirmed.
        w.form.statusBar()->clearMessage();
        w.prompts.fileName.clear();
        w.keys(QKeySequence::Save);
        QCOMPARE(saved.size(), 2);
        QVERIFY(w.form.statusBar()->currentMessage().isEmpty());
    }

    // The program's own save dialog: it starts at the proposed folder and
    // name and asks for the reviewer and the conclusion below them.
    void theSaveDialogAsksForTheHead() {
        ui::RecordPrompts prompts;
        QTemporaryDir folder;
        prompts.proposedPath = folder.filePath("审查记录-粘贴文本-2026-12-18.pdf");
        prompts.head = {"张三", ""};
        QString shownFolder, shownReviewer;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            shownFolder = dialog->directory().absolutePath();
            auto* reviewer = dialog->findChild<QLineEdit*>("reviewerEdit");
            auto* conclusion = dialog->findChild<QComboBox*>("conclusionBox");
            QVERIFY(reviewer && conclusion && reviewer->isVisible());
            shownReviewer = reviewer->text();
            reviewer->setText(" 王五 ");
            conclusion->setCurrentIndex(conclusion->findText("不通过"));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        const QString path = prompts.saveFileName(nullptr);
        QCOMPARE(shownFolder, QFileInfo(folder.path()).absoluteFilePath());
        QCOMPARE(shownReviewer, QString("张三"));
        QCOMPARE(path, prompts.proposedPath);
        QCOMPARE(prompts.head.reviewer, QString("王五"));
        QCOMPARE(prompts.head.conclusion, QString("不通过"));
    }

    void failedSaveIsAnErrorBox() {
        Window w(database);
        w.form.richedit->setPlainText("最佳");
        w.form.Button1Click();
        const QString blocker = dir.filePath("a-file");
        testsupport::writeFile(blocker.toStdString(), "x");
        w.prompts.fileName = blocker + "/record.pdf";
        w.recorder.boxes.clear();
        w.keys(QKeySequence::Save);
        QCOMPARE(w.recorder.boxes.size(), std::size_t(1));
        QVERIFY(w.recorder.boxes[0].error);
        QVERIFY2(
            w.recorder.boxes[0].text.startsWith("无法保存审查记录“" + w.prompts.fileName + "”：") &&
                w.recorder.boxes[0].text.contains("路径中有一部分不是文件夹"),
            qPrintable(w.recorder.boxes[0].text));
    }
};

QTEST_MAIN(TestRecord)
#include "tst_record.moc"
