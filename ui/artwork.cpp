/*
 * Decides whether dropped or pasted data is label artwork, and supplies the extractor that reads
 * such artwork. artworkIn tries a single local file first and a bare picture second.
 * mayCarryArtwork makes the same choice without opening the file or encoding the picture, so it
 * can say yes where artworkIn later finds nothing.
 */
#include "ui/artwork.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <utility>

namespace quillora::ui {

namespace {

class Isolated final : public Extractor {
public:
    explicit Isolated(std::string helperPath) : extractor_(std::move(helperPath)) {}
    extract::Extraction extractFile(const std::string& path,
                                    const extract::ExtractOptions& options) const override {
        return extractor_.extractFile(path, options);
    }
    extract::Extraction extractImageBytes(std::string_view bytes,
                                          const extract::ExtractOptions& options) const override {
        return extractor_.extractImageBytes(bytes, options);
    }

private:
    extract::IsolatedExtractor extractor_;
};

// The single local regular file `data` names, or an empty string.
QString singleLocalFile(const QMimeData& data) {
    if (!data.hasUrls())
        return {};
    const QList<QUrl> urls = data.urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return {};
    return urls.front().toLocalFile();
}

bool isArtworkFile(const QString& path) {
    try {
        // An empty path is answered without asking the extractor code.
        return !path.isEmpty() && extract::artworkKind(QFile::encodeName(path).toStdString()) !=
                                      extract::FileKind::Other;
    } catch (const extract::Error&) {
        return false; // not artwork: dropped into the editor as before
    }
}

bool pictureWithoutText(const QMimeData& data) {
    // Text of only spaces or line breaks counts as none, so such a picture still passes.
    return data.hasImage() && !data.hasUrls() && data.text().trimmed().isEmpty();
}

} // namespace

std::shared_ptr<const Extractor> isolatedExtractor(std::string helperPath) {
    return std::make_shared<Isolated>(std::move(helperPath));
}

bool mayCarryArtwork(const QMimeData& data) {
    return !singleLocalFile(data).isEmpty() || pictureWithoutText(data);
}

std::optional<Artwork> artworkIn(const QMimeData& data) {
    // A file that is not artwork ends the search; the picture test is for data without URLs.
    if (const QString file = singleLocalFile(data); !file.isEmpty())
        return isArtworkFile(file) ? std::optional(Artwork{file, {}}) : std::nullopt;
    if (!pictureWithoutText(data))
        return std::nullopt;
    const QImage image = qvariant_cast<QImage>(data.imageData());
    // hasImage() may be true although the data does not convert to a QImage, which then is null.
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    // Writes straight into `png`, which is declared first so that it outlives the buffer.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return Artwork{{}, png};
}

} // namespace quillora::ui
