#include "wordlist/foldkey.h"

#include "check/fold.h"

namespace quillora::wordlist {

QString foldKey(const QString& word) {
    // The check's own folding, by the kinds that change characters: widths and
    // compatibility forms, case, traditional characters and radicals. 無副作用
    // and 无副作用 share a key.
    using check::VariantKind;
    static constexpr check::VariantKinds characterKinds{
        VariantKind::Width, VariantKind::Case, VariantKind::Traditional, VariantKind::Radical};
    return QString::fromStdU16String(check::foldedForm(word.toStdU16String(), characterKinds));
}

} // namespace quillora::wordlist
