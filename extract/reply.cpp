// The reply codec of the extraction helper (see reply.h).

#include "extract/reply.h"

#include "sys/utf8.h"
#include "sys/wire.h"

#include <bit>
#include <cmath>

namespace quillora::extract::detail {

namespace {

constexpr std::string_view magic = "QXF1";
// Magic, type and payload length: 9 bytes. frame() writes them and frameAt() reads them in this
// order.
constexpr std::size_t headerSize = 4 + 1 + 4;

using sys::wire::malformed;
using sys::wire::Writer;

// The casts keep the bits of a negative number; Cursor::box() casts back and refuses it.
void putBox(Writer& w, const Box& b) {
    w.u32(static_cast<std::uint32_t>(b.x));
    w.u32(static_cast<std::uint32_t>(b.y));
    w.u32(static_cast<std::uint32_t>(b.width));
    w.u32(static_cast<std::uint32_t>(b.height));
}

// The length precedes the payload, so each encoder builds its whole payload first and wraps it
// here.
std::string frame(char type, const std::string& payload) {
    std::string s;
    s.reserve(headerSize + payload.size());
    Writer w(s);
    w.raw(magic);
    w.u8(static_cast<std::uint8_t>(type));
    w.u32(static_cast<std::uint32_t>(payload.size()));
    w.raw(payload);
    return s;
}

// The protocol's own checks on top of the wire form: texts are valid UTF-8,
// confidences and boxes in range.
class Cursor : public sys::wire::Cursor {
public:
    using sys::wire::Cursor::Cursor;
    float confidence() {
        const float f = f32();
        // NaN is neither below 0 nor above 100, so the range tests alone would let it through.
        if (!std::isfinite(f) || f < 0 || f > 100)
            malformed();
        return f;
    }
    // Checks the whole text before copying it; the returned string does not depend on the frame's
    // buffer.
    std::string text() {
        const std::string_view b = bytes();
        std::size_t i = 0;
        while (i < b.size())
            if (!sys::utf8::next(b, i))
                malformed();
        return std::string(b);
    }
    Box box() {
        Box b;
        b.x = static_cast<std::int32_t>(u32());
        b.y = static_cast<std::int32_t>(u32());
        b.width = static_cast<std::int32_t>(u32());
        b.height = static_cast<std::int32_t>(u32());
        // Each number is limited on its own, not the box against an image. A right or bottom edge
        // is thus at most 40000 + 40000 = 80000, which fits an int when x and width are added
        // later.
        if (b.x < 0 || b.y < 0 || b.width < 0 || b.height < 0 || b.x > maxImageSide ||
            b.y > maxImageSide || b.width > maxImageSide || b.height > maxImageSide)
            malformed();
        return b;
    }
};

// Reads the fields in exactly the order encodeResult() writes them, so the two must change
// together. Bytes left over after the notes are decode()'s to refuse.
Extraction decodeResult(Cursor& c) {
    Extraction e;
    const std::uint8_t kind = c.u8();
    if (kind > 1)
        malformed();
    e.kind = kind == 0 ? FileKind::Pdf : FileKind::Image;
    // A page takes at least 1 + 4 + 4 + 4 + 8 + 4 bytes.
    const std::uint32_t pages = c.count(25);
    if (pages > static_cast<std::uint32_t>(maxPages))
        malformed();
    e.pages.reserve(pages);
    for (std::uint32_t i = 0; i < pages; ++i) {
        Page& page = e.pages.emplace_back();
        const std::uint8_t source = c.u8();
        if (source > 2)
            malformed();
        page.source = source == 0   ? PageSource::TextLayer
                      : source == 1 ? PageSource::Ocr
                                    : PageSource::Mixed;
        page.text = c.text();
        page.meanConfidence = c.confidence();
        // An empty line still takes 32 bytes: its box, the length of its text, its confidence and
        // two counts. The argument must follow the format: too large a minimum would refuse valid
        // results.
        const std::uint32_t lines = c.count(16 + 4 + 4 + 4 + 4);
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
            // An empty alternative is just its 4-byte length.
            const std::uint32_t alternatives = c.count(4);
            line.alternatives.reserve(alternatives);
            for (std::uint32_t a = 0; a < alternatives; ++a)
                line.alternatives.push_back(c.text());
        }
        const std::uint32_t width = c.u32();
        const std::uint32_t height = c.u32();
        // Both sides are zero (no image) or neither is: 0 × 5 is refused.
        if (width > static_cast<std::uint32_t>(maxImageSide) ||
            height > static_cast<std::uint32_t>(maxImageSide) || (width == 0) != (height == 0))
            malformed();
        // The pixels carry no length of their own; it follows from the sides, one byte per pixel,
        // and is checked against the remaining bytes before anything is copied.
        const std::uint64_t size = std::uint64_t{width} * height;
        if (size > c.left())
            malformed();
        const std::string_view pixels = c.take(static_cast<std::size_t>(size));
        page.image.width = static_cast<int>(width);
        page.image.height = static_cast<int>(height);
        page.image.pixels.assign(pixels.begin(), pixels.end());
        const std::uint32_t unread = c.count(16);
        page.unread.reserve(unread);
        for (std::uint32_t u = 0; u < unread; ++u)
            page.unread.push_back(c.box());
        // A page read from its text layer carries its text and nothing that comes from
        // recognition. Testing the width is enough, as the height is zero exactly when the width
        // is.
        if (page.source == PageSource::TextLayer &&
            (!page.lines.empty() || width != 0 || page.meanConfidence != 0 || !page.unread.empty()))
            malformed();
    }
    const std::uint32_t notes = c.count(4);
    for (std::uint32_t n = 0; n < notes; ++n) {
        std::string note = c.text();
        // encodeResult() writes notes as they are, so a single empty one makes the whole result
        // undecodable.
        if (note.empty())
            malformed();
        e.notes.push_back(std::move(note));
    }
    return e;
}

} // namespace

