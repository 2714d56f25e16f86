// The messages between the extractor and its helper: what the encoder makes
// decodes back to the same extraction or job, a frame in pieces waits for the
// rest, and bytes a helper taken over by a hostile file might write are
// refused, as are jobs that make no sense.

#include "extract/reply.h"

#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace quillora::extract::test {
namespace {

using namespace std::string_literals;

// One text-layer page, one recognised page and one note, so that the encoding has empty fields as
// well as filled ones. The malformed cases count byte offsets into this encoding: a change to the
// pages, to their texts or to the single note at the end moves the bytes they mean to damage.
Extraction sample() {
    Extraction e;
    e.kind = FileKind::Pdf;
    Page text;
    text.source = PageSource::TextLayer;
    text.text = "产品名称：美白霜";
    e.pages.push_back(text);
    Page ocr;
    ocr.source = PageSource::Ocr;
    ocr.text = "祛斑";
    // 91.5, like 88.25 below, is exact in binary floating point, so the round trip can compare it
    // with EXPECT_EQ.
    ocr.meanConfidence = 91.5f;
    OcrLine line;
    line.box = Box{1, 2, 30, 12};
    line.text = "祛斑";
    line.confidence = 88.25f;
    line.uncertainSymbols = {Box{16, 2, 15, 12}};
    line.alternatives = {"祛痘", "法斑"};
    ocr.lines.push_back(line);
    ocr.image.width = 3;
    ocr.image.height = 2;
    // One value for each pixel of the 3 by 2 image; 255 also tries a byte beyond the range of a
    // signed char.
    ocr.image.pixels = {0, 10, 20, 30, 40, 255};
    ocr.unread = {Box{0, 1, 3, 1}};
    e.pages.push_back(ocr);
    e.notes = {"未找到标准中文文字识别模型。"};
    return e;
}

// Least significant byte first whatever the machine's own order, because the value is shifted and
// not copied from memory: 8 becomes 08 00 00 00.
std::string le32(std::uint32_t v) {
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// Nine bytes of header, then the payload: four of magic, one for the type, four for the length of
// the payload alone. The substr(9) calls below rely on that size. The length always fits the
// payload given, so a case built here has to be refused for its type or its content.
std::string frame(char type, const std::string& payload) {
    return "QXF1"s + type + le32(static_cast<std::uint32_t>(payload.size())) + payload;
}

TEST(Reply, RoundTrip) {
    const Extraction original = sample();
    // Two frames back to back, as a stream may deliver them: decodeFrame must take the first,
    // return its length and leave the second alone.
    const std::string bytes =
        detail::encodeProgress(Progress{1, 2}) + detail::encodeResult(original);
    detail::Frame frame;
    const std::size_t first = detail::decodeFrame(bytes, frame);
    ASSERT_GT(first, 0u);
    ASSERT_TRUE(std::holds_alternative<Progress>(frame));
    EXPECT_EQ(std::get<Progress>(frame).page, 1);
    EXPECT_EQ(std::get<Progress>(frame).pages, 2);
    ASSERT_EQ(detail::decodeFrame(std::string_view(bytes).substr(first), frame),
              bytes.size() - first);
    // A reference into frame, so nothing may be decoded into frame again while back is in use.
    const Extraction& back = std::get<Extraction>(frame);
    EXPECT_EQ(back.kind, FileKind::Pdf);
    ASSERT_EQ(back.pages.size(), 2u);
    EXPECT_EQ(back.pages[0].text, "产品名称：美白霜");
    EXPECT_EQ(back.pages[1].source, PageSource::Ocr);
    EXPECT_EQ(back.pages[1].meanConfidence, 91.5f);
    ASSERT_EQ(back.pages[1].lines.size(), 1u);
    EXPECT_EQ(back.pages[1].lines[0].text, "祛斑");
    EXPECT_EQ(back.pages[1].lines[0].confidence, 88.25f);
    EXPECT_EQ(back.pages[1].lines[0].box.width, 30);
    ASSERT_EQ(back.pages[1].lines[0].uncertainSymbols.size(), 1u);
    EXPECT_EQ(back.pages[1].lines[0].uncertainSymbols[0].x, 16);
    EXPECT_EQ(back.pages[1].lines[0].alternatives, original.pages[1].lines[0].alternatives);
    EXPECT_EQ(back.notes, original.notes);
    EXPECT_EQ(back.pages[1].image.pixels, original.pages[1].image.pixels);
    ASSERT_EQ(back.pages[1].unread.size(), 1u);
    EXPECT_EQ(back.pages[1].unread[0].width, 3);
    EXPECT_TRUE(back.pages[0].unread.empty());
    EXPECT_EQ(back.text(), "产品名称：美白霜\n\n祛斑");
    EXPECT_EQ(back.sourceName(), "mixed");
    // The mean is that of the recognised page alone; the text-layer page must not pull it down.
    EXPECT_FLOAT_EQ(back.meanOcrConfidence(), 91.5f);
}

// A page of text layer and recognised text keeps its source, and makes the
// file mixed even when it is the only page.
TEST(Reply, MixedPageRoundTrip) {
    Extraction original;
    original.kind = FileKind::Pdf;
    // Starts from the recognised page, so lines, image and mean confidence are there and only the
    // source differs.
    Page page = sample().pages[1];
    page.source = PageSource::Mixed;
    original.pages.push_back(page);
    detail::Frame frame;
    const std::string bytes = detail::encodeResult(original);
    ASSERT_EQ(detail::decodeFrame(bytes, frame), bytes.size());
    const Extraction& back = std::get<Extraction>(frame);
    ASSERT_EQ(back.pages.size(), 1u);
    EXPECT_EQ(back.pages[0].source, PageSource::Mixed);
    EXPECT_EQ(back.sourceName(), "mixed");
    EXPECT_TRUE(back.anyOcr());
    EXPECT_FLOAT_EQ(back.meanOcrConfidence(), 91.5f);
}

TEST(Reply, PartialFramesWait) {
    const std::string bytes = detail::encodeResult(sample());
    detail::Frame frame;
    // The cuts run from no bytes at all to all but the last one. A return of 0 asks for more; an
    // unfinished frame must not throw, or a slow writer would look like a broken one.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_EQ(detail::decodeFrame(std::string_view(bytes).substr(0, cut), frame), 0u) << cut;
}

TEST(Reply, ErrorFrameThrowsTheCarriedError) {
    detail::Frame frame;
    // An error frame is not handed back in frame: decodeFrame throws what it carries. The handler
    // for MalformedReply stands first so that a refused frame cannot pass for the carried error.
    try {
        detail::decodeFrame(detail::encodeError(ErrorCode::Encrypted, "PDF 文件已加密。"), frame);
        FAIL() << "no error";
    } catch (const detail::MalformedReply&) {
        FAIL() << "taken as malformed";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::Encrypted);
        EXPECT_STREQ(e.what(), "PDF 文件已加密。");
    }
}

TEST(Reply, MalformedFramesRefused) {
    const std::string result = detail::encodeResult(sample());
    // The payload without its nine-byte header, so that a damaged copy can be framed again with a
    // length that fits.
    const std::string payload = result.substr(9);
    // Replaces one byte and keeps the size, so the offsets below stay true for the damaged copy.
    auto withByte = [&](std::size_t at, char value) {
        std::string p = payload;
        p[at] = value;
        return frame('R', p);
    };
    // Offsets in the payload: kind 0, pages 1..4, page 0 source 5, text length 6..9.
    const std::size_t page1 = 1 + 4 + 1 + 4 + std::strlen("产品名称：美白霜") + 4 + 4 + 4 + 4 + 4;
    // The second page begins at 54: 10 bytes before the first text, 24 for its eight three-byte
    // characters, and 20 of fixed fields after it. Its source byte is there, its text length at 55
    // and its text at 59.
    const std::size_t ocrText = page1 + 1;
    // Just behind the six bytes of text: 55 + 4 + 6 = 65.
    const std::size_t confidence = ocrText + 4 + std::strlen("祛斑");
    // The bits of a quiet NaN in IEEE 754 single precision, kept as an integer so that le32 can
    // write them.
    const std::uint32_t nan = 0x7FC00000;
    // The notes at the end: their count, one note's length and its bytes.
    const std::size_t notes = 4 + 4 + sample().notes[0].size();
    // Numbers are stored low byte first, so changing the last byte of one makes it huge: byte 4
    // turns 2 pages into 0x10000002, byte 9 turns a text length of 24 into 0x40000018. A header
    // claiming 0xFFFFFFFF bytes must be refused at once, not waited for. The job at the end is
    // well formed but belongs to the other direction.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"wrong magic", "QXF2P" + le32(8) + le32(1) + le32(1)},
        {"not a frame at all", "hello, world"},
        {"unknown type", frame('X', le32(1) + le32(1))},
        {"frame too large", "QXF1R" + le32(0xFFFFFFFF)},
        {"progress beyond the page count", frame('P', le32(3) + le32(2))},
        {"progress with bytes left over", frame('P', le32(1) + le32(2) + "x")},
        {"unknown file kind", withByte(0, 7)},
        {"more pages than bytes", withByte(4, 0x10)},
        {"unknown page source", withByte(5, 3)},
        {"text longer than the frame", withByte(9, 0x40)},
        {"invalid UTF-8", withByte(ocrText + 4, '\xFF')},
        {"confidence not a number",
         frame('R', payload.substr(0, confidence) + le32(nan) + payload.substr(confidence + 4))},
        {"text-layer page with OCR lines", withByte(page1, 0)},
        {"image bytes missing", frame('R', payload.substr(0, payload.size() - 1))},
        {"bytes after the result", frame('R', payload + "x")},
        {"an empty note",
         frame('R', payload.substr(0, payload.size() - notes) + le32(1) + le32(0))},
        {"invalid UTF-8 in a note", withByte(payload.size() - 1, '\xFF')},
        {"error with an unknown code", frame('E', le32(99) + le32(1) + "x")},
        {"error without a message", frame('E', le32(1) + le32(0))},
        {"a job", detail::encodeRequest(detail::Request{FileKind::Pdf, false, 1, "a.pdf", {}})},
    };
    for (const auto& c : cases) {
        detail::Frame out;
        try {
            // Any return is a failure here, 0 included: waiting for more bytes cannot mend these
            // frames.
            detail::decodeFrame(c.bytes, out);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const detail::MalformedReply& e) {
            EXPECT_EQ(e.code(), ErrorCode::HelperFailed) << c.name;
        } catch (const Error& e) {
            // Ending here means the frame was believed as the helper's own error report, which the
            // two bad error frames must not achieve.
            ADD_FAILURE() << c.name << ": carried error " << e.what();
        }
    }
}

