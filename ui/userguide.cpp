#include "ui/userguide.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTextDocument>
#include <QUrl>

namespace quillora::ui {

namespace {
// The folder of the resource that ui/CMakeLists.txt builds from docs/.
const QString guideFolder = QStringLiteral(":/docs/");
const QString picturesFolder = QStringLiteral("images/");
} // namespace

QString userGuideMarkdown() {
    QFile guide(guideFolder + QStringLiteral("用户指南.md"));
    // The guide is built in; a program without it is a broken build, and the
    // help window then says so rather than showing nothing.
    if (!guide.open(QIODevice::ReadOnly))
        return QStringLiteral("# 使用指南\n\n本程序中缺少使用指南。");
    return QString::fromUtf8(guide.readAll());
}

void loadUserGuide(QTextDocument& document) {
    // Setting the text clears the document's resources: the pictures go in after it.
    document.setMarkdown(userGuideMarkdown());
    const QDir pictures(guideFolder + picturesFolder);
    for (const QString& name : pictures.entryList({QStringLiteral("*.png")}, QDir::Files))
        document.addResource(QTextDocument::ImageResource, QUrl(picturesFolder + name),
                             QImage(pictures.filePath(name)));
}

} // namespace quillora::ui
