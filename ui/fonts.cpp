/*
 * Registers substitute families with QFont, for text set in fonts that the system may not have.
 */
#include "ui/fonts.h"

#include <QFont>
#include <QStringList>

namespace quillora::ui {

void installFontSubstitutes() {
    // The order in each list is the order of preference: Qt turns to the substitutes only when the
    // named family is not installed, and takes the first one it finds.
    QFont::insertSubstitutions(QStringLiteral("宋体"), {QStringLiteral("AR PL UMing CN"),
                                                        QStringLiteral("Noto Serif CJK SC"),
                                                        QStringLiteral("WenQuanYi Zen Hei")});
    QFont::insertSubstitutions(QStringLiteral("幼圆"), {QStringLiteral("WenQuanYi Zen Hei"),
                                                        QStringLiteral("Noto Sans CJK SC"),
                                                        QStringLiteral("AR PL UMing CN")});
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans"),
                                QStringLiteral("WenQuanYi Zen Hei")});
}

} // namespace quillora::ui
