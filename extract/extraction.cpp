// File sniffing and the summaries of an extraction (see extraction.h).

#include "extract/extraction.h"

#include "jet/error.h"
#include "jet/handles.h"
#include "jet/syserror.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora::extract {

namespace {

// Enough to tell every kind (a PDF's header may lie anywhere in its first
// kilobyte).
constexpr std::size_t sniffBytes = 1024;

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool isImage(std::string_view b) {
    using namespace std::string_view_literals;
    if (startsWith(b, "\x89PNG\r\n\x1A\n"sv) || startsWith(b, "\xFF\xD8\xFF"sv) ||
        startsWith(b, "II*\0"sv) || startsWith(b, "MM\0*"sv) || startsWith(b, "GIF87a"sv) ||
        startsWith(b, "GIF89a"sv))
        return true;
    if (startsWith(b, "RIFF"sv) && b.size() >= 12 && b.substr(8, 4) == "WEBP"sv)
        return true;
    // BMP: "BM", then the size of the info header that follows the 14-byte file
    // header is one of the known ones (two letters alone say too little).
    if (startsWith(b, "BM"sv) && b.size() >= 18) {
        const auto infoSize =
            static_cast<unsigned char>(b[14]) | static_cast<unsigned char>(b[15]) << 8 |
            static_cast<unsigned char>(b[16]) << 16 | static_cast<unsigned char>(b[17]) << 24;
        for (const unsigned known : {12u, 40u, 52u, 56u, 64u, 108u, 124u})
            if (static_cast<unsigned>(infoSize) == known)
                return true;
    }
    return false;
}

} // namespace

FileKind sniff(std::string_view firstBytes) {
    if (isImage(firstBytes))
        return FileKind::Image;
    // PDF readers accept the header anywhere in the first kilobyte.
    if (firstBytes.substr(0, 1024).find("%PDF-") != std::string_view::npos)
        return FileKind::Pdf;
    return FileKind::Other;
}

FileKind artworkKind(const std::string& path) {
    const auto unreadable = [&](int error) {
        return Error(ErrorCode::FileUnreadable, "无法打开文件" + jet::inQuotes(path) + "（" +
                                                    jet::systemReason(error) + "）。");
    };
    const auto notRegular = [&](const struct stat& st) {
        if (S_ISDIR(st.st_mode))
            return Error(ErrorCode::FileUnreadable,
                         jet::inQuotes(path) + "是一个文件夹，不是文件。");
        return Error(ErrorCode::Unsupported, jet::inQuotes(path) + "不是普通文件，无法提取文字。");
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw unreadable(errno);
    if (!S_ISREG(st.st_mode))
        throw notRegular(st);
    // Replaced by something else between the two looks: O_NONBLOCK keeps the
    // open from waiting, fstat sees what was opened.
    const jet::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        throw unreadable(errno);
    if (::fstat(fd.get(), &st) != 0)
        throw unreadable(errno);
    if (!S_ISREG(st.st_mode))
        throw notRegular(st);
    std::string bytes(sniffBytes, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            ::pread(fd.get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw unreadable(errno);
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return sniff(bytes);
}

std::string Extraction::text() const {
    std::string out;
    for (const Page& page : pages) {
        if (page.text.empty())
            continue;
        if (!out.empty())
            out += "\n\n";
        out += page.text;
    }
    return out;
}

bool Extraction::anyOcr() const {
    return std::any_of(pages.begin(), pages.end(),
                       [](const Page& p) { return p.source != PageSource::TextLayer; });
}

std::string Extraction::sourceName() const {
    if (kind == FileKind::Image)
        return "ocr";
    if (std::any_of(pages.begin(), pages.end(),
                    [](const Page& p) { return p.source == PageSource::Mixed; }))
        return "mixed";
    const bool ocr = anyOcr();
    const bool textLayer = std::any_of(pages.begin(), pages.end(), [](const Page& p) {
        return p.source == PageSource::TextLayer;
    });
    if (ocr && textLayer)
        return "mixed";
    return ocr ? "ocr" : "pdf-text";
}

float Extraction::meanOcrConfidence() const {
    double sum = 0;
    int n = 0;
    for (const Page& page : pages)
        if (page.source != PageSource::TextLayer) {
            sum += page.meanConfidence;
            ++n;
        }
    return n == 0 ? 0.0f : static_cast<float>(sum / n);
}

} // namespace quillora::extract
