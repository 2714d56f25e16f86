#include "tools/quillora-check/report_option.h"

#include "jet/error.h"
#include "report/record.h"
#include "report/render.h"
#include "sys/error.h"
#include "tools/common.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <cstdio>
#include <exception>
#include <ostream>
#include <sys/stat.h>

namespace quillora::tools {

std::string reportPath(const std::string& value) {
    if (!report::formatOf(QString::fromStdString(value)))
        throw UsageError("审查记录的文件名" + sys::inQuotes(value) +
                         "应以 .pdf 或 .html 结尾（按扩展名选择格式）。");
    return value;
}

void refuseInputAsRecord(const std::string& record, const std::vector<std::string>& files) {
    // The same file by device and inode: also through a link of either kind.
    struct stat target {};
    if (::stat(record.c_str(), &target) != 0)
        return; // a record that does not exist yet is no label
    for (const std::string& file : files) {
        struct stat input {};
        if (file != "-" && ::stat(file.c_str(), &input) == 0 && input.st_dev == target.st_dev &&
            input.st_ino == target.st_ino)
            throw UsageError("审查记录文件" + sys::inQuotes(record) + "就是要检查的文件" +
                             sys::inQuotes(file) + "，写入记录会覆盖它；请另选记录的文件名。");
    }
}

ReportCollector::ReportCollector(std::string path, const std::string& databasePath,
                                 const std::vector<list::Word>& words, const jet::Digest& snapshot)
    : path_(std::move(path)), words_(words) {
    report::DatabaseFacts facts;
    try {
        facts = report::databaseFacts(databasePath, words.size(), snapshot);
    } catch (const report::ReportError&) {
        // The list was read a moment ago; a file gone since is named as unknown.
        facts.wordCount = words.size();
    }
    record_ = std::make_unique<report::Record>(
        report::makeRecord(QDateTime::currentDateTime(), std::move(facts)));
}

ReportCollector::~ReportCollector() = default;

void ReportCollector::add(const std::string& file, std::u16string text,
                          const check::MatchResult& result, std::vector<check::Variant> variants,
                          bool fromImage, std::vector<check::AllowedUse> allowed,
                          std::size_t unread) {
    const QString source = file == "-" ? QStringLiteral("标准输入") : QString::fromStdString(file);
    record_->sections.push_back(report::makeSection(source, fromImage, std::move(text), words_,
                                                    result, std::move(variants),
                                                    std::move(allowed)));
    record_->sections.back().unread = unread;
}

namespace {

// Qt's own notes on the platform it runs on (in English, about a display or a
// runtime folder the record does not need) stay out of the tool's messages.
void quietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtFatalMsg)
        std::fputs((text.toStdString() + "\n").c_str(), stderr);
}

} // namespace

bool ReportCollector::write(std::ostream& err) {
    std::string message;
    const QtMessageHandler previousHandler = qInstallMessageHandler(quietQtMessages);
    const auto restoreHandler = qScopeGuard([&] { qInstallMessageHandler(previousHandler); });
    try {
        // Laying text out needs a Qt GUI application; the tool runs on the
        // offscreen platform, so that no display is needed, or used.
        // (The arguments outlive the application, which may take some out.)
        int argc = 3;
        char name[] = "quillora-check";
        char platformOption[] = "-platform";
        char platform[] = "offscreen";
        char* argv[] = {name, platformOption, platform, nullptr};
        std::unique_ptr<QGuiApplication> application;
        if (!QCoreApplication::instance()) {
            application = std::make_unique<QGuiApplication>(argc, argv);
        } else if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            throw report::ReportError("程序没有图形环境，无法排版审查记录。");
        }
        report::save(*record_, QString::fromStdString(path_));
        return true;
    } catch (...) {
        message = sys::userMessage(std::current_exception());
    }
    err << message << "\n";
    err.flush();
    return false;
}

} // namespace quillora::tools
