/*
 * Checks the built-in user guide in two ways: its Markdown, parsed into a QTextDocument, must open
 * with the title and contain the main sections, and the document filled by loadUserGuide must
 * resolve every image it names. The tests share no state.
 */
#include "ui/userguide.h"

#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFormat>
#include <gtest/gtest.h>

namespace quillora::ui {
namespace {

TEST(UserGuide, RendersFromTheResourceWithItsFirstHeading) {
    QTextDocument document;
    document.setMarkdown(userGuideMarkdown());
    const QTextBlock first = document.begin();
    EXPECT_EQ(first.blockFormat().headingLevel(), 1);
    EXPECT_EQ(first.text(), QStringLiteral("Quillora 使用指南"));
    // The sections a reviewer and a list keeper look for.
    const QString text = document.toPlainText();
    // This searches plain text, so a phrase in the body passes as well as a heading.
    for (const QString& heading : {QStringLiteral("查询一段标签文字"), QStringLiteral("审查记录"),
                                   QStringLiteral("维护词库"), QStringLiteral("常见问题")})
        EXPECT_TRUE(text.contains(heading)) << heading.toStdString();
}

TEST(UserGuide, EveryPictureItNamesShowsFromTheResource) {
    QTextDocument document;
    loadUserGuide(document);
    int pictures = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QString name = format.toImageFormat().name();
            const QVariant image = document.resource(QTextDocument::ImageResource, QUrl(name));
            // A variant that holds no image converts to a null QImage.
            EXPECT_FALSE(image.value<QImage>().isNull()) << name.toStdString();
            ++pictures;
        }
    }
    // With no pictures the loop checks nothing, so that must fail too.
    EXPECT_GT(pictures, 0);
}

} // namespace
} // namespace quillora::ui
