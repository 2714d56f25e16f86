#pragma once

#include <QString>

namespace quillora::wordlist {

// The key under which two spellings of one word count as the same word: full
// and half width, upper and lower case, traditional characters, compatibility
// and radical forms of one character. 無副作用 and 无副作用 share a key.
// The one place where the workbench folds: the twins of the list check, the
// filter's "other form" matching and the underlined variants of 试查 all go
// through it.
QString foldKey(const QString& word);

// `text` with each character folded on its own where its folded form is one
// UTF-16 unit (others stay as they are), so positions in the result are
// positions in `text`: for finding variants in a label text.
QString foldEach(const QString& text);

} // namespace quillora::wordlist
