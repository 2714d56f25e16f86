#include "report/render.h"

#include "sys/file.h"

#include <QFile>
#include <QFileInfo>

namespace quillora::report {

namespace {

[[noreturn]] void saveFailed(const QString& path, const std::string& why) {
    throw ReportError("无法保存审查记录" + sys::inQuotes(path.toStdString()) + "：" + why + "。");
}

} // namespace

std::optional<Format> formatOf(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QStringLiteral("pdf"))
        return Format::Pdf;
    if (suffix == QStringLiteral("html") || suffix == QStringLiteral("htm"))
        return Format::Html;
    return std::nullopt;
}

void save(const Record& record, const QString& path) {
    const std::optional<Format> format = formatOf(path);
    if (!format)
        saveFailed(path, "文件名应以 .pdf 或 .html 结尾");
    writeAtomically(path, *format == Format::Pdf ? toPdf(record) : toHtml(record));
}

void writeAtomically(const QString& path, const QByteArray& bytes) {
    try {
        sys::replaceFile(
            QFile::encodeName(path).toStdString(),
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const sys::FileError& e) {
        saveFailed(path, e.what());
    }
}

} // namespace quillora::report
