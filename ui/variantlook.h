#pragma once

#include <QTextCharFormat>

namespace quillora::ui {

// How a variant (a word of the list written in another form) is drawn over the
// text, in the checker's window and in the word-list workbench alike: an orange
// wavy underline, which leaves the characters' own colour (a hit's red) as it is.
QTextCharFormat variantUnderline();

// How an allowed use (a word of the list inside a phrase its row allows) is
// drawn: a grey dotted underline, quieter than a variant's, over the text's own
// colour.
QTextCharFormat allowedUnderline();

} // namespace quillora::ui
