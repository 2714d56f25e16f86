#pragma once

#include "report/record.h"

#include <QByteArray>
#include <QString>
#include <optional>

class QPagedPaintDevice;

namespace quillora::report {

// The record as a self-contained HTML page (UTF-8): every text escaped, the
// characters of the hits in red spans and nothing else red.
QByteArray toHtml(const Record& record);

// Lays the record out on pages of `device` (a PDF writer or a printer) and
// draws it, with the page number at the foot of each page. The fonts are
// Chinese fonts the PDF writer embeds. Throws ReportError when the device
// cannot be painted on.
void paint(const Record& record, QPagedPaintDevice& device);

// The record as a PDF file's bytes (A4).
QByteArray toPdf(const Record& record);

enum class Format { Pdf, Html };

// The format a file name asks for by its extension (.pdf, .html, .htm, any
// case); std::nullopt when it names neither.
std::optional<Format> formatOf(const QString& fileName);

// Writes the record to `path` in the format its extension names, atomically: a
// temporary file beside it is renamed over it when complete, so an existing
// file stays as it was when anything fails. Throws ReportError with the reason.
void save(const Record& record, const QString& path);

// Writes `bytes` to `path` atomically (see save).
void writeAtomically(const QString& path, const QByteArray& bytes);

} // namespace quillora::report
