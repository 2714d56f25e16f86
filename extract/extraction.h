#pragma once

// Text taken from label artwork: PDF proofs and images. Everything that parses
// the untrusted file runs in the helper process `quillora-extract` (see
// IsolatedExtractor); this header is what the window, the command-line tool and
// the benchmark see of it.

#include "sys/error.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::sys {
class HelperRun;
}

namespace quillora::extract {

// What went wrong. The message of an Error is a complete Chinese sentence for the
// reviewer; the code lets programs and tests tell the cases apart.
enum class ErrorCode {
    FileUnreadable, // missing, a directory, no permission, read error
    Unsupported,    // neither a PDF nor an image format that can be read
    Damaged,        // a PDF or image whose content cannot be decoded
    Encrypted,      // a PDF that needs a password to open
    NoText,         // decoded, but no text was found on any page
    TimeLimit,      // the helper ran past its time limit
    MemoryLimit,    // the helper ran out of its memory limit
    Cancelled,      // the caller cancelled
    HelperFailed,   // the helper crashed, could not start or answered nonsense
};

class Error : public sys::CodedError<ErrorCode> {
public:
    using CodedError::CodedError;
};

// What a file is, by its first bytes (never by its name).
enum class FileKind { Pdf, Image, Other };
// How many of them tell every kind (a PDF's header may lie anywhere in its
// first kilobyte).
inline constexpr std::size_t sniffBytes = 1024;
FileKind sniff(std::string_view firstBytes);

// What the file at `path` is, by its first bytes: the one answer to "is this
// artwork?" for the window, the tool and the extractor. Never blocks: only a
// regular file is opened (a named pipe is not opened at all, so that a writer
// cannot connect to it meanwhile), without waiting, and checked again once
// open. Throws Error: FileUnreadable when it is missing, unreadable or a folder,
// Unsupported when it is not a regular file.
FileKind artworkKind(const std::string& path);

// How one page's text was obtained.
enum class PageSource {
    TextLayer, // the PDF page's own text
    Ocr,       // recognised from the page's picture
    Mixed,     // the visible text layer, and recognised pictured text beside it
};

// A box in page-image pixels.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

// One recognised line, for showing the reviewer what OCR read where.
struct OcrLine {
    Box box;
    std::string text;                  // UTF-8, as recognised (after clean-up)
    float confidence = 0;              // 0..100, Tesseract's line confidence
    std::vector<Box> uncertainSymbols; // characters recognised with low confidence
    // Other readings of the line (another model or engine) that differ from
    // `text`, cleaned up as `text` is; empty when the readings agreed.
    std::vector<std::string> alternatives;
};

// An 8-bit grey picture of an OCR'd page as it was recognised (after
// pre-processing), for the side window. Row-major, width*height bytes.
struct GreyImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

struct Page {
    PageSource source = PageSource::TextLayer;
    std::string text; // UTF-8, cleaned (folded, lines joined)
    // OCR and mixed pages only:
    float meanConfidence = 0; // 0..100
    std::vector<OcrLine> lines;
    GreyImage image;
    // Parts of the picture (in `image`'s pixels) that look like lines of text
    // but gave no text: shown and reported, never dropped silently.
    std::vector<Box> unread;
};

struct Extraction {
    FileKind kind = FileKind::Other; // Pdf or Image
    std::vector<Page> pages;
    // What the reviewer should know about how the text was read (a recognition
    // model that was missing and replaced), complete Chinese sentences.
    std::vector<std::string> notes;

    // The text of all pages, pages separated by a blank line.
    std::string text() const;
    bool anyOcr() const;
    // "text" is never returned here; "pdf-text", "ocr" or "mixed".
    std::string sourceName() const;
    // Mean OCR confidence over OCR pages (0 when none).
    float meanOcrConfidence() const;
};

struct Progress {
    int page = 0;  // 1-based page being worked on
    int pages = 0; // pages in all (0 while unknown)
};

struct ExtractOptions {
    // The helper's images travel back only when asked (the window's side view).
    bool wantImages = false;
    // Called from the calling thread between helper messages.
    std::function<void(const Progress&)> progress;
    // Set from any thread to stop; extract() then throws Error(Cancelled).
    const std::atomic<bool>* cancel = nullptr;
};

// The limits each job of the helper runs under. It gets `base` plus `perPage`
// for the first page; each page it starts gets `perPage` from then on, but the
// whole job never more than `base` + `perPage` × pages, nor `overall`. The
// processor time a job may use is capped as a backstop in case the wall-clock
// limit failed.
struct ExtractLimits {
    std::chrono::milliseconds base{20'000};
    std::chrono::milliseconds perPage{15'000};
    std::chrono::milliseconds overall{15 * 60'000};
    std::uint64_t memoryBytes = std::uint64_t{3} << 30; // address space of the helper
    // Processor time per job; 0: twice `overall` (at least 2 seconds).
    std::chrono::seconds processorTime{0};
};

// Runs `quillora-extract` beside the running executable (or `helperPath`) with a
// time limit scaled by page count and a memory limit. The helper is started for
// the first job and kept for the jobs after it (its recognition models stay
// loaded), one job at a time, until a job fails: a crash, a limit, a cancel, an
// answer that makes no sense or an error it reports ends it, and the next job
// starts a fresh one (as does a change of the environment it was started
// with). It ends by itself after two minutes without a job (its models hold
// hundreds of megabytes), and the next job starts a fresh one too. It is ended
// with the extractor. The methods may be called from any
// thread; calls wait for the job before them.
class IsolatedExtractor {
public:
    explicit IsolatedExtractor(std::string helperPath = {});
    IsolatedExtractor(std::string helperPath, const ExtractLimits& limits);
    ~IsolatedExtractor();
    IsolatedExtractor(const IsolatedExtractor&) = delete;
    IsolatedExtractor& operator=(const IsolatedExtractor&) = delete;

    const std::string& helperPath() const { return helperPath_; }

    Extraction extractFile(const std::string& path, const ExtractOptions& options = {}) const;
    // Encoded image bytes (a pasted screenshot, e.g. PNG), parsed in the helper.
    Extraction extractImageBytes(std::string_view bytes, const ExtractOptions& options = {}) const;

private:
    Extraction run(const std::string& path, FileKind kind, std::string_view picture,
                   const ExtractOptions& options) const;
    // One try of a job (`requestBytes`, on `what`) with the kept helper: its
    // result, or nothing when the helper had ended for want of work before it
    // read the job. Throws Error, sys::HelperError.
    std::optional<Extraction> attempt(const std::string& requestBytes, const std::string& what,
                                      std::chrono::steady_clock::time_point start,
                                      const ExtractOptions& options) const;
    // The kept helper, started when there is none (or it has ended, or the
    // environment has changed, meanwhile).
    sys::HelperRun& helper() const;

    std::string helperPath_;
    ExtractLimits limits_;
    mutable std::mutex mutex_; // one job at a time
    mutable std::unique_ptr<sys::HelperRun> helper_;
    mutable std::vector<std::string> helperEnvironment_; // the one it was started with
};

} // namespace quillora::extract
