// The helper's pages already recognised (see page_cache.h).

#include "extract/page_cache.h"

#include <QHashFunctions>

namespace quillora::extract::helper {

namespace {

// A hash of what makes two pictures identical: finds the candidates, which are
// then compared pixel by pixel. Only the bits that hold pixels count: each
// row's padding is left out, and so are the spare bits of the last byte of a
// bilevel row whose width is not a multiple of 8, which decoders leave as they
// find them.
std::size_t hashOf(const QImage& picture, int dpi, bool withImage) {
    std::size_t h = qHashMulti(0, picture.width(), picture.height(),
                               static_cast<int>(picture.format()), dpi, withImage);
    const QList<QRgb> colours = picture.colorTable();
    h = qHashBits(colours.constData(), static_cast<std::size_t>(colours.size()) * sizeof(QRgb), h);
    const std::size_t rowBits =
        static_cast<std::size_t>(picture.width()) * static_cast<std::size_t>(picture.depth());
    const std::size_t wholeBytes = rowBits / 8;
    const int spareBits = static_cast<int>(8 - rowBits % 8);
    // The pixels of a part byte: the high bits of a Mono row, the low of a
    // MonoLSB one.
    const auto partMask = static_cast<uchar>(
        picture.format() == QImage::Format_MonoLSB ? 0xFFu >> spareBits : 0xFFu << spareBits);
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* row = picture.constScanLine(y);
        h = qHashBits(row, wholeBytes, h);
        if (rowBits % 8 != 0)
            h = qHashMulti(h, static_cast<uchar>(row[wholeBytes] & partMask));
    }
    return h;
}

std::size_t bytesOf(const QImage& picture, const Page& page) {
    std::size_t n = static_cast<std::size_t>(picture.sizeInBytes()) + sizeof(Page) +
                    page.text.size() + page.image.pixels.size();
    for (const OcrLine& line : page.lines) {
        n += sizeof(OcrLine) + line.text.size() + line.uncertainSymbols.size() * sizeof(Box);
        for (const std::string& alternative : line.alternatives)
            n += sizeof(std::string) + alternative.size();
    }
    return n;
}

} // namespace

PageCache::PageCache(std::size_t maxEntries, std::size_t maxBytes)
    : maxEntries_(maxEntries), maxBytes_(maxBytes) {}

const Page* PageCache::find(const QImage& picture, int dpi, bool withImage) {
    if (entries_.empty())
        return nullptr;
    const std::size_t hash = hashOf(picture, dpi, withImage);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        // QImage's comparison: size, format, colours and the pixels themselves.
        if (it->hash != hash || it->dpi != dpi || it->withImage != withImage ||
            it->picture != picture)
            continue;
        entries_.splice(entries_.begin(), entries_, it);
        return &entries_.front().page;
    }
    return nullptr;
}

void PageCache::add(const QImage& picture, int dpi, bool withImage, const Page& page) {
    const std::size_t bytes = bytesOf(picture, page);
    if (bytes > maxBytes_ || maxEntries_ == 0)
        return;
    while (!entries_.empty() && (entries_.size() >= maxEntries_ || bytes_ + bytes > maxBytes_)) {
        bytes_ -= entries_.back().bytes;
        entries_.pop_back();
    }
    entries_.push_front(
        Entry{hashOf(picture, dpi, withImage), picture, dpi, withImage, page, bytes});
    bytes_ += bytes;
}

} // namespace quillora::extract::helper
