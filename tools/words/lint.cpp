/*
 * Checks the words of a database or a list file and reports the findings as text or as JSON lines.
 * The first bytes of the file choose the loader; both loaders fill the same Loaded, so the check
 * and the report do not depend on the source. The report is gathered in one buffer and written at
 * the end, and a single error is enough to change the exit status.
 */
#include "tools/words/lint.h"

#include "jet/error.h"
#include "list/database.h"
#include "list/listfile.h"
#include "list/settings.h"
#include "tools/words/tool.h"
#include "wordlist/lint.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <fstream>
#include <iterator>
#include <ostream>

namespace quillora::tools {

namespace {

// A Jet 3 or Jet 4 database begins with these bytes.
bool looksLikeDatabase(const std::string& head) {
    // Both comparisons together cover 4 + 15 = 19 bytes, hence the size test. The length 4 is
    // given because the literal holds zero bytes, at which a plain conversion to std::string would
    // stop.
    return head.size() >= 19 && head.compare(0, 4, std::string("\0\1\0\0", 4)) == 0 &&
           (head.compare(4, 15, "Standard Jet DB") == 0 ||
            head.compare(4, 15, "Standard ACE DB") == 0);
}

// What either loader hands to the check. Problems count as errors and notes as information, next
// to what the check itself finds. For a database, problems, notes and lines stay empty.
struct Loaded {
    std::vector<list::Entry> entries;
    list::Shape shape;
    std::vector<std::string> problems;
    std::vector<std::string> notes; // of the reader: information
    // A list file's entries are named by the lines of the file they stand on
    // (a header line and blank lines make the two differ), a database's by
    // their positions in the list.
    std::vector<std::size_t> lines;

