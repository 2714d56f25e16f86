#pragma once

#include "check/fold.h"
#include "check/matcher.h"
#include "list/store.h"

#include <QPoint>
#include <QString>
#include <string_view>
#include <vector>

class QTextEdit;

namespace quillora::ui {

// The explanation of `hits` (the words of `words` they name) for the reviewer,
// as rich text for a tool tip: per word, the word and its number, then its
// category, explanation and suggested wording where the list holds them. The
// list's text is escaped, its line breaks kept. Empty when `hits` is.
QString explainHits(const std::vector<list::Word>& words, const std::vector<check::Hit>& hits);

// The explanation of one variant, as rich text for a tool tip: "疑似变体" with
// the original characters `form` (what cannot be seen named), the word of the
// list it is written for with its number, the kinds by which the two differ,
// then the word's category, explanation and suggested wording as for a hit.
QString explainVariant(const list::Word& word, std::u16string_view form, check::VariantKinds kinds);

// The explanation of one allowed use, as rich text for a tool tip: "例外用法"
// with the phrase that allows the word there, the word with its number, then
// the word's category, explanation and suggested wording as for a hit.
QString explainAllowedUse(const list::Word& word, std::u16string_view phrase);

// The position of the character of `edit` under `point` (in its viewport),
// whose explanation a tool tip shows; -1 where there is none.
int characterAt(const QTextEdit& edit, QPoint point);

} // namespace quillora::ui
