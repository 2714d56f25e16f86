// File sniffing and the summaries of an extraction (see extraction.h).

#include "extract/extraction.h"

#include <algorithm>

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
                       [](const Page& p) { return p.source == PageSource::Ocr; });
}

std::string Extraction::sourceName() const {
    if (kind == FileKind::Image)
        return "ocr";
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
        if (page.source == PageSource::Ocr) {
            sum += page.meanConfidence;
            ++n;
        }
    return n == 0 ? 0.0f : static_cast<float>(sum / n);
}

} // namespace quillora::extract
