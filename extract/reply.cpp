// The reply codec of the extraction helper (see reply.h).

#include "extract/reply.h"

#include "jet/utf8.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace quillora::extract::detail {

namespace {

constexpr std::string_view magic = "QXF1";
constexpr std::size_t headerSize = 4 + 1 + 4;

void put32(std::string& s, std::uint32_t v) {
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    s.append(b, 4);
}
void putFloat(std::string& s, float f) {
    put32(s, std::bit_cast<std::uint32_t>(f));
}
void putBytes(std::string& s, std::string_view b) {
    put32(s, static_cast<std::uint32_t>(b.size()));
    s += b;
}
void putBox(std::string& s, const Box& b) {
    put32(s, static_cast<std::uint32_t>(b.x));
    put32(s, static_cast<std::uint32_t>(b.y));
    put32(s, static_cast<std::uint32_t>(b.width));
    put32(s, static_cast<std::uint32_t>(b.height));
}

std::string frame(char type, const std::string& payload) {
    std::string s;
    s.reserve(headerSize + payload.size());
    s += magic;
    s += type;
    put32(s, static_cast<std::uint32_t>(payload.size()));
    s += payload;
    return s;
}

[[noreturn]] void bad() {
    throw MalformedReply(ErrorCode::HelperFailed, "文字提取程序返回的数据不完整或无法识别。");
}

class Cursor {
public:
    explicit Cursor(std::string_view data) : d_(data) {}
    std::size_t left() const { return d_.size() - p_; }
    std::string_view take(std::size_t n) {
        if (left() < n)
            bad();
        auto r = d_.substr(p_, n);
        p_ += n;
        return r;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)[0]); }
    std::uint32_t u32() {
        auto b = take(4);
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(b[static_cast<std::size_t>(i)]);
        return v;
    }
    // A count of items that each take at least `itemSize` bytes.
    std::uint32_t count(std::size_t itemSize) {
        const std::uint32_t n = u32();
        if (n > left() / itemSize)
            bad();
        return n;
    }
    float confidence() {
        const float f = std::bit_cast<float>(u32());
        if (!std::isfinite(f) || f < 0 || f > 100)
            bad();
        return f;
    }
    std::string text() {
        const std::string_view b = take(u32());
        std::size_t i = 0;
        while (i < b.size())
            if (!jet::utf8::next(b, i))
                bad();
        return std::string(b);
    }
    Box box() {
        Box b;
        b.x = static_cast<std::int32_t>(u32());
        b.y = static_cast<std::int32_t>(u32());
        b.width = static_cast<std::int32_t>(u32());
        b.height = static_cast<std::int32_t>(u32());
        if (b.x < 0 || b.y < 0 || b.width < 0 || b.height < 0 || b.x > maxImageSide ||
            b.y > maxImageSide || b.width > maxImageSide || b.height > maxImageSide)
            bad();
        return b;
    }

private:
    std::string_view d_;
    std::size_t p_ = 0;
};

Extraction decodeResult(Cursor& c) {
    Extraction e;
    const std::uint8_t kind = c.u8();
    if (kind > 1)
        bad();
    e.kind = kind == 0 ? FileKind::Pdf : FileKind::Image;
    // A page takes at least 1 + 4 + 4 + 4 + 8 bytes.
    const std::uint32_t pages = c.count(21);
    if (pages > static_cast<std::uint32_t>(maxPages))
        bad();
    e.pages.reserve(pages);
    for (std::uint32_t i = 0; i < pages; ++i) {
        Page& page = e.pages.emplace_back();
        const std::uint8_t source = c.u8();
        if (source > 2)
            bad();
        page.source = source == 0   ? PageSource::TextLayer
                      : source == 1 ? PageSource::Ocr
                                    : PageSource::Mixed;
        page.text = c.text();
        page.meanConfidence = c.confidence();
        const std::uint32_t lines = c.count(16 + 4 + 4 + 4);
        page.lines.reserve(lines);
        for (std::uint32_t l = 0; l < lines; ++l) {
            OcrLine& line = page.lines.emplace_back();
            line.box = c.box();
            line.text = c.text();
            line.confidence = c.confidence();
            const std::uint32_t symbols = c.count(16);
            line.uncertainSymbols.reserve(symbols);
            for (std::uint32_t s = 0; s < symbols; ++s)
                line.uncertainSymbols.push_back(c.box());
        }
        const std::uint32_t width = c.u32();
        const std::uint32_t height = c.u32();
        if (width > static_cast<std::uint32_t>(maxImageSide) ||
            height > static_cast<std::uint32_t>(maxImageSide) || (width == 0) != (height == 0))
            bad();
        const std::uint64_t size = std::uint64_t{width} * height;
        if (size > c.left())
            bad();
        const std::string_view pixels = c.take(static_cast<std::size_t>(size));
        page.image.width = static_cast<int>(width);
        page.image.height = static_cast<int>(height);
        page.image.pixels.assign(pixels.begin(), pixels.end());
        if (page.source == PageSource::TextLayer &&
            (!page.lines.empty() || width != 0 || page.meanConfidence != 0))
            bad();
    }
    return e;
}

} // namespace

