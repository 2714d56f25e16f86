#pragma once

// Artwork the extraction tests make: A6 PDFs of text or outlined lines, PNGs of
// a few words, and the error an extraction throws.

#include "extract/extraction.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPen>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillora::extract::test {

inline const char* const fontFamily = "WenQuanYi Zen Hei";

// A text paragraph broken over lines of equal width (美白 split at the first
// line end), a gap, and a short line.
inline const std::vector<std::string> labelLines = {
    "本品含有烟酰胺，能够美", "白肌肤，淡化色斑，令肌", "肤水润。", "", "净含量：50g"};

// A line of a test page, written as text or drawn as a path (no text layer), as
// print proofs often are.
struct PdfLine {
    std::string text;
    bool outlined = false;
};

// An A6 PDF, one page per entry of `pages`, lines at 14 pt, each page in a frame
// with a filled square (a logo) below the text: ink that is not text.
inline void writePdf(const std::string& path, const std::vector<std::vector<PdfLine>>& pages) {
    QPdfWriter writer(QString::fromStdString(path));
    writer.setPageSize(QPageSize(QPageSize::A6));
    writer.setResolution(300);
    QPainter painter(&writer);
    QFont font(fontFamily);
    font.setPixelSize(58); // 14 pt at 300 dpi
    painter.setFont(font);
    const double lineHeight = 58 * 1.4;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        painter.setPen(QPen(Qt::black, 6));
        painter.drawRect(20, 20, 1200, 1700);
        painter.fillRect(900, 1400, 200, 200, QColor(200, 40, 40));
        double y = 120;
        for (const auto& line : pages[i]) {
            if (line.outlined) {
                QPainterPath p;
                p.addText(QPointF(60, y), font, QString::fromStdString(line.text));
                painter.fillPath(p, Qt::black);
            } else {
                painter.drawText(QPointF(60, y), QString::fromStdString(line.text));
            }
            y += lineHeight; // an empty line leaves a gap
        }
    }
}

inline std::vector<PdfLine> labelPage(bool outlined) {
    std::vector<PdfLine> page;
    for (const auto& line : labelLines)
        page.push_back({line, outlined});
    return page;
}

// A PNG of a few big Chinese words.
inline std::string pngBytes(const QString& text, int width = 900, int height = 240,
                            const QColor& ground = Qt::white, const QColor& ink = Qt::black) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(ground);
    {
        QPainter painter(&image);
        QFont font(fontFamily);
        font.setPixelSize(64);
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(QRect(0, 0, width, height), Qt::AlignCenter, text);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The error `f` throws, or a failure when it returns.
inline Error errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return Error(ErrorCode::HelperFailed, "");
}

} // namespace quillora::extract::test