// Exactly one of path and picture must be filled, and a PDF needs the path; decodeJob() refuses
// any other request. The fixed fields take 14 bytes, within the 16 reserved.
std::string encodeRequest(const Request& request) {
    std::string p;
    p.reserve(4 + 4 + 4 + 4 + request.path.size() + request.picture.size());
    Writer w(p);
    w.u8(request.kind == FileKind::Pdf ? 0 : 1);
    w.u8(request.wantImages ? 1 : 0);
    w.u32(request.processorSeconds);
    w.bytes(request.path);
    w.bytes(request.picture);
    return frame('J', p);
}

std::string encodeProgress(const Progress& progress) {
    std::string p;
    Writer w(p);
    w.u32(static_cast<std::uint32_t>(progress.page));
    w.u32(static_cast<std::uint32_t>(progress.pages));
    return frame('P', p);
}

// Nothing is checked here: values outside the ranges decodeResult() accepts are written all the
// same and refused on the other side.
std::string encodeResult(const Extraction& extraction) {
    std::string p;
    Writer w(p);
    w.u8(extraction.kind == FileKind::Pdf ? 0 : 1);
    w.u32(static_cast<std::uint32_t>(extraction.pages.size()));
    for (const Page& page : extraction.pages) {
        w.u8(page.source == PageSource::TextLayer ? 0 : page.source == PageSource::Ocr ? 1 : 2);
        w.bytes(page.text);
        w.f32(page.meanConfidence);
        w.u32(static_cast<std::uint32_t>(page.lines.size()));
        for (const OcrLine& line : page.lines) {
            putBox(w, line.box);
            w.bytes(line.text);
            w.f32(line.confidence);
            w.u32(static_cast<std::uint32_t>(line.uncertainSymbols.size()));
            for (const Box& b : line.uncertainSymbols)
                putBox(w, b);
            w.u32(static_cast<std::uint32_t>(line.alternatives.size()));
            for (const std::string& a : line.alternatives)
                w.bytes(a);
        }
        w.u32(static_cast<std::uint32_t>(page.image.width));
        w.u32(static_cast<std::uint32_t>(page.image.height));
        // Written without a length, so the vector must hold exactly width × height bytes;
        // otherwise the decoder would read the fields that follow from the wrong place.
        w.raw(std::string_view(reinterpret_cast<const char*>(page.image.pixels.data()),
                               page.image.pixels.size()));
        w.u32(static_cast<std::uint32_t>(page.unread.size()));
        for (const Box& b : page.unread)
            putBox(w, b);
    }
    w.u32(static_cast<std::uint32_t>(extraction.notes.size()));
    for (const std::string& note : extraction.notes)
        w.bytes(note);
    return frame('R', p);
}

// The message must be non-empty valid UTF-8 without a zero byte, or decode() reports a malformed
// reply in place of this error.
std::string encodeError(ErrorCode code, std::string_view message) {
    std::string p;
    Writer w(p);
    w.u32(static_cast<std::uint32_t>(code));
    w.bytes(message);
    return frame('E', p);
}

