#include "wordlist/foldkey.h"

namespace quillora::wordlist {

QString foldKey(const QString& word) {
    // NFKC folds widths and the compatibility and radical characters onto their
    // unified forms; case folding then makes case irrelevant.
    return word.normalized(QString::NormalizationForm_KC).toCaseFolded();
}

QString foldEach(const QString& text) {
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c.isSurrogate() || c.unicode() < 0x80) {
            out[i] = c.toCaseFolded();
            continue;
        }
        const QString folded = foldKey(QString(c));
        if (folded.size() == 1)
            out[i] = folded.at(0);
    }
    return out;
}

} // namespace quillora::wordlist
