#pragma once

// The helper's readers: a PDF page by page (its text layer, or OCR of the
// rendered page where the text layer does not cover the visible text) and
// pictures (OCR).

#include "extract/extraction.h"
#include "extract/ocr.h"

#include <functional>
#include <string>

class QByteArray;

namespace quillora::extract::helper {

// Told when a page is started: (1-based page, pages).
using ProgressSink = std::function<void(int, int)>;

// `name` names the file in messages.
Extraction readPdf(const std::string& path, const std::string& name, bool wantImages,
                   const Recognition& how, const ProgressSink& progress);
// The pages or frames of an encoded picture, each recognised; a picture cut
// short is Damaged, not read in part.
Extraction readImage(const QByteArray& bytes, const std::string& name, bool wantImages,
                     const Recognition& how, const ProgressSink& progress);

} // namespace quillora::extract::helper
