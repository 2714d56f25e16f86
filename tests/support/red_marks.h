#pragma once

#include <QString>

class QTextDocument;

namespace quillora::testing {

// '^' for every position of `doc` whose text colour is pure red, ' ' elsewhere;
// one mark per document position, the paragraph separators included.
QString redMarks(const QTextDocument& doc);

} // namespace quillora::testing
