#pragma once

// Label artwork brought into the editor: a PDF proof or an image file dropped on
// it, or a picture pasted from the clipboard (a screenshot). What is artwork is
// decided here; reading its text is the extractor's work (extract/extraction.h).

#include "extract/extraction.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QMimeData;

namespace quillora::ui {

// Reads the text of artwork. Called from a worker thread, one call at a time;
// it must honour ExtractOptions::cancel. Tests give the window their own.
class Extractor {
public:
    virtual ~Extractor() = default;
    virtual extract::Extraction extractFile(const std::string& path,
                                            const extract::ExtractOptions& options) const = 0;
    virtual extract::Extraction extractImageBytes(std::string_view bytes,
                                                  const extract::ExtractOptions& options) const = 0;
};

// The extractor of an installation: the isolated helper beside the executable
// (or `helperPath`).
std::shared_ptr<const Extractor> isolatedExtractor(std::string helperPath = {});

// One piece of artwork: a file, or the encoded bytes of a pasted picture.
struct Artwork {
    QString file;     // a local file holding a PDF or an image
    QByteArray image; // PNG bytes, when `file` is empty
};

// The artwork `data` carries, if any:
// - exactly one URL, a local regular file whose first bytes are a PDF or an
//   image (the name does not count);
// - otherwise a picture without any plain text beside it (a screenshot; a copy
//   from a word processor brings text and a picture of it, and the text wins),
//   encoded as PNG.
// Anything else (text, rich text, other files, several files) is no artwork and
// goes into the editor as before.
std::optional<Artwork> artworkIn(const QMimeData& data);

// Whether `data` might carry artwork, cheaply (no file is read): while a drag
// moves over the editor.
bool mayCarryArtwork(const QMimeData& data);

} // namespace quillora::ui