std::string encodeProgress(const Progress& progress) {
    std::string p;
    put32(p, static_cast<std::uint32_t>(progress.page));
    put32(p, static_cast<std::uint32_t>(progress.pages));
    return frame('P', p);
}

std::string encodeResult(const Extraction& extraction) {
    std::string p;
    p += static_cast<char>(extraction.kind == FileKind::Pdf ? 0 : 1);
    put32(p, static_cast<std::uint32_t>(extraction.pages.size()));
    for (const Page& page : extraction.pages) {
        p += static_cast<char>(page.source == PageSource::TextLayer ? 0
                               : page.source == PageSource::Ocr     ? 1
                                                                    : 2);
        putBytes(p, page.text);
        putFloat(p, page.meanConfidence);
        put32(p, static_cast<std::uint32_t>(page.lines.size()));
        for (const OcrLine& line : page.lines) {
            putBox(p, line.box);
            putBytes(p, line.text);
            putFloat(p, line.confidence);
            put32(p, static_cast<std::uint32_t>(line.uncertainSymbols.size()));
            for (const Box& b : line.uncertainSymbols)
                putBox(p, b);
        }
        put32(p, static_cast<std::uint32_t>(page.image.width));
        put32(p, static_cast<std::uint32_t>(page.image.height));
        p.append(reinterpret_cast<const char*>(page.image.pixels.data()), page.image.pixels.size());
    }
    return frame('R', p);
}

std::string encodeError(ErrorCode code, std::string_view message) {
    std::string p;
    put32(p, static_cast<std::uint32_t>(code));
    putBytes(p, message);
    return frame('E', p);
}

std::size_t decodeFrame(std::string_view data, Frame& out) {
    // Reject a wrong magic as soon as its bytes are there.
    if (data.substr(0, magic.size()) != magic.substr(0, std::min(magic.size(), data.size())))
        bad();
    if (data.size() < headerSize)
        return 0;
    Cursor header(data);
    header.take(4);
    const char type = static_cast<char>(header.u8());
    const std::uint32_t length = header.u32();
    if (length > maxFrame || (type != 'P' && type != 'R' && type != 'E'))
        bad();
    if (data.size() - headerSize < length)
        return 0;
    Cursor c(data.substr(headerSize, length));
    if (type == 'P') {
        Progress p;
        const std::uint32_t page = c.u32();
        const std::uint32_t pages = c.u32();
        if (page > static_cast<std::uint32_t>(maxPages) ||
            pages > static_cast<std::uint32_t>(maxPages) || (pages != 0 && page > pages))
            bad();
        p.page = static_cast<int>(page);
        p.pages = static_cast<int>(pages);
        out = p;
    } else if (type == 'R') {
        out = decodeResult(c);
    } else {
        const std::uint32_t code = c.u32();
        if (code > static_cast<std::uint32_t>(ErrorCode::HelperFailed))
            bad();
        std::string message = c.text();
        if (message.empty() || message.find('\0') != std::string::npos || c.left() != 0)
            bad();
        throw Error(static_cast<ErrorCode>(code), message);
    }
    if (c.left() != 0)
        bad();
    return headerSize + length;
}

} // namespace quillora::extract::detail
