// Label artwork in the window: a PDF or image file dropped on the editor, a
// picture pasted, read by an extractor the test controls; the progress dialog,
// cancelling, errors, and the OCR review window.

#include "check/texts.h"
#include "fixture.h"
#include "tests/support/files.h"
#include "tests/support/red_marks.h"
#include "ui/artworkimport.h"
#include "ui/findingswindow.h"
#include "ui/fonts.h"
#include "ui/ocrreview.h"
#include "ui/zfcz.h"

#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using namespace quillora;
using namespace quillora::ui::testing;
using quillora::testing::redMarks;

namespace {

// An extractor that answers as the test says: a chosen extraction, an error, or
// it blocks (reporting progress) until it is cancelled. It records its calls.
class FakeExtractor final : public ui::Extractor {
public:
    extract::Extraction result;
    std::optional<extract::Error> error;
    bool block = false;
    extract::Progress progress{2, 3};

    mutable std::mutex mutex;
    mutable std::vector<std::string> files;
    mutable std::vector<std::string> images;
    mutable bool wantedImages = false;
    mutable std::atomic<bool> started{false};
    mutable std::atomic<bool> sawCancel{false};

    extract::Extraction extractFile(const std::string& path,
                                    const extract::ExtractOptions& options) const override {
        {
            const std::lock_guard lock(mutex);
            files.push_back(path);
        }
        return answer(options);
    }
    extract::Extraction extractImageBytes(std::string_view bytes,
                                          const extract::ExtractOptions& options) const override {
        {
            const std::lock_guard lock(mutex);
            images.emplace_back(bytes);
        }
        return answer(options);
    }
    int calls() const {
        const std::lock_guard lock(mutex);
        return static_cast<int>(files.size() + images.size());
    }

private:
    extract::Extraction answer(const extract::ExtractOptions& options) const {
        wantedImages = options.wantImages;
        started = true;
        if (options.progress)
            options.progress(progress);
        if (block) {
            while (!options.cancel || !options.cancel->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            sawCancel = true;
            throw extract::Error(extract::ErrorCode::Cancelled, "已取消读取");
        }
        if (error)
            throw *error;
        return result;
    }
};

extract::Page textPage(std::string text) {
    extract::Page p;
    p.source = extract::PageSource::TextLayer;
    p.text = std::move(text);
    return p;
}

// A recognised page: a white picture with one line box per entry of
// `uncertainPerLine`, each with that many uncertain characters.
extract::Page ocrPage(std::string text, std::vector<int> uncertainPerLine, float confidence) {
    extract::Page p;
    p.source = extract::PageSource::Ocr;
    p.text = std::move(text);
    p.meanConfidence = confidence;
    p.image.width = 400;
    p.image.height = 300;
    p.image.pixels.assign(400 * 300, 255);
    int y = 20;
    for (int n : uncertainPerLine) {
        extract::OcrLine line;
        line.box = {20, y, 300, 40};
        line.text = "识别行";
        line.confidence = confidence;
        for (int i = 0; i < n; ++i)
            line.uncertainSymbols.push_back({30 + 50 * i, y + 5, 30, 30});
        p.lines.push_back(line);
        y += 60;
    }
    return p;
}

extract::Extraction extraction(extract::FileKind kind, std::vector<extract::Page> pages) {
    extract::Extraction e;
    e.kind = kind;
    e.pages = std::move(pages);
    return e;
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

const list::Word best{u"最佳", "3", "", "", ""};

// Files in a fresh folder, named so that their names say nothing true.
struct Files {
    QTemporaryDir dir;
    QString pdf = write("proof.txt", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n");
    QString png = writeImage("shot.pdf");
    QString text = write("notes.pdf", "美白 祛斑\n");

    QString write(const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(f.fileName()));
        return f.fileName();
    }
    QString writeImage(const QString& name) {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        if (!image.save(dir.filePath(name), "PNG"))
            qFatal("cannot write the image");
        return dir.filePath(name);
    }
};

// Drags `data` over the editor and drops it at `at` (viewport coordinates), as a
// file manager or another program does; `data` is deleted afterwards.
void dropOn(ui::RichEdit* editor, QMimeData* data, QPoint at) {
    const std::unique_ptr<QMimeData> owned(data);
    QWidget* viewport = editor->viewport();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &move);
    QDropEvent dropped(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &dropped);
}

// The shown window with a fake extractor and recorded boxes.
struct Window {
    std::shared_ptr<FakeExtractor> fake = std::make_shared<FakeExtractor>();
    RecordingDialogs recorder;
    DialogsScope scope{&recorder};
    std::vector<list::Word> words{best};
    std::unique_ptr<Form> form =
        std::make_unique<Form>(ui::TForm1::WordSource([this] { return words; }), fake);

    explicit Window(const QString& text) {
        form->richedit->setPlainText(text);
        form->show();
    }
    ui::RichEdit* editor() const { return form->richedit; }
    ui::ArtworkImport& import() const { return form->artworkImport(); }

