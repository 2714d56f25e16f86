// Feeds mutated helper output to the extraction reply decoder, frame after
// frame, and round-trips extractions built from the same bytes. Bytes either
// decode or throw extract::Error; a frame that decodes is exactly what the
// encoder makes of what it decoded to; what the encoder makes decodes back to
// the same extraction. Anything else (crashes, other exceptions, reads out of
// bounds, allocations beyond -malloc_limit_mb) is a finding.

#include "extract/reply.h"

#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <string_view>

using namespace quillora::extract;

namespace {

// Writes the message to stderr, then traps, so the process dies and the fuzzer keeps the input.
// Being noreturn, it lets callers go on as if the checked condition held.
[[noreturn]] void finding(const char* what) {
    __builtin_fprintf(stderr, "extract_reply_fuzz: %s\n", what);
    __builtin_trap();
}

// std::get throws if the frame holds neither a Progress nor an Extraction; that is not an
// extract::Error, so it escapes decodeArbitrary and ends the run.
std::string encode(const detail::Frame& frame) {
    if (const auto* p = std::get_if<Progress>(&frame))
        return detail::encodeProgress(*p);
    return detail::encodeResult(std::get<Extraction>(frame));
}

// Takes frames off the front until the bytes are used up, a frame is incomplete or the decoder
// throws Error. Frames accepted before an Error have already been checked.
void decodeArbitrary(std::string_view bytes) {
    try {
        while (!bytes.empty()) {
            detail::Frame frame;
            const std::size_t used = detail::decodeFrame(bytes, frame);
            // Zero means no whole frame is there yet. Nothing would be removed from the view, so
            // going on would loop forever.
            if (used == 0)
                return;
            // Must come before remove_prefix, which is undefined for a count beyond the view's
            // size.
            if (used > bytes.size())
                finding("a frame longer than the bytes");
            if (encode(frame) != bytes.substr(0, used))
                finding("accepted a frame the encoder does not make of what it decoded to");
            bytes.remove_prefix(used);
        }
    } catch (const Error&) {
    }
}

// Each value is drawn on its own from 0 to maxImageSide inclusive, so a box may be empty and x +
// width may exceed maxImageSide. Braced initialisers run left to right, which keeps the result the
// same for the same input.
Box boxFrom(FuzzedDataProvider& in) {
    return Box{in.ConsumeIntegralInRange(0, detail::maxImageSide),
               in.ConsumeIntegralInRange(0, detail::maxImageSide),
               in.ConsumeIntegralInRange(0, detail::maxImageSide),
               in.ConsumeIntegralInRange(0, detail::maxImageSide)};
}

bool sameBox(const Box& a, const Box& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

void roundTrip(FuzzedDataProvider& in) {
    Extraction e;
    e.kind = in.ConsumeBool() ? FileKind::Pdf : FileKind::Image;
    const int pages = in.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < pages; ++i) {
        Page& page = e.pages.emplace_back();
        page.text = in.ConsumeRandomLengthString(32);
        // When this is false the page carries only text, and the other fields keep their defaults,
        // which are compared below as well.
        if (in.ConsumeBool()) {
            page.source = PageSource::Ocr;
            // The range leaves out NaN, which would differ from itself in the != comparisons
            // below.
            page.meanConfidence = in.ConsumeFloatingPointInRange(0.0f, 100.0f);
            const int lines = in.ConsumeIntegralInRange(0, 3);
            for (int l = 0; l < lines; ++l) {
                OcrLine& line = page.lines.emplace_back();
                line.box = boxFrom(in);
                line.text = in.ConsumeRandomLengthString(16);
                line.confidence = in.ConsumeFloatingPointInRange(0.0f, 100.0f);
                const int symbols = in.ConsumeIntegralInRange(0, 3);
                for (int s = 0; s < symbols; ++s)
                    line.uncertainSymbols.push_back(boxFrom(in));
            }
            page.image.width = in.ConsumeIntegralInRange(0, 8);
            // Either both sides are 0 or both are at least 1, never an image with only one empty
            // side.
            page.image.height = page.image.width == 0 ? 0 : in.ConsumeIntegralInRange(1, 8);
            page.image.pixels = in.ConsumeBytes<std::uint8_t>(
                static_cast<std::size_t>(page.image.width * page.image.height));
            // ConsumeBytes returns fewer bytes once the input runs out; the rest become zeros. A 3
            // x 2 image with 2 bytes left gets 4 zeros, so the pixel count still matches width *
            // height.
            page.image.pixels.resize(
                static_cast<std::size_t>(page.image.width * page.image.height));
        }
    }
    const std::string encoded = detail::encodeResult(e);
    detail::Frame frame;
    std::size_t used = 0;
    try {
        used = detail::decodeFrame(encoded, frame);
    } catch (const Error&) {
        // Texts from the fuzzer need not be UTF-8; such a result is refused.
        return;
    }
    // Also catches a return of 0, which would leave no decoded result in frame to compare.
    if (used != encoded.size())
        finding("a whole result not taken as one frame");
    const Extraction& back = std::get<Extraction>(frame);
    // Equal page counts are needed before back.pages is indexed below; the line and symbol counts
    // are checked first for the same reason.
    if (back.kind != e.kind || back.pages.size() != e.pages.size())
        finding("result does not round-trip (shape)");
    for (std::size_t i = 0; i < e.pages.size(); ++i) {
        const Page &a = e.pages[i], &b = back.pages[i];
        if (a.source != b.source || a.text != b.text || a.meanConfidence != b.meanConfidence ||
            a.lines.size() != b.lines.size() || a.image.pixels != b.image.pixels ||
            a.image.width != b.image.width || a.image.height != b.image.height)
            finding("result does not round-trip (page)");
        for (std::size_t l = 0; l < a.lines.size(); ++l) {
            const OcrLine &x = a.lines[l], &y = b.lines[l];
            if (!sameBox(x.box, y.box) || x.text != y.text || x.confidence != y.confidence ||
                x.uncertainSymbols.size() != y.uncertainSymbols.size())
                finding("result does not round-trip (line)");
            for (std::size_t s = 0; s < x.uncertainSymbols.size(); ++s)
                if (!sameBox(x.uncertainSymbols[s], y.uncertainSymbols[s]))
                    finding("result does not round-trip (symbol)");
        }
    }
    // Cut anywhere, it is incomplete, not wrong.
    const auto cut = in.ConsumeIntegralInRange<std::size_t>(0, encoded.size() - 1);
    // At least one byte is missing, and a cut of 0 gives an empty view. An Error thrown here is
    // not caught, so it ends the run too. The call reuses frame, so `back` must not be read
    // afterwards.
    if (detail::decodeFrame(std::string_view(encoded).substr(0, cut), frame) != 0)
        finding("a cut frame decoded");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    decodeArbitrary(std::string_view(reinterpret_cast<const char*>(data), size));
    // The provider starts afresh on the same bytes and gives minimum values when they run out, so
    // even empty input round-trips an Image extraction without pages.
    FuzzedDataProvider in(data, size);
    roundTrip(in);
    return 0;
}
