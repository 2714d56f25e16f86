#include "ui/explanation.h"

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

} // namespace

QString explainHits(const std::vector<check::Word>& words, const std::vector<check::Hit>& hits) {
    QString html;
    for (const check::Hit& h : hits) {
        if (h.word >= words.size())
            continue;
        const check::Word& w = words[h.word];
        html += QStringLiteral("<p style=\"margin:0 0 4px 0\"><b>") +
                richField(QString::fromStdU16String(w.text)) + QStringLiteral("</b>");
        if (!w.key.empty())
            html += QStringLiteral("（编号 ") + richField(QString::fromStdString(w.key)) + u'）';
        if (!w.category.empty())
            html += QStringLiteral("<br>类别：") + richField(QString::fromStdString(w.category));
        if (!w.reason.empty())
            html += QStringLiteral("<br>说明：") + richField(QString::fromStdString(w.reason));
        if (!w.suggestion.empty())
            html += QStringLiteral("<br>建议：") + richField(QString::fromStdString(w.suggestion));
        html += QStringLiteral("</p>");
    }
    return html;
}

} // namespace quillora::ui