    // The point between the characters before and at `position`.
    QPoint pointAt(int position) const {
        QTextCursor c(editor()->document());
        c.setPosition(position);
        return editor()->cursorRect(c).center();
    }

    void drop(QMimeData* data, int position) const { dropOn(editor(), data, pointAt(position)); }

    bool waitUntilDone() const {
        return QTest::qWaitFor([this] { return !import().busy(); }, 10000);
    }
};

// The text of the record of the window's last check, saved through the
// window's save action as `path` (HTML).
QString savedRecordText(Form& form, const QString& path) {
    struct SaveTo final : ui::RecordPrompts {
        QString file;
        QString saveFileName(QWidget*) override { return file; }
    } prompts;
    prompts.file = path;
    ui::RecordPrompts* previous = ui::setRecordPrompts(&prompts);
    const auto restore = qScopeGuard([previous] { ui::setRecordPrompts(previous); });
    form.saveRecordOfLastCheck();
    QTextDocument doc;
    doc.setHtml(QString::fromStdString(testsupport::readFile(path.toStdString())));
    return doc.toPlainText();
}

QMimeData* urls(const QStringList& paths) {
    auto* data = new QMimeData;
    QList<QUrl> list;
    for (const QString& p : paths)
        list << (p.contains("://") ? QUrl(p) : QUrl::fromLocalFile(p));
    data->setUrls(list);
    return data;
}

QImage screenshot() {
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(QColor(250, 240, 200));
    image.setPixelColor(3, 5, Qt::black);
    return image;
}

} // namespace

class TestArtwork : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { ui::installFontSubstitutes(); }

