// The helper's cache of recognised pages: a page is found only for a picture
// identical in every respect, and the cache keeps within its entries and bytes,
// letting the least recently used page go first.

#include "extract/page_cache.h"

#include <QImage>
#include <gtest/gtest.h>

namespace quillora::extract::helper::test {
namespace {

QImage picture(int width, int height, QRgb fill, QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, format);
    image.fill(fill);
    return image;
}

Page pageSaying(const std::string& text) {
    Page page;
    page.source = PageSource::Ocr;
    page.text = text;
    page.lines.push_back(OcrLine{Box{1, 2, 3, 4}, text, 90, {}, {"别的读法"}});
    return page;
}

TEST(PageCache, OnlyAnIdenticalPictureFindsThePage) {
    PageCache cache;
    const QImage known = picture(64, 32, qRgb(255, 255, 255));
    cache.add(known, 300, false, pageSaying("美白"));

    QImage copy = known.copy(); // the same pixels in another buffer
    const Page* found = cache.find(copy, 300, false);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->text, "美白");
    EXPECT_EQ(found->lines.at(0).alternatives, std::vector<std::string>{"别的读法"});

    QImage onePixel = known.copy();
    onePixel.setPixel(63, 31, qRgb(254, 255, 255));
    QImage indexed = picture(2, 2, 0, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(0, 0, 0)});
    QImage otherColours = indexed.copy();
    otherColours.setColorTable({qRgb(255, 255, 255)});
    cache.add(indexed, 300, false, pageSaying("黑"));
    const struct {
        const char* name;
        QImage picture;
        int dpi;
        bool withImage;
    } misses[] = {
        {"one pixel differs", onePixel, 300, false},
        {"other size", picture(32, 64, qRgb(255, 255, 255)), 300, false},
        {"other format", known.convertToFormat(QImage::Format_ARGB32), 300, false},
        {"other resolution", known, 150, false},
        {"image wanted", known, 300, true},
        {"other colour table", otherColours, 300, false},
    };
    for (const auto& m : misses)
        EXPECT_EQ(cache.find(m.picture, m.dpi, m.withImage), nullptr) << m.name;
    EXPECT_NE(cache.find(indexed.copy(), 300, false), nullptr);

    // Bilevel rows 13 pixels wide end in 3 spare bits, which one decoder sets
    // and another leaves clear: the same picture all the same.
    for (const QImage::Format format : {QImage::Format_Mono, QImage::Format_MonoLSB}) {
        SCOPED_TRACE(format);
        QImage bilevel(13, 4, format);
        bilevel.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        bilevel.fill(0);
        bilevel.setPixel(12, 3, 1);
        cache.add(bilevel, 300, false, pageSaying("点"));
        QImage spareBitsSet = bilevel.copy();
        for (int y = 0; y < spareBitsSet.height(); ++y)
            spareBitsSet.scanLine(y)[1] |= format == QImage::Format_Mono ? 0x07 : 0xE0;
        ASSERT_EQ(spareBitsSet, bilevel);
        EXPECT_NE(cache.find(spareBitsSet, 300, false), nullptr);
        QImage otherPixel = bilevel.copy();
        otherPixel.setPixel(11, 3, 1);
        EXPECT_EQ(cache.find(otherPixel, 300, false), nullptr);
    }
}

TEST(PageCache, KeepsWithinItsBoundsDroppingTheLeastRecentlyUsed) {
    // Each 100 × 100 RGB32 picture takes 40 000 bytes.
    std::vector<QImage> pictures;
    for (int i = 0; i < 4; ++i)
        pictures.push_back(picture(100, 100, qRgb(i, i, i)));

    PageCache fewEntries(3, std::size_t{1} << 30);
    for (int i = 0; i < 3; ++i)
        fewEntries.add(pictures[i], 300, false, pageSaying(std::to_string(i)));
    ASSERT_NE(fewEntries.find(pictures[0], 300, false), nullptr); // now the most recent
    fewEntries.add(pictures[3], 300, false, pageSaying("3"));
    EXPECT_EQ(fewEntries.size(), 3u);
    EXPECT_NE(fewEntries.find(pictures[0], 300, false), nullptr);
    EXPECT_EQ(fewEntries.find(pictures[1], 300, false), nullptr);
    EXPECT_NE(fewEntries.find(pictures[3], 300, false), nullptr);

    PageCache fewBytes(100, 100'000);
    for (int i = 0; i < 4; ++i)
        fewBytes.add(pictures[i], 300, false, pageSaying(std::to_string(i)));
    EXPECT_EQ(fewBytes.size(), 2u);
    EXPECT_LE(fewBytes.bytes(), 100'000u);
    EXPECT_NE(fewBytes.find(pictures[3], 300, false), nullptr);
    EXPECT_EQ(fewBytes.find(pictures[1], 300, false), nullptr);
    // A page over the whole budget is not kept, and drops nothing.
    fewBytes.add(picture(200, 200, qRgb(9, 9, 9)), 300, false, pageSaying("大"));
    EXPECT_EQ(fewBytes.size(), 2u);
}

} // namespace
} // namespace quillora::extract::helper::test
