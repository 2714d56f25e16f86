#include "ui/explanation.h"

#include "check/variants.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextEdit>

namespace quillora::ui {

namespace {

// A field of the list as rich text: escaped, its line breaks kept.
QString richField(const QString& text) {
    QString out = text.toHtmlEscaped();
    out.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    out.replace(QChar(u'\r'), QStringLiteral("<br>"));
    out.replace(QChar(u'\n'), QStringLiteral("<br>"));
    out.replace(QChar(QChar::ParagraphSeparator), QStringLiteral("<br>"));
    return out;
}

const QString paragraphStart = QStringLiteral("<p style=\"margin:0 0 4px 0\">");

// The word in bold, with its number when it has one.
QString wordAndNumber(const list::Word& w) {
    QString html = QStringLiteral("<b>") + richField(QString::fromStdU16String(w.text)) +
                   QStringLiteral("</b>");
    if (!w.key.empty())
        html += QStringLiteral("（编号 ") + richField(QString::fromStdString(w.key)) + u'）';
    return html;
}

// The word's category, explanation and suggested wording, each on a line of
// its own, where the list holds them.
QString wordFields(const list::Word& w) {
    QString html;
    if (!w.category.empty())
        html += QStringLiteral("<br>类别：") + richField(QString::fromStdString(w.category));
    if (!w.reason.empty())
        html += QStringLiteral("<br>说明：") + richField(QString::fromStdString(w.reason));
    if (!w.suggestion.empty())
        html += QStringLiteral("<br>建议：") + richField(QString::fromStdString(w.suggestion));
    return html;
}

} // namespace

QString explainHits(const std::vector<list::Word>& words, const std::vector<check::Hit>& hits) {
    QString html;
    for (const check::Hit& h : hits) {
        if (h.word >= words.size())
            continue;
        const list::Word& w = words[h.word];
        html += paragraphStart + wordAndNumber(w) + wordFields(w) + QStringLiteral("</p>");
    }
    return html;
}

QString explainVariant(const list::Word& word, std::u16string_view form,
                       check::VariantKinds kinds) {
    return paragraphStart + QStringLiteral("<b>疑似变体</b>：") +
           richField(QString::fromStdString(check::visibleForm(form))) +
           QStringLiteral("<br>对应违禁词：") + wordAndNumber(word) +
           QStringLiteral("<br>变体类型：") +
           richField(QString::fromStdString(check::variantKindNames(kinds))) + wordFields(word) +
           QStringLiteral("</p>");
}

QString explainAllowedUse(const list::Word& word, std::u16string_view phrase) {
    return paragraphStart + QStringLiteral("<b>例外用法</b>：") +
           richField(QString::fromStdString(check::visibleForm(phrase))) +
           QStringLiteral("（不计入）<br>其中的违禁词：") + wordAndNumber(word) + wordFields(word) +
           QStringLiteral("</p>");
}

int characterAt(const QTextEdit& edit, QPoint point) {
    // The viewport's point in the document, as the editor maps it.
    const QScrollBar* h = edit.horizontalScrollBar();
    const QPoint offset(edit.isRightToLeft() ? h->maximum() - h->value() : h->value(),
                        edit.verticalScrollBar()->value());
    // An exact hit is the character under the point, not the nearest gap.
    const QTextDocument& document = *edit.document();
    const int position = document.documentLayout()->hitTest(QPointF(point + offset), Qt::ExactHit);
    if (position < 0 || position >= document.characterCount() - 1)
        return -1;
    return position;
}

} // namespace quillora::ui