    // A PDF or an image file, known by its content, dropped between the
    // characters: its text goes in there, in the normal colour beside a red
    // hit, as one undo step.
    void droppedArtworkGoesInAtTheDropPoint_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<int>("position");
        QTest::newRow("PDF right after a hit") << "pdf" << 2;
        QTest::newRow("image right before a hit") << "png" << 0;
        QTest::newRow("PDF at the end") << "pdf" << 4;
    }
    void droppedArtworkGoesInAtTheDropPoint() {
        QFETCH(QString, which);
        QFETCH(int, position);
        Files files;
        Window w("最佳效果");
        w.fake->result =
            extraction(extract::FileKind::Pdf, {textPage("美白祛斑\n温和"), textPage("第二页")});
        const QString inserted = qs(w.fake->result.text());
        w.form->Button1Click();
        QCOMPARE(redMarks(*w.editor()->document()), QString("^^  "));

        const QString path = which == "pdf" ? files.pdf : files.png;
        w.drop(urls({path}), position);
        QVERIFY(w.waitUntilDone());

        QCOMPARE(w.fake->files, std::vector<std::string>{path.toStdString()});
        QString expected = "最佳效果";
        expected.insert(position, inserted);
        QCOMPARE(w.editor()->toPlainText(), expected);
        QString marks(expected.size(), u' ');
        const int hitAt = position == 0 ? static_cast<int>(inserted.size()) : 0;
        marks[hitAt] = marks[hitAt + 1] = u'^';
        QCOMPARE(redMarks(*w.editor()->document()), marks);
        // The caret ends after the inserted text.
        QCOMPARE(w.editor()->textCursor().position(), position + inserted.size());
        QCOMPARE(w.recorder.boxes.size(), std::size_t(1)); // the check's box only
        QVERIFY(!w.import().review());

        w.editor()->undo();
        QCOMPARE(w.editor()->toPlainText(), QString("最佳效果"));
        QCOMPARE(redMarks(*w.editor()->document()), QString("^^  "));
        w.editor()->redo();
        QCOMPARE(w.editor()->toPlainText(), expected);
    }

    // A pasted picture (a screenshot) goes to the extractor as PNG bytes of the
    // same picture; its text replaces the selection, as one undo step.
    void pastedPictureIsRead() {
        Window w("最佳效果");
        w.fake->result = extraction(extract::FileKind::Image, {textPage("美白")});
        auto* data = new QMimeData;
        data->setImageData(screenshot());
        QApplication::clipboard()->setMimeData(data);
        QTextCursor c = w.editor()->textCursor();
        c.setPosition(1);
        c.setPosition(3, QTextCursor::KeepAnchor);
        w.editor()->setTextCursor(c);
        QTest::keyClick(w.editor(), Qt::Key_V, Qt::ControlModifier);
        QVERIFY(w.waitUntilDone());

        QCOMPARE(w.fake->images.size(), std::size_t(1));
        QVERIFY(w.fake->files.empty());
        const QByteArray bytes = QByteArray::fromStdString(w.fake->images.front());
        QVERIFY(bytes.startsWith("\x89PNG"));
        const QImage decoded = QImage::fromData(bytes, "PNG").convertToFormat(QImage::Format_RGB32);
        QCOMPARE(decoded, screenshot());
        QCOMPARE(w.editor()->toPlainText(), QString("最美白果"));
        w.editor()->undo();
        QCOMPARE(w.editor()->toPlainText(), QString("最佳效果"));
    }

    // Text, rich text, other files, several files and copies that bring text
    // with a picture of it go into the editor as they did before: the same as
    // in an editor that knows nothing of artwork; the extractor is not asked.
    void otherDataAsBefore_data() {
        QTest::addColumn<QString>("how"); // "drop" or "paste"
        QTest::addColumn<QString>("kind");
        QTest::newRow("dropped text") << "drop"
                                      << "text";
        QTest::newRow("dropped rich text") << "drop"
                                           << "html";
        QTest::newRow("dropped text file named .pdf") << "drop"
                                                      << "text file";
        QTest::newRow("dropped PDF and image together") << "drop"
                                                        << "two files";
        QTest::newRow("dropped web address") << "drop"
                                             << "remote";
        QTest::newRow("dropped folder") << "drop"
                                        << "folder";
        QTest::newRow("dropped named pipe") << "drop"
                                            << "named pipe";
        QTest::newRow("pasted text with its picture") << "paste"
                                                      << "text and picture";
        QTest::newRow("pasted rich text") << "paste"
                                          << "html";
    }
    void otherDataAsBefore() {
        QFETCH(QString, how);
        QFETCH(QString, kind);
        Files files;
        const auto make = [&]() -> QMimeData* {
            if (kind == "text file")
                return urls({files.text});
            if (kind == "two files")
                return urls({files.pdf, files.png});
            if (kind == "remote")
                return urls({"https://example.com/proof.pdf"});
            if (kind == "folder")
                return urls({files.dir.path()});
            if (kind == "named pipe") {
                // Opened to look at it, it would block the window until a
                // writer came.
                const QString fifo = files.dir.filePath("proof.pdf");
                if (!QFile::exists(fifo) &&
                    ::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0)
                    qFatal("cannot make a named pipe");
                return urls({fifo});
            }
            auto* data = new QMimeData;
            if (kind == "text")
                data->setText("纯文字");
            else if (kind == "html")
                data->setHtml("<b style=\"color:#ff0000\">粗体</b>红字");
            else {
                data->setText("表格文字");
                data->setImageData(screenshot());
            }
            return data;
        };
        Window w("最佳效果");
        // The same window with nothing to hand artwork to.
        Window plain("最佳效果");
        plain.editor()->setArtworkHandler({});
        for (const Window* x : {&w, &plain}) {
            if (how == "drop") {
                x->drop(make(), 2);
                continue;
            }
            QApplication::clipboard()->setMimeData(make());
            x->editor()->setSelectionStart(2);
            x->editor()->paste();
        }
        QVERIFY(!w.import().busy());
        QCOMPARE(w.fake->calls(), 0);
        QVERIFY(w.editor()->toPlainText() != QString("最佳效果"));
        QCOMPARE(w.editor()->toPlainText(), plain.editor()->toPlainText());
        QCOMPARE(redMarks(*w.editor()->document()), redMarks(*plain.editor()->document()));
    }

    // An error is one error box with the extractor's message; nothing in the
    // editor changes, its undo history included.
    void errorsLeaveTheEditorAlone_data() {
        QTest::addColumn<int>("code"); // -1: an extraction without any text
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        using C = extract::ErrorCode;
        const auto row = [](const char* name, C code, const char* message) {
            QTest::newRow(name) << static_cast<int>(code) << QString(message)
                                << qs(check::errorBoxText(message));
        };
        row("damaged PDF", C::Damaged, "文件“a.pdf”已损坏，无法读取");
        row("encrypted PDF", C::Encrypted, "文件“a.pdf”有密码保护，无法读取");
        row("unsupported image", C::Unsupported, "不支持这种图片格式");
        row("time limit", C::TimeLimit, "读取超过了时间限制（60 秒），已停止");
        row("no text", C::NoText, "文件中没有找到文字");
        row("helper crashed", C::HelperFailed, "读取程序意外退出");
        QTest::newRow("empty extraction")
            << -1 << QString() << qs(check::errorBoxText("标签图稿中没有找到文字"));
    }
    void errorsLeaveTheEditorAlone() {
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        Files files;
        Window w("最佳效果");
        QTest::keyClicks(w.editor(), "ab"); // something to undo
        const QString before = w.editor()->toHtml();
        if (code >= 0)
            w.fake->error =
                extract::Error(static_cast<extract::ErrorCode>(code), message.toStdString());
        else
            w.fake->result = extraction(extract::FileKind::Pdf, {textPage(" \n")});
        w.drop(urls({files.pdf}), 1);
        QVERIFY(w.waitUntilDone());
        QCOMPARE(w.recorder.boxes.size(), std::size_t(1));
        QVERIFY(w.recorder.boxes[0].error);
        QCOMPARE(w.recorder.boxes[0].text, shown);
        QCOMPARE(w.editor()->toHtml(), before);
        w.editor()->undo();
        QCOMPARE(w.editor()->toPlainText(), QString("最佳效果"));
        QVERIFY(!w.import().review());
    }

    // A slow reading shows its progress and can be cancelled: the editor stays
    // as it was and no box appears. The window keeps handling events meanwhile
    // (the test's own waiting runs on them).
    void cancellingLeavesTheEditorAlone() {
        Files files;
        Window w("最佳效果");
        w.fake->block = true;
        w.drop(urls({files.pdf}), 2);
        QTRY_VERIFY(w.import().progressDialog() && w.import().progressDialog()->isVisible());
        QProgressDialog* dialog = w.import().progressDialog();
        QTRY_COMPARE(dialog->labelText(), QString("正在读取…第 2 / 3 页"));
        QVERIFY(dialog->windowModality() != Qt::NonModal);
        auto* cancel = dialog->findChild<QPushButton*>();
        QCOMPARE(cancel->text(), QString("取消"));
        cancel->click();
        QVERIFY(w.waitUntilDone());
        QVERIFY(w.fake->sawCancel);
        QCOMPARE(w.editor()->toPlainText(), QString("最佳效果"));
        QVERIFY(!w.editor()->document()->isUndoAvailable());
        QVERIFY(w.recorder.boxes.empty());
        QVERIFY(!w.import().progressDialog() || !w.import().progressDialog()->isVisible());

        // The next piece is read as usual.
        w.fake->block = false;
        w.fake->result = extraction(extract::FileKind::Pdf, {textPage("美白")});
        w.drop(urls({files.pdf}), 2);
        QVERIFY(w.waitUntilDone());
        QCOMPARE(w.editor()->toPlainText(), QString("最佳美白效果"));
    }

    // One piece at a time: another arriving meanwhile is refused with a word to
    // the reviewer, and the first one still goes in.
    void secondPieceWhileReadingIsRefused() {
        Files files;
        Window w("最佳效果");
        w.fake->block = true;
        w.drop(urls({files.pdf}), 0);
        QTRY_VERIFY(w.fake->started);
        auto* data = new QMimeData;
        data->setImageData(screenshot());
        QApplication::clipboard()->setMimeData(data);
        w.editor()->paste();
        QTRY_COMPARE(w.recorder.boxes.size(), std::size_t(1));
        QVERIFY(!w.recorder.boxes[0].error);
        QVERIFY(w.recorder.boxes[0].text.contains("正在读取"));
        QCOMPARE(w.fake->calls(), 1);
        QCOMPARE(w.editor()->toPlainText(), QString("最佳效果"));
        w.import().cancel();
        QVERIFY(w.waitUntilDone());
    }

    // Closing or destroying the window while a reading runs cancels it and
    // waits for its thread; nothing is inserted, nothing crashes.
    void closingTheWindowCancels_data() {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("closed") << false;
        QTest::newRow("destroyed") << true;
    }
    void closingTheWindowCancels() {
        QFETCH(bool, destroy);
        Files files;
        Window w("最佳效果");
        w.fake->block = true;
        w.drop(urls({files.pdf}), 0);
        QTRY_VERIFY(w.fake->started);
        if (destroy) {
            w.form.reset();
            QVERIFY(w.fake->sawCancel);
            return;
        }
        w.form->close();
        QVERIFY(w.waitUntilDone());
        QVERIFY(w.fake->sawCancel);
        QCOMPARE(w.editor()->toPlainText(), QString("最佳效果"));
        QVERIFY(w.recorder.boxes.empty());
    }

    // Text recognised from pictures opens the review window beside the main
    // window, without blocking it: the recognised pages only, their line boxes
    // and uncertain characters, page by page. Text from a PDF's text layer
    // opens none.
    void recognisedTextOpensTheReview() {
        Files files;
        Window w("最佳效果");
        w.fake->result =
            extraction(extract::FileKind::Pdf, {textPage("第一页"), ocrPage("第二页", {1, 2}, 80),
                                                ocrPage("第三页", {0}, 60)});
        w.drop(urls({files.pdf}), 4);
        QVERIFY(w.waitUntilDone());
        QVERIFY(w.fake->wantedImages);
        QCOMPARE(w.editor()->toPlainText(), "最佳效果" + qs(w.fake->result.text()));
        ui::OcrReview* review = w.import().review();
        QVERIFY(review);
        QTRY_VERIFY(review->isVisible());
        QVERIFY(review->isWindow());
        QCOMPARE(review->windowModality(), Qt::NonModal);
        QCOMPARE(review->windowTitle(), QString("图像识别结果核对"));
        QCOMPARE(review->parentWidget(), w.form.get());
        QCOMPARE(review->pageCount(), 2);
        QCOMPARE(review->view()->lineBoxes(), 2);
        QCOMPARE(review->view()->uncertainBoxes(), 3);
        QCOMPARE(review->view()->image().size(), QSize(400, 300));
        auto* pageLabel = review->findChild<QLabel*>("pageLabel");
        QCOMPARE(pageLabel->text(), QString("第 1 / 2 页（文件第 2 页，共 3 页）"));
        QVERIFY(review->findChild<QLabel*>("confidenceLabel")->text().contains("80%"));
        QVERIFY(review->findChild<QLabel*>("confidenceLabel")->text().contains("70%"));

        // The marks are drawn where the boxes are: orange on the uncertain
        // character's edge.
        review->resize(640, 760);
        QTRY_VERIFY(review->view()->width() > 100);
        const QImage shot = review->view()->grab().toImage();
        const QRectF box =
            review->view()->toWidget(w.fake->result.pages[1].lines[1].uncertainSymbols[0]);
        const QColor edge = shot.pixelColor(QPointF(box.left() - 1, box.center().y()).toPoint());
        QVERIFY2(edge.red() > 200 && edge.blue() < 120 && edge.green() < 200,
                 qPrintable(edge.name()));

        // Resting the mouse on a line shows what was read there.
        const QPoint onLine =
            review->view()->toWidget(w.fake->result.pages[1].lines[0].box).center().toPoint();
        QHelpEvent help(QEvent::ToolTip, onLine, review->view()->mapToGlobal(onLine));
        QApplication::sendEvent(review->view(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QString("识别为：识别行\n置信度：80%"));
        QToolTip::hideText();

        review->findChild<QPushButton*>("nextPage")->click();
        QCOMPARE(review->currentPage(), 1);
        QCOMPARE(review->view()->lineBoxes(), 1);
        QCOMPARE(review->view()->uncertainBoxes(), 0);
        QCOMPARE(pageLabel->text(), QString("第 2 / 2 页（文件第 3 页，共 3 页）"));
        QVERIFY(!review->findChild<QPushButton*>("nextPage")->isEnabled());

        // At its own size the picture scrolls instead of shrinking; at the
        // width it is as tall as the picture scaled to that width.
        auto* zoom = review->findChild<QComboBox*>("zoomBox");
        zoom->setCurrentIndex(2);
        QCOMPARE(review->view()->zoom(), ui::PageView::Zoom::Actual);
        QCOMPARE(review->view()->minimumSize(), QSize(400, 300));
        zoom->setCurrentIndex(1);
        QTRY_COMPARE(review->view()->minimumHeight(),
                     static_cast<int>(std::ceil(300.0 * review->view()->width() / 400)));
        QVERIFY(review->view()->width() > 400);

        // The main window stays usable meanwhile.
        QTest::keyClicks(w.editor(), "x");
        QVERIFY(w.editor()->toPlainText().endsWith("x"));
    }

    // A word another reading of a recognised line holds is a variant of the
    // check, until the editor is emptied for another label.
    void disputedReadingsReachTheCheck() {
        Files files;
        Window w("");
        w.form->setVariantSource([] { return check::VariantKinds(); }); // no written forms
        extract::Page page = ocrPage("本品最隹", {0}, 60);
        page.lines[0].text = "本品最隹";
        page.lines[0].alternatives = {"本品最佳"};
        w.fake->result = extraction(extract::FileKind::Image, {page});
        w.drop(urls({files.png}), 0);
        QVERIFY(w.waitUntilDone());
        QCOMPARE(w.editor()->toPlainText(), QString("本品最隹"));
        w.recorder.boxes.clear();
        w.form->Button1Click();
        // One box; the disputed reading is listed in the findings window.
        QCOMPARE(w.recorder.boxes.size(), std::size_t(1));
        QCOMPARE(w.recorder.boxes[0].text, QString("查找完成,未发现违禁词汇！"));
        QCOMPARE(w.form->findingsWindow().model().list().count(ui::FindingType::Disputed),
                 std::size_t(1));
        // The record counts it among the variants.
        const QString record = savedRecordText(*w.form, files.dir.filePath("record.html"));
        QVERIFY2(record.contains("另有疑似变体 1 处，其中图像识别有歧义 1 处"), qPrintable(record));

        w.editor()->clear();
        w.editor()->setPlainText("本品最隹");
        w.recorder.boxes.clear();
        w.form->Button1Click();
        QCOMPARE(w.recorder.boxes.size(), std::size_t(1));
    }

    // Lines whose readings disagreed stand out in purple, their tooltip names
    // every reading, the page's summary counts them and a note explains the
    // colour; a recognition without other readings shows none of it.
    void disputedLinesInTheReview() {
        extract::Page first = ocrPage("第一页", {0, 1, 0}, 80);
        first.lines[0].text = "本品最隹";
        first.lines[0].alternatives = {"本品最佳", "本晶最佳"};
        first.lines[2].alternatives = {"识別行"};
        const extract::Extraction disputed =
            extraction(extract::FileKind::Pdf, {first, ocrPage("第二页", {0}, 60)});
        ui::OcrReview review;
        review.resize(640, 760);
        review.setExtraction(disputed);
        review.show();
        QVERIFY(QTest::qWaitForWindowExposed(&review));
        auto* note = review.findChild<QLabel*>("disputeNote");
        auto* summary = review.findChild<QLabel*>("confidenceLabel");
        QVERIFY(note->isVisible());
        QVERIFY(note->text().startsWith("紫框："));
        QCOMPARE(review.view()->lineBoxes(), 3);
        QCOMPARE(review.view()->disputedLines(), 2);
        QCOMPARE(
            summary->text(),
            QString("识别的平均置信度：本页 80%，所有识别页 70%；本页识别有分歧的行 2 行（紫框）"));

        const auto tipAt = [&](const extract::Box& box) {
            const QPoint at = review.view()->toWidget(box).center().toPoint();
            QHelpEvent help(QEvent::ToolTip, at, review.view()->mapToGlobal(at));
            QApplication::sendEvent(review.view(), &help);
            const QString tip = QToolTip::isVisible() ? QToolTip::text() : QString();
            QToolTip::hideText();
            return tip;
        };
        QCOMPARE(tipAt(first.lines[0].box), QString("识别结果有分歧（紫框）：\n"
                                                    "采用的读法：本品最隹\n"
                                                    "另一种读法：本品最佳\n"
                                                    "另一种读法：本晶最佳\n"
                                                    "置信度：80%"));
        QCOMPARE(tipAt(first.lines[1].box), QString("识别为：识别行\n置信度：80%"));

        // The disputed line's edge is purple, its inside lightly tinted; the
        // other line's edge stays blue.
        const QImage shot = review.view()->grab().toImage();
        const auto pixel = [&](const extract::Box& box, double dx) {
            const QRectF r = review.view()->toWidget(box);
            return shot.pixelColor(QPointF(r.left() + dx, r.center().y()).toPoint());
        };
        const QColor edge = pixel(first.lines[0].box, -2);
        QVERIFY2(edge.blue() > 150 && edge.red() > 120 && edge.green() < 100,
                 qPrintable(edge.name()));
        const QColor inside = pixel(first.lines[0].box, 3);
        QVERIFY2(inside.green() < 240 && inside.red() > 200 && inside.blue() > 200,
                 qPrintable(inside.name()));
        const QColor plain = pixel(first.lines[1].box, -1);
        QVERIFY2(plain.blue() > 200 && plain.green() > plain.red(), qPrintable(plain.name()));

        // A page without disputed lines counts none; the note stays for the
        // other pages.
        review.showPage(1);
        QCOMPARE(review.view()->disputedLines(), 0);
        QCOMPARE(summary->text(), QString("识别的平均置信度：本页 60%，所有识别页 70%"));
        QVERIFY(note->isVisible());

        review.setExtraction(extraction(extract::FileKind::Pdf, {ocrPage("第一页", {1}, 80)}));
        QVERIFY(!note->isVisible());
        QCOMPARE(summary->text(), QString("识别的平均置信度：本页 80%"));
    }

    void textLayerOpensNoReview() {
        Files files;
        Window w("最佳效果");
        w.fake->result = extraction(extract::FileKind::Pdf, {textPage("第一页")});
        w.drop(urls({files.pdf}), 0);
        QVERIFY(w.waitUntilDone());
        QCOMPARE(w.editor()->toPlainText(), QString("第一页最佳效果"));
        QVERIFY(!w.import().review());
    }

    // Through the real helper: a one-page PDF with a text layer goes in as its
    // text and is checked like typed text; a pasted picture is recognised and
    // opens the review window with what was recognised.
    void realHelperReadsAPdfAndAPicture() {
        QTemporaryDir dir;
        const QString pdf = dir.filePath("proof");
        QFont font(QStringLiteral("WenQuanYi Zen Hei"));
        font.setPixelSize(60);
        {
            QPdfWriter writer(pdf);
            writer.setPageSize(QPageSize(QPageSize::A6));
            writer.setResolution(300);
            QPainter painter(&writer);
            painter.setFont(font);
            painter.drawText(QPointF(60, 150), QStringLiteral("本品最佳，美白祛斑"));
        }
        QImage picture(900, 200, QImage::Format_RGB32);
        picture.fill(Qt::white);
        {
            QPainter painter(&picture);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(QPointF(40, 120), QStringLiteral("温和配方最佳"));
        }

        RecordingDialogs recorder;
        DialogsScope scope(&recorder);
        Form form(ui::TForm1::WordSource([] { return std::vector<list::Word>{best}; }),
                  ui::isolatedExtractor(quillora::testing::helpers::extract));
        form.show();
        const auto done = [&] {
            return QTest::qWaitFor([&] { return !form.artworkImport().busy(); }, 60000);
        };
        dropOn(form.richedit, urls({pdf}), form.richedit->cursorRect().center());
        QVERIFY(done());
        for (const auto& box : recorder.boxes)
            qWarning() << box.text;
        QVERIFY(recorder.boxes.empty());
        QCOMPARE(form.richedit->toPlainText(), QString("本品最佳，美白祛斑"));
        QVERIFY(!form.artworkImport().review());
        form.Button1Click();
        QCOMPARE(form.Label2->text(), qs(check::resultLine(1)));

        auto* image = new QMimeData;
        image->setImageData(picture);
        QApplication::clipboard()->setMimeData(image);
        form.richedit->setSelectionStart(0);
        form.richedit->paste();
        QVERIFY(done());
        QCOMPARE(recorder.boxes.size(), std::size_t(1)); // the check's
        // Recognition may misread a character; the words come through.
        const QString text = form.richedit->toPlainText();
        QVERIFY2(text.endsWith("配方最佳本品最佳，美白祛斑"), qPrintable(text));
        ui::OcrReview* review = form.artworkImport().review();
        QVERIFY(review && review->isVisible());
        QCOMPARE(review->pageCount(), 1);
        QVERIFY(review->view()->lineBoxes() >= 1);
        QVERIFY(!review->view()->image().isNull());
    }

    // The window and quillora-check read one picture alike: a label of six lines
    // at 40 pt (headline type, read apart) and a line the models cannot read.
    // The editor holds the text the tool extracts, the check counts what the
    // tool counts, the review window frames the unread line and the record
    // says that part was not checked.
    void windowAndToolReadAPictureAlike() {
        QTemporaryDir dir;
        const QStringList lines{
            QStringLiteral("本品全网销量第一"), QStringLiteral("最佳美白效果"),
            QStringLiteral("温和配方不刺激"),   QStringLiteral("美白淡斑第一选择"),
            QStringLiteral("全网好评如潮"),     QStringLiteral("效果最佳")};
        QImage picture(1500, 1500, QImage::Format_RGB32);
        picture.fill(Qt::white);
        picture.setDotsPerMeterX(11811);
        picture.setDotsPerMeterY(11811);
        {
            QPainter painter(&picture);
            QFont font(QStringLiteral("Noto Sans CJK SC"));
            font.setPixelSize(167); // 40 pt at 300 dpi
            painter.setFont(font);
            painter.setPen(Qt::black);
            for (int i = 0; i < lines.size(); ++i)
                painter.drawText(QPointF(60, 200 + 200 * i), lines[i]);
            font.setFamily(QStringLiteral("Noto Sans CJK KR"));
            font.setPixelSize(42);
            painter.setFont(font);
            painter.drawText(QPointF(60, 1420), QStringLiteral("안녕하세요 감사합니다 사랑해요"));
        }
        const QString file = dir.filePath("label.png");
        QVERIFY(picture.save(file, "PNG"));

        const std::vector<std::pair<std::int64_t, std::string>> listed{
            {1, "最佳"}, {2, "第一"}, {3, "美白"}, {4, "全网"}, {5, "销量第一"}};
        std::vector<list::Word> words;
        std::vector<quillora::testing::WordRow> rows;
        for (const auto& [bh, word] : listed) {
            words.push_back(list::Word{QString::fromStdString(word).toStdU16String(),
                                       std::to_string(bh), "", "", ""});
            rows.push_back({bh, word});
        }
        const std::string db = dir.filePath("words.mdb").toStdString();
        quillora::testing::writeWordList(db, rows, "pw");
        const auto tool = [&](std::vector<std::string> options) {
            std::vector<std::string> argv{quillora::testing::helpers::checkBinary, "--db", db,
                                          "--password-stdin"};
            argv.insert(argv.end(), options.begin(), options.end());
            argv.push_back(file.toStdString());
            return testsupport::run(argv, "pw\n");
        };
        const auto extracted = tool({"--extract"});
        const auto checked = tool({});
        QCOMPARE(checked.exitCode, 1);

        RecordingDialogs recorder;
        DialogsScope scope(&recorder);
        Form form(ui::TForm1::WordSource([&] { return words; }),
                  ui::isolatedExtractor(quillora::testing::helpers::extract));
        form.show();
        dropOn(form.richedit, urls({file}), form.richedit->cursorRect().center());
        QVERIFY(QTest::qWaitFor([&] { return !form.artworkImport().busy(); }, 120000));
        QVERIFY(recorder.boxes.empty());
        const QString text = form.richedit->toPlainText();
        QCOMPARE(text, QString::fromStdString(extracted.out).trimmed());
        for (const QString& line : lines)
            QVERIFY2(text.contains(line), qPrintable(text));
        form.Button1Click();
        const QString count = form.Label2->text();
        QVERIFY2(QString::fromStdString(checked.out).contains(count), qPrintable(count));

        ui::OcrReview* review = form.artworkImport().review();
        QVERIFY(review);
        QCOMPARE(review->view()->unreadParts(), 1);
        QVERIFY(savedRecordText(form, dir.filePath("record.html"))
                    .contains(QStringLiteral("1 处看似文字却未能识别")));
    }

    // A picture whose size and pixels disagree shows as nothing rather than
    // reading past its pixels.
    void inconsistentPictureShowsNothing() {
        extract::Page page = ocrPage("第一页", {1}, 50);
        page.image.pixels.resize(10);
        ui::PageView view;
        view.setPage(page);
        QVERIFY(view.image().isNull());
        QCOMPARE(view.lineBoxes(), 1);
        view.resize(200, 200);
        (void)view.grab();
    }
    // The record of a check names the artwork the text came from and says when
    // it was recognised from a picture, while any of the artwork's text is in
    // the editor. Replacing or deleting all of it makes the source pasted text
    // again and empties the review window, with a note; editing part of it
    // does neither.
    void recordNamesTheArtwork_data() {
        QTest::addColumn<QString>("before"); // the editor's text; the artwork goes in at its end
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("fromArtwork"); // after the edit
        QTest::newRow("select-all and paste") << ""
                                              << "select-all and paste" << false;
        QTest::newRow("select-all and type") << "温和配方"
                                             << "select-all and type" << false;
        QTest::newRow("the artwork's text deleted") << "温和配方"
                                                    << "delete the artwork's" << false;
        QTest::newRow("emptied, then typed") << ""
                                             << "empty and type" << false;
        QTest::newRow("part of it replaced") << "温和配方"
                                             << "replace part" << true;
        QTest::newRow("typed before it") << ""
                                         << "type at the start" << true;
    }
    void recordNamesTheArtwork() {
        QFETCH(QString, before);
        QFETCH(QString, edit);
        QFETCH(bool, fromArtwork);
        Files files;
        Window w(before);
        w.fake->result = extraction(extract::FileKind::Image, {ocrPage("本品最佳", {0}, 90)});
        w.drop(urls({files.png}), static_cast<int>(before.size()));
        QVERIFY(w.waitUntilDone());
        QCOMPARE(w.editor()->toPlainText(), before + "本品最佳");
        const auto recordText = [&](const QString& name) {
            w.form->Button1Click();
            return savedRecordText(*w.form, files.dir.filePath(name));
        };
        const QString notice = "这份标签的文字是从图片中识别出来的";
        const QString fromArtworkText = recordText("artwork.html");
        QVERIFY2(fromArtworkText.contains("标签：shot.pdf"), qPrintable(fromArtworkText));
        QVERIFY(fromArtworkText.contains(notice));
        ui::OcrReview* review = w.import().review();
        QVERIFY(review);
        auto* gone = review->findChild<QLabel*>("goneNote");
        QVERIFY(!gone->isVisible());

        ui::RichEdit* editor = w.editor();
        editor->setFocus();
        QTextCursor c(editor->document());
        if (edit == "select-all and paste") {
            QGuiApplication::clipboard()->setText("本品最佳，温和");
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        } else if (edit == "select-all and type") {
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(editor, "x");
        } else if (edit == "delete the artwork's") {
            c.setPosition(static_cast<int>(before.size()));
            c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            editor->setTextCursor(c);
            QTest::keyClick(editor, Qt::Key_Delete);
        } else if (edit == "empty and type") {
            editor->clear();
            QTest::keyClicks(editor, "x");
        } else if (edit == "replace part") {
            c.setPosition(static_cast<int>(before.size()));
            c.setPosition(static_cast<int>(before.size()) + 2, QTextCursor::KeepAnchor);
            editor->setTextCursor(c);
            editor->insertPlainText("新品");
        } else if (edit == "type at the start") {
            editor->moveCursor(QTextCursor::Start);
            QTest::keyClicks(editor, "x");
        }
        const QString after = recordText("after.html");
        QCOMPARE(after.contains("标签：shot.pdf"), fromArtwork);
        QCOMPARE(after.contains("标签：粘贴文本"), !fromArtwork);
        QCOMPARE(after.contains(notice), fromArtwork);
        QCOMPARE(w.form->labelSource(), fromArtwork ? QString("shot.pdf") : QString("粘贴文本"));
        // The review window: its picture while its text is there, else a note.
        QCOMPARE(review->pageCount(), fromArtwork ? 1 : 0);
        QCOMPARE(gone->isVisible(), !fromArtwork);
        QCOMPARE(review->findChild<QLabel*>("confidenceLabel")->text().isEmpty(), !fromArtwork);
        QCOMPARE(review->view()->image().isNull(), !fromArtwork);

        // Artwork put in again shows again.
        w.drop(urls({files.png}), 0);
        QVERIFY(w.waitUntilDone());
        QCOMPARE(review->pageCount(), 1);
        QVERIFY(!gone->isVisible());
        QCOMPARE(w.form->labelSource(), QString("shot.pdf"));
    }

    // The review window opens beside the main window, never over it.
    void theReviewCoversNothingOfTheMainWindow() {
        Files files;
        Window w("");
        w.fake->result = extraction(extract::FileKind::Image, {ocrPage("本品最佳", {0}, 90)});
        w.drop(urls({files.png}), 0);
        QVERIFY(w.waitUntilDone());
        ui::OcrReview* review = w.import().review();
        QVERIFY(review);
        QTRY_VERIFY(review->isVisible());
        QVERIFY2(!review->frameGeometry().intersects(w.form->frameGeometry()),
                 qPrintable(QString("%1,%2 %3x%4")
                                .arg(review->x())
                                .arg(review->y())
                                .arg(review->width())
                                .arg(review->height())));
    }
};

QTEST_MAIN(TestArtwork)
#include "tests/support/helper_paths.h"
#include "tst_artwork.moc"
