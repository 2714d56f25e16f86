#pragma once

#include "check/matcher.h"
#include "check/wordstore.h"

#include <QString>
#include <vector>

namespace quillora::ui {

// The explanation of `hits` (the words of `words` they name) for the reviewer,
// as rich text for a tool tip: per word, the word and its number, then its
// category, explanation and suggested wording where the list holds them. The
// list's text is escaped, its line breaks kept. Empty when `hits` is.
QString explainHits(const std::vector<check::Word>& words, const std::vector<check::Hit>& hits);

} // namespace quillora::ui
