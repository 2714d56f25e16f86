#include "ui/userguide.h"

#include <QFile>

namespace quillora::ui {

namespace {
// The folder of the resource that ui/CMakeLists.txt builds from docs/.
const QString guideFolder = QStringLiteral(":/docs/");
} // namespace

QString userGuideMarkdown() {
    QFile guide(guideFolder + QStringLiteral("用户指南.md"));
    // The guide is built in; a program without it is a broken build, and the
    // help window then says so rather than showing nothing.
    if (!guide.open(QIODevice::ReadOnly))
        return QStringLiteral("# 使用指南\n\n本程序中缺少使用指南。");
    return QString::fromUtf8(guide.readAll());
}

QUrl userGuideBaseUrl() {
    return QUrl(QStringLiteral("qrc") + guideFolder);
}

} // namespace quillora::ui
