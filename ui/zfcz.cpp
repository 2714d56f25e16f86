#include "ui/zfcz.h"

#include "check/texts.h"
#include "ui/artworkimport.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFontDatabase>
#include <QLabel>
#include <QLocale>
#include <QScopeGuard>
#include <QShortcut>
#include <QTextDocument>

namespace quillora::ui {

namespace {
const QString candidates = QStringLiteral("1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ");

QChar accessLetter(const QString& caption) {
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption.at(i) == u'&') {
            if (caption.at(i + 1) != u'&')
                return caption.at(i + 1).toUpper();
            ++i;
        }
    }
    return {};
}
} // namespace

QStringList withAccessLetters(const QStringList& captions) {
    QString used;
    for (const QString& c : captions)
        if (const QChar letter = accessLetter(c); !letter.isNull())
            used.append(letter);
    QStringList out = captions;
    qsizetype next = candidates.size() - 1;
    for (qsizetype i = out.size() - 1; i >= 0; --i) {
        if (!accessLetter(out[i]).isNull() || out[i].isEmpty())
            continue;
        while (next >= 0 && used.contains(candidates.at(next)))
            --next;
        if (next < 0)
            break;
        out[i] += QStringLiteral("(&") + candidates.at(next) + u')';
        used.append(candidates.at(next--));
    }
    return out;
}

bool eastAsianUiLanguage() {
    switch (QLocale().language()) {
    case QLocale::Chinese:
    case QLocale::Japanese:
    case QLocale::Korean:
        return true;
    default:
        return false;
    }
}

TForm1::TForm1(check::WordStore store, QWidget* parent)
    : TForm1(WordSource([store] { return store.load(); }), parent) {
    databasePath_ = store.databasePath();
}

TForm1::TForm1(WordSource words, QWidget* parent)
    : TForm1(std::move(words), isolatedExtractor(), parent) {}

TForm1::TForm1(WordSource words, std::shared_ptr<const Extractor> extractor, QWidget* parent)
    : QMainWindow(parent), words_(std::move(words)) {
    setupUi(this);
    move(332, 126);

    // The status bar's one panel spans the bar; the bar draws in the system's
    // font rather than the window's.
    StatusBar1->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    auto* panel = new QLabel(StatusBar1->property("panelText").toString(), StatusBar1);
    panel->setObjectName(QStringLiteral("StatusPanel1"));
    panel->setMinimumWidth(50);
    StatusBar1->addWidget(panel, 1);

    // The headline reads right to left where the UI language does.
    if (QLocale().textDirection() == Qt::RightToLeft) {
        Label1->setLayoutDirection(Qt::RightToLeft);
        Label1->setAlignment(Qt::AlignRight | Qt::AlignTop);
    }

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(richedit, &RichEdit::mouseDown, this, &TForm1::richeditMouseDown);
    connect(N1, &QAction::triggered, this, &TForm1::N1Click);
    connect(N2, &QAction::triggered, this, &TForm1::N2Click);
    connect(N3, &QAction::triggered, this, &TForm1::N3Click);
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TForm1::assignAccessLetters);
    connect(new QShortcut(QKeySequence(Qt::Key_F3), this), &QShortcut::activated, this,
            &TForm1::nextHit);
    connect(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this), &QShortcut::activated, this,
            &TForm1::previousHit);
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this,
            &TForm1::saveRecordOfLastCheck);
    connect(new QShortcut(QKeySequence::Print, this), &QShortcut::activated, this,
            &TForm1::printRecordOfLastCheck);

    // Artwork dropped or pasted on the editor is read in the background and its
    // text goes where it was dropped or pasted.
    artwork_ = std::make_unique<ArtworkImport>(std::move(extractor), richedit, this);
    richedit->setArtworkHandler(
        [this](const Artwork& artwork, const QTextCursor& at) { artwork_->start(artwork, at); });
    // The record names where the text came from: the artwork last put in, until
    // the editor is emptied for another label.
    connect(artwork_.get(), &ArtworkImport::inserted, this, &TForm1::setLabelSource);
    connect(richedit->document(), &QTextDocument::contentsChanged, this, [this] {
        if (!labelSource_.isEmpty() && richedit->document()->isEmpty())
            setLabelSource({}, false);
    });

    richedit->setFocus(Qt::OtherFocusReason);
}

