/*
 * Turns the red text of a document into a string of marks that a test can compare.
 */
#include "tests/support/red_marks.h"

#include <QColor>
#include <QTextBlock>
#include <QTextDocument>

namespace quillora::testing {

QString redMarks(const QTextDocument& doc) {
    // characterCount includes the final paragraph separator, hence the -1: "ab" and "c" on two
    // lines count 5 and give 4 marks.
    QString marks(doc.characterCount() - 1, u' ');
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.charFormat().foreground().style() != Qt::NoBrush &&
                f.charFormat().foreground().color() == QColor(255, 0, 0))
                for (int i = f.position(); i < f.position() + f.length() && i < marks.size(); ++i)
                    marks[i] = u'^';
        }
    return marks;
}

} // namespace quillora::testing