TEST(Request, RoundTripsAndWaitsForTheRest) {
    // One job names a file, the other brings the bytes themselves. The picture is the 8-byte PNG
    // signature and 300 zero bytes, so its 308 bytes survive only if the length is carried and not
    // found by looking for a NUL.
    const detail::Request jobs[] = {
        {FileKind::Pdf, false, 1800, "标签/proof.pdf", {}},
        {FileKind::Image, true, 2, {}, "\x89PNG\r\n\x1a\n"s + std::string(300, '\0')},
    };
    for (const detail::Request& job : jobs) {
        const std::string bytes = detail::encodeRequest(job);
        detail::Request back;
        for (std::size_t cut = 0; cut < bytes.size(); ++cut)
            ASSERT_EQ(detail::decodeRequest(std::string_view(bytes).substr(0, cut), back), 0u);
        // The start of another frame behind the job is neither an error nor counted: the result is
        // the length of the job alone.
        ASSERT_EQ(detail::decodeRequest(bytes + "QXF1", back), bytes.size());
        EXPECT_EQ(back.kind, job.kind);
        EXPECT_EQ(back.wantImages, job.wantImages);
        EXPECT_EQ(back.processorSeconds, job.processorSeconds);
        EXPECT_EQ(back.path, job.path);
        EXPECT_EQ(back.picture, job.picture);
    }
}

