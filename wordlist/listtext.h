#pragma once

// The list as tab- or comma-separated text: rows pasted from a spreadsheet,
// and the export that `quillora-words build` reads back. Fields are quoted as
// spreadsheets quote them (RFC 4180): a field holding the delimiter, a quote or
// a line break is put in double quotes, with its quotes doubled.

#include "wordlist/entry.h"

#include <QString>
#include <vector>

namespace quillora::wordlist {

// The header line and rows of `entries`: bh, mc and the optional columns
// `shape` has. UTF-8 without BOM is what the caller writes; lines end in LF.
QString listFileText(const std::vector<Entry>& entries, const ListShape& shape, QChar delimiter);

// Rows copied from a spreadsheet (tab-separated, quoted fields as above). A
// first line naming the columns (bh mc lb sm jy, or 编号 词 类别 说明 建议) says
// which column is which; without one, the columns are 编号 词 类别 说明 建议 when
// every first field is a number, else 词 类别 说明 建议. Rows whose fields are
// all empty are skipped; entries without a number keep none (the caller numbers
// them).
std::vector<Entry> pastedEntries(const QString& text);

} // namespace quillora::wordlist
