#pragma once

#include <QString>

namespace quillora::wordlist {

// The key under which two spellings of one word count as the same word: full
// and half width, upper and lower case, traditional characters, compatibility
// and radical forms of one character. 無副作用 and 无副作用 share a key.
// The one place where the workbench folds: the twins of the list check and
// the filter's "other form" matching go through it (试查 uses the checker's
// own variant finder).
QString foldKey(const QString& word);

// Whether two words of one key can be one word: not two simplified spellings
// that only a shared traditional form joins (代炼 and 代链, both under 鍊).
bool sameWord(const QString& a, const QString& b);

} // namespace quillora::wordlist
