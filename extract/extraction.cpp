// File sniffing and the summaries of an extraction (see extraction.h).

#include "extract/extraction.h"

#include "sys/error.h"
#include "sys/file.h"
#include "sys/syserror.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora::extract {

namespace {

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
        return Error(ErrorCode::FileUnreadable, "无法打开文件" + sys::inQuotes(path) + "（" +
                                                    sys::systemReason(error) + "）。");
    };
    const auto notRegular = [&](const struct stat& st) {
        if (S_ISDIR(st.st_mode))
            return Error(ErrorCode::FileUnreadable,
                         sys::inQuotes(path) + "是一个文件夹，不是文件。");
        return Error(ErrorCode::Unsupported, sys::inQuotes(path) + "不是普通文件，无法提取文字。");
    };
    // A named pipe is not opened at all, not even for a moment: a writer
    // connecting to that opening would lose its bytes when it closed.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw unreadable(errno);
    if (!S_ISREG(st.st_mode))
        throw notRegular(st);
    // Replaced by something else between the two looks: the open does not
    // wait, and what was opened is looked at again.
    const sys::OpenedFile file = sys::openRegularFile(path);
    if (file.error != 0)
        throw unreadable(file.error);
    if (!file.fd)
        throw notRegular(file.st);
    std::string bytes;
    if (const int error = sys::readAll(file.fd.get(), bytes, sniffBytes))
        throw unreadable(error);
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