    // The 0-based number `row` of the list is shown as, plus one.
    int shown(int row) const {
        return lines.empty() ? row : static_cast<int>(lines[static_cast<std::size_t>(row)]) - 1;
    }
};

Loaded fromListFile(const std::string& path, const std::string& content) {
    // The values the list check names itself (an empty word, a number that is
    // none, a word too long) are kept for it, with the rest of the list.
    const list::ListFile file = list::readListFile(path, content, list::ReadMode::KeepFaultyValues);
    Loaded loaded;
    // Taken before the list is looked at, so that a list with no usable words still brings its
    // problems along.
    loaded.problems = list::problemsOf(file);
    if (const auto* words = std::get_if<list::WordList>(&file.list)) {
        list::FileList read = list::fileList(*words);
        loaded.notes = words->notes;
        loaded.entries = std::move(read.entries);
        loaded.shape = read.shape;
        loaded.lines = std::move(read.lines);
    } else {
        // The entries stay empty here, and the check then runs over no words with the bare shape.
        loaded.shape = list::Shape::bare();
    }
    return loaded;
}

Loaded fromDatabase(const std::string& path, const list::PasswordSetting& setting,
                    const WordsToolContext& context) {
    try {
        const list::OpenedList opened =
            list::openList(path, setting.value, jet::IsolatedReader(context.readerHelper));
        // The values follow the order of Loaded's fields. The empty lines at the end make shown()
        // fall back to positions in the list.
        return {opened.entries, opened.shape, {}, {}, {}};
    } catch (const jet::Error& e) {
        if (e.code() != jet::ErrorCode::WrongPassword)
            throw;
        throw list::explainedPasswordError(e, path, setting);
    }
}

} // namespace

int runLint(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
            std::ostream& err, const WordsToolContext& context) {
    std::vector<std::string> positional;
    bool json = false, passwordStdin = false;
    // Starts at 1 because args[0] is the command's name.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        refusePasswordArgument(arg);
        if (arg == "--format") {
            if (i + 1 >= args.size())
                throw UsageError{"选项 --format 后面缺少参数。"};
            const std::string& format = args[++i];
            if (format != "json" && format != "text")
                throw UsageError{"--format 只接受 json 或 text。"};
            json = format == "json";
        } else if (arg == passwordStdinOption) {
            // Only noted here; standard input is left alone until the file proves to be a
            // database.
            passwordStdin = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // Only the part before "=" is repeated, so "--key=abc" is reported as "--key" and the
            // value stays off the screen. A lone "-" is not an option and counts as a file name.
            throw UsageError{"未知的选项 " + shownArgument(arg.substr(0, arg.find('='))) + "。"};
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 1)
        throw UsageError{"lint 需要一个数据库文件或词表文件。"};
    const std::string& path = positional[0];
    std::ifstream file(path, std::ios::binary);
    std::string head(19, '\0');
    // A file shorter than 19 bytes makes the read fail, and head is cut to the bytes that arrived.
    // For a file that did not open that is none, so it goes to the list branch, which reports it.
    if (!file || !file.read(head.data(), static_cast<std::streamsize>(head.size())))
        head.resize(static_cast<std::size_t>(file.gcount()));
    Loaded loaded;
    if (looksLikeDatabase(head)) {
        loaded =
            fromDatabase(path, passwordSource(passwordStdin, in, context.programDir)(), context);
    } else {
        // A second stream starts at the first byte with a clean state; the first one has moved on,
        // or has failed on a short file.
        std::ifstream again(path, std::ios::binary);
        if (!again) {
            err << "无法读取文件" << sys::inQuotes(path) << "。\n";
            return static_cast<int>(WordsExit::Error);
        }
        loaded = fromListFile(path, std::string{std::istreambuf_iterator<char>(again),
                                                std::istreambuf_iterator<char>()});
    }

    // Refused lines make the run fail even when the check below finds nothing.
    bool errors = !loaded.problems.empty();
    std::string buffer;
    // What the list file's reader says of it: lines refused (errors) and lines
    // read in a way the writer may not have meant (information).
    auto fileLine = [&](const char* kind, bool error, const std::string& said) {
        // These messages have no row numbers of their own, so the JSON object carries an empty
        // rows array and keeps the same keys as the other findings.
        const std::string message = "词表" + sys::inQuotes(path) + said;
        if (json)
            buffer += QJsonDocument(QJsonObject{{"kind", kind},
                                                {"severity", error ? "error" : "info"},
                                                {"rows", QJsonArray()},
                                                {"message", QString::fromStdString(message)}})
                          .toJson(QJsonDocument::Compact)
                          .toStdString() +
                      "\n";
        else
            buffer += std::string(error ? "[错误 " : "[提示 ") + kind + "] " + message + "\n";
    };
    for (const std::string& problem : loaded.problems)
        fileLine("unreadable", true, problem);
    for (const std::string& note : loaded.notes)
        fileLine("read-note", false, note);
    // The counts start with what the reader said, so the closing line covers both sources.
    std::size_t errorCount = loaded.problems.size(), infoCount = loaded.notes.size();
    for (const wordlist::Finding& f : wordlist::lint(loaded.entries, loaded.shape)) {
        const bool error = f.severity == wordlist::Severity::Error;
        // Once set, this stays set: later information does not clear an earlier error.
        errors = errors || error;
        (error ? errorCount : infoCount)++;
        if (json) {
            QJsonArray rows;
            for (int r : f.rows)
                rows.append(loaded.shown(r) + 1);
            QJsonObject o{{"kind", f.kind},
                          {"severity", error ? "error" : "info"},
                          {"rows", rows},
                          {"message", f.message}};
            if (f.fix)
                o.insert("fix", f.fix->label);
            buffer += QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() + "\n";
        } else {
            std::vector<int> shownRows;
            for (int r : f.rows)
                shownRows.push_back(loaded.shown(r));
            buffer += (wordlist::rowsText(shownRows) +
                       (error ? QStringLiteral(" [错误 ") : QStringLiteral(" [提示 ")) + f.kind +
                       QStringLiteral("] ") + f.message)
                          .toStdString() +
                      "\n";
        }
    }
    // Left out for JSON, where each line of the output has to be an object.
    if (!json)
        buffer += "共 " + std::to_string(loaded.entries.size()) + " 个词：" +
                  std::to_string(errorCount) + " 处错误，" + std::to_string(infoCount) +
                  " 条提示。\n";
    out << buffer;
    // Information alone still gives the status Ok.
    return static_cast<int>(errors ? WordsExit::Error : WordsExit::Ok);
}

} // namespace quillora::tools
