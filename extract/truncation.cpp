// The structural end of encoded pictures (see truncation.h). Every read is
// bounds-checked: the bytes may be hostile.

#include "extract/truncation.h"

#include <cstdint>
#include <optional>

namespace quillora::extract::helper {

namespace {

using namespace std::string_view_literals;

// Reads integers of either byte order at given offsets; nullopt past the end.
class Bytes {
public:
    Bytes(std::string_view b, bool bigEndian = false) : b_(b), big_(bigEndian) {}
    std::size_t size() const { return b_.size(); }

    std::optional<std::uint32_t> u8(std::uint64_t at) const { return get(at, 1); }
    std::optional<std::uint32_t> u16(std::uint64_t at) const { return get(at, 2); }
    std::optional<std::uint32_t> u32(std::uint64_t at) const { return get(at, 4); }
    bool has(std::uint64_t at, std::uint64_t n) const {
        return at <= b_.size() && n <= b_.size() - at;
    }
    std::string_view at(std::uint64_t at, std::size_t n) const {
        return has(at, n) ? b_.substr(at, n) : std::string_view();
    }

private:
    std::optional<std::uint32_t> get(std::uint64_t at, int n) const {
        if (!has(at, static_cast<std::uint64_t>(n)))
            return std::nullopt;
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            const std::uint32_t byte =
                static_cast<unsigned char>(b_[at + static_cast<std::uint64_t>(i)]);
            v |= big_ ? byte << (8 * (n - 1 - i)) : byte << (8 * i);
        }
        return v;
    }

