#include "list/database.h"
#include "list/listfile.h"
#include "sys/error.h"
#include "tools/words/commands.h"
#include "wordlist/lint.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

namespace quillora::tools::words {

namespace {

using sys::inQuotes;

// The bytes of the list file, or std::nullopt when it cannot be read.
std::optional<std::string> listFileBytes(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad())
        return std::nullopt;
    return bytes;
}

// Every refused line of a list, then how many there were.
void reportRefused(std::ostream& err, const std::string& listPath, const list::RefusedList& refused,
                   const list::ListFile& file) {
    for (const std::string& p : refused.problems)
        err << "词表" << inQuotes(listPath) << p << "\n";
    err << "词表中有 " << refused.problems.size()
        << (refused.form == list::ListForm::Plain ? " 行不能使用" : " 处不能使用")
        << "，没有写入数据库。\n";
    if (file.damagedUtf8)
        err << "词表中有不是 UTF-8 的字节，也无法确定它是哪种编码的文本：" << list::saveAsUtf8Advice
            << "\n";
}

} // namespace

WordsExit build(const Arguments& a, const Run& run) {
    if (a.positional.size() != 1 || !a.output)
        throw UsageError{"build 需要一个词表文件和 -o 数据库文件。"};
    const std::string& listPath = a.positional[0];
    const auto bytes = listFileBytes(listPath);
    if (!bytes) {
        run.err << "无法读取词表文件" << inQuotes(listPath) << "。\n";
        return WordsExit::Error;
    }
    const list::ListFile file = list::readListFile(listPath, *bytes);
    if (const auto* unreadable = std::get_if<list::UnreadableList>(&file.list)) {
        run.err << "词表" << inQuotes(listPath) << unreadable->message << "\n";
        return WordsExit::Error;
    }
    if (const auto* refused = std::get_if<list::RefusedList>(&file.list)) {
        reportRefused(run.err, listPath, *refused, file);
        return WordsExit::Error;
    }
    const list::WordList& words = std::get<list::WordList>(file.list);
    // What was read in a way the writer may not have meant: written, and said.
    for (const std::string& note : words.notes)
        run.err << "注意：词表" << inQuotes(listPath) << note << "\n";
    const list::FileList read = list::fileList(words);
    // An empty word database lets every label pass: only on request.
    if (read.entries.empty() && !a.allowEmpty) {
        run.err << "词表" << inQuotes(listPath)
                << "中没有词：生成的词库会是空的，之后的每次检查都不会发现违禁词。没有写入数据库；"
                   "确实要生成空词库时，请加上 --allow-empty。\n";
        return WordsExit::Error;
    }
    // The list's own mistakes do not stop the build (the list is the keeper's),
    // but are said: a line per kind of error, with its count and one example.
    const QStringList errors = wordlist::errorSummary(wordlist::lint(read.entries, read.shape));
    for (const QString& line : errors)
        run.err << "注意：词表" << inQuotes(listPath) << "中有 " << line.toStdString() << "\n";
    if (!errors.empty())
        run.err << "注意：词表仍照样写入；用 quillora-words lint 查看每一处。\n";
    list::SaveRequest request;
    // Through a symbolic link to the file it names: the link stays a link.
    request.path = writeTarget(*a.output);
    request.password = passwordSource(a.passwordStdin, run.in, run.context.programDir)().value;
    request.entries = &read.entries;
    request.shape = read.shape;
    request.force = a.force;
    request.backup = false; // a word database of ours is replaced as it is
    list::SaveResult saved;
    try {
        saved = list::saveList(request, jet::IsolatedReader(run.context.readerHelper));
    } catch (const list::SaveRefused& e) {
        run.err << e.what()
                << (e.reason() == list::SaveRefused::Reason::FaultyEntries
                        ? ""
                        : "确实要覆盖它时，请加上 --force（会先在旁边保留原文件的备份）。")
                << "\n";
        return WordsExit::Error;
    }
    run.out << "已把 " << read.entries.size() << " 个词写入" << inQuotes(*a.output)
            << (file.encoding == "UTF-8" ? "" : "（词表按 " + file.encoding + " 编码读取）") << "。"
            << (saved.backupPath.empty() ? ""
                                         : "原来的文件保留在" + inQuotes(saved.backupPath) + "。")
            << "\n";
    return WordsExit::Ok;
}

} // namespace quillora::tools::words
