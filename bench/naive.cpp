/*
 * Searches a live editor for one word after another and colours the hits in place, so each hit
 * pays for a selection, a scroll, a format merge and a copy of the whole text.
 */
#include "bench/naive.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace quillora::bench {

NaiveResult naiveCheck(QTextEdit& editor, const std::vector<QString>& words,
                       std::chrono::steady_clock::duration budget) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    QTextCharFormat red;
    red.setForeground(QColor(255, 0, 0));
    QTextDocument& document = *editor.document();
    NaiveResult result;
    QString text = editor.toPlainText();
    for (const QString& word : words) {
        if (!word.isEmpty()) {
            int from = 0;
            for (;;) {
                const QTextCursor hit =
                    document.find(word, from, QTextDocument::FindCaseSensitively);
                if (hit.isNull())
                    break;
                editor.setTextCursor(hit);
                editor.ensureCursorVisible();
                editor.mergeCurrentCharFormat(red);
                text = editor.toPlainText();
                ++result.hits;
                // Overlapping occurrences count once: "aa" in "aaa" is found at 0, and the search
                // goes on from 2.
                from = hit.selectionEnd();
            }
        }
        ++result.wordsDone;
        // Checked between words only, so a word with many hits runs past the budget before the
        // loop ends.
        if (budget != Clock::duration::max() && Clock::now() - start > budget)
            break;
    }
    return result;
}

} // namespace quillora::bench
