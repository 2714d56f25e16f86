#pragma once

// The messages between the extractor and the helper `quillora-extract`: frames,
// each "QXF1" u8 type u32 length payload, all integers little-endian.
//
// On the helper's standard input, one frame per job:
//   type 'J' job:      u8 kind (0 PDF, 1 image), u8 images wanted (0, 1),
//                      u32 processor seconds the job may use, bytes path,
//                      bytes picture (a pasted picture's encoded bytes; the
//                      path is empty then)
// On its reply pipe, for each job a sequence of:
//   type 'P' progress: u32 page (1-based), u32 pages
//   type 'R' result:   u8 kind (0 PDF, 1 image), u32 pages, per page:
//                      u8 source (0 text layer, 1 OCR, 2 mixed), bytes text, f32 mean confidence,
//                      u32 lines, per line: box (4 × i32), bytes text, f32 confidence,
//                        u32 uncertain symbols, per symbol a box (4 × i32),
//                        u32 alternatives, per alternative bytes text;
//                      u32 width, u32 height, width*height grey bytes (0 × 0: none),
//                      u32 unread parts, per part a box;
//                      then u32 notes, per note bytes text
//   type 'E' error:    u32 error code, bytes message
// bytes: u32 length, then the bytes. The result or an error is the last frame
// of a job; after an error the helper ends, after a result it waits for the
// next job.
//
// The decoder reads what a helper that a hostile file may have taken over
// wrote: every count is checked against the bytes that remain before anything is
// allocated for it, every text must be valid UTF-8, numbers must be in range.

#include "extract/extraction.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace quillora::extract::detail {

// The environment variable in which the extractor passes its process number to
// the helper.
inline constexpr char parentVariable[] = "QUILLORA_EXTRACT_PARENT";

// The helper ends by itself after `defaultIdleSeconds` without a job, as its
// models hold hundreds of megabytes; the environment variable `idleVariable`
// sets another time (tests). It ends with exit code `idleExit` then, and the
// extractor gives a job that met such a helper to a fresh one.
inline constexpr int defaultIdleSeconds = 120;
inline constexpr char idleVariable[] = "QUILLORA_EXTRACT_IDLE_SECONDS";
inline constexpr int idleExit = 4;

// Largest frame accepted (the result of a many-page file with its images).
inline constexpr std::size_t maxFrame = std::size_t{1} << 30;
inline constexpr int maxPages = 10000;
inline constexpr int maxImageSide = 40000;

// One job for the helper.
struct Request {
    FileKind kind = FileKind::Pdf; // Pdf or Image
    bool wantImages = false;
    std::uint32_t processorSeconds = 0;
    std::string path;    // the file, or empty for `picture`
    std::string picture; // encoded picture bytes (pasted)
};

std::string encodeRequest(const Request& request);
// Decodes the request at the start of `data` as decodeFrame does a reply:
// returns how many bytes it took, or 0 when `data` holds only part of it.
// Throws MalformedReply for anything else.
std::size_t decodeRequest(std::string_view data, Request& request);

std::string encodeProgress(const Progress& progress);
std::string encodeResult(const Extraction& extraction);
std::string encodeError(ErrorCode code, std::string_view message);

// Bytes that are not a valid frame (as opposed to an error the helper reports).
class MalformedReply final : public Error {
public:
    using Error::Error;
};

// One decoded frame: progress or the result. An error frame is thrown as the
// Error it carries.
using Frame = std::variant<Progress, Extraction>;

// Decodes the frame at the start of `data`: returns how many bytes it took and
// sets `frame`, or returns 0 when `data` holds only part of a frame. Throws
// MalformedReply (code HelperFailed) for bytes that are not a valid frame, and the carried
// Error for an error frame.
std::size_t decodeFrame(std::string_view data, Frame& frame);

} // namespace quillora::extract::detail