namespace {

// The frame at the start of `data`: its type and payload, and how many bytes it
// took; 0 when `data` holds only part of it.
std::size_t frameAt(std::string_view data, char& type, std::string_view& payload) {
    // Reject a wrong magic as soon as its bytes are there.
    if (data.substr(0, magic.size()) != magic.substr(0, std::min(magic.size(), data.size())))
        malformed();
    // A correct beginning, such as "QXF", is only incomplete. `type` and `payload` are left
    // untouched then.
    if (data.size() < headerSize)
        return 0;
    Cursor header(data);
    header.take(4);
    type = static_cast<char>(header.u8());
    const std::uint32_t length = header.u32();
    // Checked before waiting for the payload, so an excessive length is refused from the header
    // alone instead of making the caller gather bytes for it.
    if (length > maxFrame)
        malformed();
    // The subtraction cannot wrap, as a full header is known to be there.
    if (data.size() - headerSize < length)
        return 0;
    // A view into `data`, valid only as long as the caller's buffer.
    payload = data.substr(headerSize, length);
    return headerSize + length;
}

std::size_t decode(std::string_view data, Frame& out) {
    char type = 0;
    std::string_view payload;
    const std::size_t taken = frameAt(data, type, payload);
    // frameAt() sets the type once the header is complete, even when it returns 0 for a partial
    // payload. An unknown type is thus refused at once, while a shorter header, with the type
    // still 0, just waits for more bytes.
    if (type != 'P' && type != 'R' && type != 'E' && data.size() >= headerSize)
        malformed();
    if (taken == 0)
        return 0;
    Cursor c(payload);
    if (type == 'P') {
        Progress p;
        const std::uint32_t page = c.u32();
        const std::uint32_t pages = c.u32();
        // A total of 0 sets no bound on the page: 3 of 0 passes, 3 of 2 does not.
        if (page > static_cast<std::uint32_t>(maxPages) ||
            pages > static_cast<std::uint32_t>(maxPages) || (pages != 0 && page > pages))
            malformed();
        p.page = static_cast<int>(page);
        p.pages = static_cast<int>(pages);
        out = p;
    } else if (type == 'R') {
        out = decodeResult(c);
    } else {
        const std::uint32_t code = c.u32();
        // HelperFailed is the highest code accepted, so a code numbered above it would be refused
        // until this test changes.
        if (code > static_cast<std::uint32_t>(ErrorCode::HelperFailed))
            malformed();
        std::string message = c.text();
        // The leftover bytes are checked here too, because the throw below skips the check at the
        // end.
        if (message.empty() || message.find('\0') != std::string::npos || c.left() != 0)
            malformed();
        // Not a Malformed, so it passes through decodeFrame()'s handler to the caller as the
        // helper's own error.
        throw Error(static_cast<ErrorCode>(code), message);
    }
    // `out` has already been assigned when this throws, so it counts only once a byte count is
    // returned.
    if (c.left() != 0)
        malformed();
    // The caller drops this many bytes to reach the next frame; `data` may hold more than one.
    return taken;
}

std::size_t decodeJob(std::string_view data, Request& out) {
    char type = 0;
    std::string_view payload;
    const std::size_t taken = frameAt(data, type, payload);
    if (type != 'J' && data.size() >= headerSize)
        malformed();
    if (taken == 0)
        return 0;
    Cursor c(payload);
    const std::uint8_t kind = c.u8();
    const std::uint8_t images = c.u8();
    if (kind > 1 || images > 1)
        malformed();
    out.kind = kind == 0 ? FileKind::Pdf : FileKind::Image;
    out.wantImages = images == 1;
    out.processorSeconds = c.u32();
    // Read with bytes(), not text(): a path need not be UTF-8, and a picture is binary.
    out.path = c.bytes();
    out.picture = c.bytes();
    c.expectEnd();
    // The first comparison is true when both are empty or both are filled. A picture alone passes
    // for kind 1 but not for kind 0, which needs a path.
    if (out.path.empty() == out.picture.empty() || (kind == 0 && out.path.empty()))
        malformed();
    return taken;
}

} // namespace

// MalformedReply is itself an Error, so a caller that treats broken bytes differently from a
// reported error must catch it before Error.
std::size_t decodeFrame(std::string_view data, Frame& frame) {
    try {
        return decode(data, frame);
    } catch (const sys::wire::Malformed&) {
        throw MalformedReply(ErrorCode::HelperFailed, "文字提取程序返回的数据不完整或无法识别。");
    }
}

// Like decodeFrame(), but with no error frame to pass on: a request that breaks the format
// surfaces as MalformedReply.
std::size_t decodeRequest(std::string_view data, Request& request) {
    try {
        return decodeJob(data, request);
    } catch (const sys::wire::Malformed&) {
        throw MalformedReply(ErrorCode::HelperFailed, "文字提取程序收到的任务无法识别。");
    }
}

} // namespace quillora::extract::detail
