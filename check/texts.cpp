#include "check/texts.h"

#include <QString>

namespace quillora::check {

std::string completionMessage(std::int64_t hitCount) {
    return hitCount == 0 ? "查找完成,未发现违禁词汇！" : "欢迎使用本系统正式版，查询已经完成！";
}

std::string resultLine(std::int64_t hitCount) {
    return "系统共查出违禁词汇 " + std::to_string(hitCount) + " 个";
}

std::string variantsStatusLine(std::size_t variantCount) {
    return "另有疑似变体 " + std::to_string(variantCount) + " 处（橙色波浪线）";
}

std::string allowedStatusLine(std::size_t allowedCount) {
    return "另有例外用法 " + std::to_string(allowedCount) + " 处（灰色虚线，不计入）";
}

std::string variantsNotSearchedMessage(std::string_view reason) {
    return std::string(reason) + (reason.ends_with("。") ? "" : "。") +
           "本次只查找了违禁词原文，未查找疑似变体。";
}

std::string applicationTitle(std::string_view executablePath) {
    const std::size_t slash = executablePath.find_last_of('/');
    std::string_view name =
        slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1);
    name = name.substr(0, name.find('.'));
    QString title = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    if (title.isEmpty())
        return {};
    // The first character keeps its case; a surrogate pair counts as one.
    const qsizetype first = title.at(0).isHighSurrogate() && title.size() > 1 ? 2 : 1;
    return (title.left(first) + title.mid(first).toLower()).toStdString();
}

std::string errorBoxText(std::string_view message) {
    std::string text(message);
    if (text.empty())
        return text;
    // A sentence that already ends in the ideographic full stop has its stop.
    if (text.ends_with("。"))
        return text;
    // Every other non-ASCII character encodes in GBK with a lead byte of 0x81 or
    // more (or as '?' when it has no GBK form), both after '.'.
    const auto last = static_cast<unsigned char>(text.back());
    if (last >= 0x80 || last > '.')
        text.push_back('.');
    return text;
}

} // namespace quillora::check