// The reading ends (its thread waited for) while the editor still exists.
TForm1::~TForm1() {
    richedit->setArtworkHandler({});
    artwork_.reset();
}

void TForm1::closeEvent(QCloseEvent* event) {
    artwork_->cancel();
    QMainWindow::closeEvent(event);
}

void TForm1::Button1Click() {
    runGuarded(this, [this] {
        // Reading the list comes first: if the database cannot be read, nothing
        // else changes.
        std::vector<check::Word> words;
        {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
            words = words_();
        }
        const QDateTime checkedAt = QDateTime::currentDateTime();
        std::u16string text = richedit->documentText();
        const check::MatchResult result = engine_.check(words, text);

        if (!result.coveredRanges().empty())
            richedit->reviewShaping(text); // before the relayout colouring brings
        richedit->colourRanges(result.coveredRanges(), QColor(255, 0, 0));
        if (check::Hit last; result.lastHit(last)) {
            richedit->setFocus(Qt::OtherFocusReason);
            richedit->setSelectionStart(static_cast<int>(last.start));
            richedit->setSelectionLength(static_cast<int>(last.length));
        }
        // What its record needs; kept before the words move on to the editor.
        lastCheck_.reset();
        CheckedLabel checked{checkedAt,
                             std::move(text),
                             words,
                             result.hits(),
                             databaseFactsOrUnknown(databasePath_, words.size()),
                             labelSource_.isEmpty() ? report::pastedTextSource : labelSource_,
                             labelFromImage_};
        // The explanations of this check replace those of the one before.
        richedit->setFindings(std::move(words), check::HitIndex(result));
        lastCheck_ = std::move(checked);

        const std::int64_t count = result.hitCount();
        dialogs().information(this, applicationTitle(),
                              QString::fromStdString(check::completionMessage(count)));
        Label2->setText(QString::fromStdString(check::resultLine(count)));
    });
}

void TForm1::richeditMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, QPoint) {
    if (button == Qt::RightButton)
        PopupMenu1->exec(QCursor::pos());
}

void TForm1::N1Click() {
    runGuarded(this, [this] { richedit->copy(); });
}

void TForm1::N2Click() {
    runGuarded(this, [this] { richedit->paste(); });
}

void TForm1::N3Click() {
    runGuarded(this, [this] { richedit->cut(); });
}

void TForm1::nextHit() {
    selectAdjacentHit(true);
}

void TForm1::previousHit() {
    selectAdjacentHit(false);
}

void TForm1::selectAdjacentHit(bool forward) {
    if (richedit->findings().empty())
        return;
    richedit->setFocus(Qt::ShortcutFocusReason);
    richedit->selectAdjacentHit(forward);
}

void TForm1::setLabelSource(const QString& name, bool fromImage) {
    labelSource_ = name;
    labelFromImage_ = fromImage;
}

void TForm1::saveRecordOfLastCheck() {
    runGuarded(this, [this] {
        if (const auto record = recordOfLastCheck(this, lastCheck_, richedit->documentText()))
            saveRecord(this, *record);
    });
}

void TForm1::printRecordOfLastCheck() {
    runGuarded(this, [this] {
        if (const auto record = recordOfLastCheck(this, lastCheck_, richedit->documentText()))
            printRecord(this, *record);
    });
}

void TForm1::assignAccessLetters() {
    if (accessLettersAssigned_ || !eastAsianUiLanguage())
        return;
    accessLettersAssigned_ = true;
    const QList<QAction*> items = PopupMenu1->actions();
    QStringList captions;
    for (const QAction* a : items)
        captions << a->text();
    captions = withAccessLetters(captions);
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i]->setText(captions[i]);
}

} // namespace quillora::ui
