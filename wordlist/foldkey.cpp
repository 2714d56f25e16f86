#include "wordlist/foldkey.h"

#include "check/fold.h"

namespace quillora::wordlist {

namespace {

// The check's own folding, by the kinds that change characters: widths and
// compatibility forms, case, traditional characters and radicals.
using check::VariantKind;
constexpr check::VariantKinds characterKinds{VariantKind::Width, VariantKind::Case,
                                             VariantKind::Traditional, VariantKind::Radical};

} // namespace

QString foldKey(const QString& word) {
    return QString::fromStdU16String(check::foldedForm(word.toStdU16String(), characterKinds));
}

bool sameWord(const QString& a, const QString& b) {
    return check::readingsAgree(a.toStdU16String(), b.toStdU16String(), characterKinds);
}

} // namespace quillora::wordlist
