#include "ui/variantlook.h"

#include <QColor>

namespace quillora::ui {

QTextCharFormat variantUnderline() {
    QTextCharFormat format;
    format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    // A deep orange: the thin wave is smoothed against the white page, and a
    // lighter one would read as yellow.
    format.setUnderlineColor(QColor(240, 110, 0));
    return format;
}

QTextCharFormat allowedUnderline() {
    QTextCharFormat format;
    format.setUnderlineStyle(QTextCharFormat::DotLine);
    format.setUnderlineColor(QColor(128, 128, 128));
    return format;
}

} // namespace quillora::ui
