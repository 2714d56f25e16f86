#pragma once

// Pages the helper has recognised, by the picture they were recognised from: a
// proof that repeats one picture on every page (a sheet of identical labels, a
// catalogue's recurring panel) is recognised once, and the other pages take
// its result. Kept for the helper's life, across its jobs, within a few dozen
// entries and a memory budget; the least recently used entry goes first.

#include "extract/extraction.h"

#include <QImage>
#include <cstddef>
#include <list>

namespace quillora::extract::helper {

class PageCache {
public:
    static constexpr std::size_t defaultEntries = 40;
    static constexpr std::size_t defaultBytes = std::size_t{256} << 20;

    explicit PageCache(std::size_t maxEntries = defaultEntries,
                       std::size_t maxBytes = defaultBytes);

    // The page recognised from a picture identical to `picture` (size, format,
    // colour table and every pixel) at `dpi`, with its image when `withImage`;
    // nullptr when there is none.
    const Page* find(const QImage& picture, int dpi, bool withImage);
    // Keeps `page`, recognised from `picture` at `dpi`, unless it alone is over
    // the budget; older entries go as needed.
    void add(const QImage& picture, int dpi, bool withImage, const Page& page);

    std::size_t size() const { return entries_.size(); }
    std::size_t bytes() const { return bytes_; }

private:
    struct Entry {
        std::size_t hash = 0;
        QImage picture; // shared with the caller's copy: no pixels are copied
        int dpi = 0;
        bool withImage = false;
        Page page;
        std::size_t bytes = 0;
    };

    std::size_t maxEntries_;
    std::size_t maxBytes_;
    std::list<Entry> entries_; // most recently used first
    std::size_t bytes_ = 0;
};

} // namespace quillora::extract::helper