    std::string_view b_;
    bool big_;
};

// Chunks (u32 length, type, data, CRC) up to IEND.
bool pngCut(const Bytes& b) {
    std::uint64_t at = 8;
    while (true) {
        const auto length = Bytes(b.at(at, 4), true).u32(0);
        if (!length)
            return true;
        const std::string_view type = b.at(at + 4, 4);
        const std::uint64_t next = at + 12 + *length;
        if (type.empty() || !b.has(at, next - at))
            return true;
        if (type == "IEND"sv)
            return false;
        at = next;
    }
}

// Marker segments up to EOI, the entropy-coded data after each SOS skipped
// (within it 0xFF is followed by 0x00 or a restart marker). A picture without
// a scan (a header alone) holds nothing to show.
bool jpegCut(const Bytes& b) {
    std::uint64_t at = 2;
    bool scanned = false;
    while (true) {
        const auto ff = b.u8(at);
        if (!ff)
            return true;
        if (*ff != 0xFF) {
            ++at; // stray byte between segments: decoders skip it too
            continue;
        }
        auto marker = b.u8(at + 1);
        while (marker && *marker == 0xFF) { // fill bytes
            ++at;
            marker = b.u8(at + 1);
        }
        if (!marker)
            return true;
        at += 2;
        if (*marker == 0xD9)
            return !scanned;
        if (*marker == 0x01 || (*marker >= 0xD0 && *marker <= 0xD7))
            continue; // no length
        const auto length = Bytes(b.at(at, 2), true).u16(0);
        if (!length || *length < 2 || !b.has(at, *length))
            return true;
        at += *length;
        if (*marker != 0xDA)
            continue;
        scanned = true;
        // Entropy-coded data up to the next marker other than a restart.
        while (true) {
            const auto byte = b.u8(at);
            if (!byte)
                return true;
            if (*byte != 0xFF) {
                ++at;
                continue;
            }
            const auto next = b.u8(at + 1);
            if (!next)
                return true;
            if (*next == 0x00 || (*next >= 0xD0 && *next <= 0xD7)) {
                at += 2;
                continue;
            }
            break;
        }
    }
}

// Data sub-blocks (u8 size, data) up to the empty one; the offset after it.
std::optional<std::uint64_t> skipSubBlocks(const Bytes& b, std::uint64_t at) {
    while (true) {
        const auto size = b.u8(at);
        if (!size)
            return std::nullopt;
        ++at;
        if (*size == 0)
            return at;
        if (!b.has(at, *size))
            return std::nullopt;
        at += *size;
    }
}

// Header, logical screen, colour table, then extensions and images up to the
// trailer (0x3B).
bool gifCut(const Bytes& b) {
    const auto flags = b.u8(10);
    if (!flags)
        return true;
    std::uint64_t at = 13;
    if (*flags & 0x80)
        at += 3u << ((*flags & 7) + 1);
    while (true) {
        const auto introducer = b.u8(at);
        if (!introducer)
            return true;
        if (*introducer == 0x3B)
            return false;
        std::optional<std::uint64_t> next;
        if (*introducer == 0x21) {
            next = skipSubBlocks(b, at + 2);
        } else if (*introducer == 0x2C) {
            const auto local = b.u8(at + 9);
            if (!local)
                return true;
            std::uint64_t data = at + 10;
            if (*local & 0x80)
                data += 3u << ((*local & 7) + 1);
            next = skipSubBlocks(b, data + 1); // after the LZW code size
        } else {
            return false; // not a block: the decoder judges the rest
        }
        if (!next)
            return true;
        at = *next;
    }
}

// The pixel rows must lie within the file: uncompressed rows from the size and
// depth, compressed ones from the size the header gives.
bool bmpCut(const Bytes& b) {
    const auto offset = b.u32(10), infoSize = b.u32(14);
    if (!offset || !infoSize)
        return true;
    std::uint64_t width = 0, height = 0, bits = 0, compression = 0, imageSize = 0;
    if (*infoSize == 12) {
        const auto w = b.u16(18), h = b.u16(20), d = b.u16(24);
        if (!w || !h || !d)
            return true;
        width = *w, height = *h, bits = *d;
    } else {
        const auto w = b.u32(18), h = b.u32(22), d = b.u16(28), c = b.u32(30), s = b.u32(34);
        if (!w || !h || !d || !c || !s)
            return true;
        const auto magnitude = [](std::uint32_t v) {
            const auto signedValue = static_cast<std::int64_t>(static_cast<std::int32_t>(v));
            return static_cast<std::uint64_t>(signedValue < 0 ? -signedValue : signedValue);
        };
        width = magnitude(*w), height = magnitude(*h), bits = *d, compression = *c, imageSize = *s;
    }
    const bool rows = compression == 0 || compression == 3 || compression == 6;
    const std::uint64_t data = rows ? (width * bits + 31) / 32 * 4 * height : imageSize;
    return !b.has(*offset, data);
}

// Each image file directory, and the strips or tiles it names, within the file.
bool tiffCut(std::string_view bytes) {
    const Bytes b(bytes, bytes[0] == 'M');
    auto ifd = b.u32(4);
    for (int directories = 0; ifd && *ifd != 0; ++directories) {
        if (directories > 100000)
            return false; // a loop of directories: the decoder judges it
        const auto entries = b.u16(*ifd);
        if (!entries || !b.has(*ifd + 2, std::uint64_t{*entries} * 12 + 4))
            return true;
        std::optional<std::uint64_t> offsets, counts, n;
        std::uint32_t offsetType = 0, countType = 0;
        for (std::uint32_t e = 0; e < *entries; ++e) {
            const std::uint64_t entry = *ifd + 2 + std::uint64_t{e} * 12;
            const std::uint32_t tag = *b.u16(entry), type = *b.u16(entry + 2);
            const std::uint64_t count = *b.u32(entry + 4);
            if (type != 3 && type != 4)
                continue;
            const std::uint64_t width = type == 3 ? 2 : 4;
            const std::uint64_t values = count * width <= 4 ? entry + 8 : *b.u32(entry + 8);
            if ((tag == 273 || tag == 324) && !offsets) {
                offsets = values, offsetType = type, n = count;
            } else if ((tag == 279 || tag == 325) && !counts) {
                counts = values, countType = type;
            }
            if (!b.has(values, count * width))
                return true;
        }
        if (offsets && counts) {
            auto value = [&](std::uint64_t at, std::uint32_t type, std::uint64_t i) {
                return type == 3 ? b.u16(at + 2 * i) : b.u32(at + 4 * i);
            };
            for (std::uint64_t i = 0; i < *n; ++i) {
                const auto o = value(*offsets, offsetType, i), c = value(*counts, countType, i);
                if (!o || !c || !b.has(*o, *c))
                    return true;
            }
        }
        ifd = b.u32(*ifd + 2 + std::uint64_t{*entries} * 12);
    }
    return !ifd;
}

} // namespace

bool cutShort(std::string_view bytes) {
    const Bytes b(bytes);
    if (bytes.starts_with("\x89PNG\r\n\x1A\n"sv))
        return pngCut(b);
    if (bytes.starts_with("\xFF\xD8"sv))
        return jpegCut(b);
    if (bytes.starts_with("GIF87a"sv) || bytes.starts_with("GIF89a"sv))
        return gifCut(b);
    if (bytes.starts_with("BM"sv))
        return bmpCut(b);
    if (bytes.starts_with("II*\0"sv) || bytes.starts_with("MM\0*"sv))
        return tiffCut(bytes);
    if (bytes.starts_with("RIFF"sv) && bytes.substr(8, 4) == "WEBP"sv) {
        const auto size = b.u32(4);
        return !size || !b.has(8, *size);
    }
    return false;
}

} // namespace quillora::extract::helper