TEST(Request, MalformedJobsRefused) {
    // Lays out a job by hand: kind, images flag, 60 seconds of processor time, then path and
    // picture, each behind its length. Kind and flag are plain numbers so that values outside the
    // enum and the bool can be sent.
    const auto job = [](std::uint8_t kind, std::uint8_t images, const std::string& path,
                        const std::string& picture) {
        // The braces matter: with parentheses, std::string would take kind as a count and images
        // as the character to repeat.
        return frame('J', std::string{char(kind), char(images)} + le32(60) +
                              le32(static_cast<std::uint32_t>(path.size())) + path +
                              le32(static_cast<std::uint32_t>(picture.size())) + picture);
    };
    // The left-over byte is framed again with a length that includes it, so it lies inside the
    // job. That is refused, whereas bytes behind a complete frame are left for the next one.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a reply", detail::encodeProgress(Progress{1, 1})},
        {"unknown kind", job(2, 0, "a.pdf", {})},
        {"images neither wanted nor not", job(0, 2, "a.pdf", {})},
        {"neither path nor picture", job(1, 0, {}, {})},
        {"path and picture", job(1, 0, "a.png", "PNG")},
        {"a PDF as picture bytes", job(0, 0, {}, "%PDF-1.4")},
        {"bytes left over", frame('J', job(0, 0, "a.pdf", {}).substr(9) + "x")},
    };
    for (const auto& c : cases) {
        detail::Request out;
        EXPECT_THROW(detail::decodeRequest(c.bytes, out), detail::MalformedReply) << c.name;
    }
}

} // namespace
} // namespace quillora::extract::test
