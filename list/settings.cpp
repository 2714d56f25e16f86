#include "list/settings.h"

#include "jet/writer.h"
#include "sys/file.h"
#include "sys/syserror.h"
#include "sys/utf8.h"

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quillora::list {

namespace {

using jet::ErrorCode;
using sys::inQuotes;

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view sectionHeader = "[database]";
constexpr std::string_view passwordKey = "DatabasePassword";

std::string withSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/')
        dir.push_back('/');
    return dir;
}

std::string_view trimmed(std::string_view s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// ---------------------------------------------------------------------------
// Reading the file

// What one read of the settings file found: the bytes, no file, or a message.
struct ReadOutcome {
    enum Kind { Content, Missing, Failed } kind = Failed;
    std::string text; // the bytes (Content) or the message (Failed)
};

std::string tooLarge(const std::string& path) {
    return "设置文件" + inQuotes(path) + "太大：设置文件最多 " +
           std::to_string(settingsSizeLimit / 1024) + " KiB。";
}

// Reads the file now, in the calling thread. The open does not wait: with
// O_NONBLOCK a named pipe without a writer opens at once (and is then refused),
// and O_NOCTTY keeps a terminal from becoming ours. Only a regular file is read.
ReadOutcome readNow(const std::string& path) noexcept {
    try {
        auto failed = [&](const std::string& why) {
            return ReadOutcome{ReadOutcome::Failed,
                               "无法读取设置文件" + inQuotes(path) + "：" + why + "。"};
        };
        const sys::OpenedFile file = sys::openRegularFile(path);
        if (file.error == ENOENT)
            return {ReadOutcome::Missing, {}};
        if (file.error != 0)
            return failed(sys::systemReason(file.error));
        if (!file.fd)
            return {ReadOutcome::Failed, "设置文件" + inQuotes(path) + "不是普通文件（而是" +
                                             sys::fileKind(file.st.st_mode) + "），无法读取。"};
        if (static_cast<std::uintmax_t>(file.st.st_size) > settingsSizeLimit)
            return {ReadOutcome::Failed, tooLarge(path)};
        // Read one byte past the limit, so that a file that grew meanwhile is noticed.
        std::string content;
        if (const int error = sys::readAll(file.fd.get(), content, settingsSizeLimit + 1))
            return failed(sys::systemReason(error));
        const std::size_t size = content.size();
        if (size > settingsSizeLimit)
            return {ReadOutcome::Failed, tooLarge(path)};
        return {ReadOutcome::Content, std::move(content)};
    } catch (...) {
        return {ReadOutcome::Failed, "无法读取设置文件" + inQuotes(path) + "：内存不足。"};
    }
}

// The result of a read that runs in a thread of its own, shared between that
// thread and the caller so that either may be the last to let go.
struct PendingRead {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false; // the caller gave up waiting
    ReadOutcome outcome;
};

// The files whose read was given up on and has not finished yet. While one
// hangs, a new read of the same file would only hang beside it: it is refused
// at once instead, and no further thread is left waiting on the mount.
struct AbandonedReads {
    std::mutex mutex;
    std::set<std::string> paths;
};

AbandonedReads& abandonedReads() {
    // Never destroyed: an abandoned thread may finish while the program exits.
    static auto* reads = new AbandonedReads;
    return *reads;
}

std::string stalled(const std::string& path, std::chrono::milliseconds timeLimit) {
    return "读取设置文件" + inQuotes(path) + "超过 " + std::to_string(timeLimit.count() / 1000) +
           " 秒仍未完成：文件所在的位置没有响应。";
}

} // namespace

std::string settingsFilePath(const std::string& programDir) {
    return withSlash(programDir) + settingsFileName;
}

std::optional<std::string> readSettingsFile(const std::string& path,
                                            std::chrono::milliseconds timeLimit) {
    // A regular file on a stalled network mount can block open() or read() in
    // the kernel, where no signal and no O_NONBLOCK reaches it. The read runs in
    // a helper thread; when it does not finish in time the caller gives up on it
    // and carries on, and the thread ends whenever the kernel lets it (or with
    // the process).
    {
        AbandonedReads& reads = abandonedReads();
        const std::lock_guard lock(reads.mutex);
        if (reads.paths.contains(path))
            throw jet::Error(ErrorCode::FileUnreadable,
                             "设置文件" + inQuotes(path) +
                                 "所在的位置没有响应：上一次读取仍未完成。");
    }
    ReadOutcome outcome;
    auto pending = std::make_shared<PendingRead>();
    bool started = false;
    try {
        std::thread([pending, path] {
            ReadOutcome result = readNow(path);
            const std::lock_guard lock(pending->mutex);
            pending->outcome = std::move(result);
            pending->done = true;
            pending->finished.notify_all();
            if (pending->abandoned) {
                AbandonedReads& reads = abandonedReads();
                const std::lock_guard readsLock(reads.mutex);
                reads.paths.erase(path);
            }
        }).detach();
        started = true;
    } catch (const std::system_error&) {
        // No thread to be had: read here. The open cannot block and a local file
        // reads at once; only a stalled mount could hold this call.
    }
    if (started) {
        std::unique_lock lock(pending->mutex);
        if (!pending->finished.wait_for(lock, timeLimit, [&] { return pending->done; })) {
            pending->abandoned = true;
            AbandonedReads& reads = abandonedReads();
            const std::lock_guard readsLock(reads.mutex);
            reads.paths.insert(path);
            throw jet::Error(ErrorCode::FileUnreadable, stalled(path, timeLimit));
        }
        outcome = std::move(pending->outcome);
    } else {
        outcome = readNow(path);
    }
    switch (outcome.kind) {
    case ReadOutcome::Content:
        return std::move(outcome.text);
    case ReadOutcome::Missing:
        return std::nullopt;
    case ReadOutcome::Failed:
        break;
    }
    throw jet::Error(ErrorCode::FileUnreadable, outcome.text);
}

// ---------------------------------------------------------------------------
// The syntax

namespace {

// One line of a settings file: its text without the line ending, and the ending.
struct Line {
    std::string_view text;
    std::string_view ending; // "\n", "\r\n" or empty (the last line)
};

std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        Line line;
        if (lf == std::string_view::npos) {
            line.text = text;
            text = {};
        } else {
            line.text = text.substr(0, lf);
            line.ending = text.substr(lf, 1);
            text.remove_prefix(lf + 1);
        }
        if (line.text.ends_with('\r')) {
            line.text.remove_suffix(1);
            line.ending =
                std::string_view(line.text.data() + line.text.size(), line.ending.empty() ? 1 : 2);
        }
        lines.push_back(line);
    }
    return lines;
}

// How the parser sees a line.
struct LineKind {
    enum { Other, Section, Password } kind = Other;
    bool database = false;  // Section: whether it opens [database]
    std::string_view value; // Password: the value
};

// `section` is the header of the section wanted, `key` the key.
LineKind classify(std::string_view line, std::string_view section = sectionHeader,
                  std::string_view key = passwordKey) {
    const std::string_view t = trimmed(line);
    if (t.empty() || t.front() == ';' || t.front() == '#')
        return {};
    if (t.front() == '[')
        return {LineKind::Section, t == section, {}};
    const std::size_t eq = line.find('=');
    if (eq != std::string_view::npos && trimmed(line.substr(0, eq)) == key)
        return {LineKind::Password, false, line.substr(eq + 1)};
    return {};
}

} // namespace

std::optional<std::string> valueInSettings(std::string_view text, std::string_view section,
                                           std::string_view key) {
    if (text.starts_with(byteOrderMark))
        text.remove_prefix(byteOrderMark.size());
    std::optional<std::string> value;
    bool inSection = false;
    for (const Line& line : splitLines(text)) {
        const LineKind k = classify(line.text, section, key);
        if (k.kind == LineKind::Section)
            inSection = k.database;
        else if (k.kind == LineKind::Password && inSection)
            value = std::string(k.value);
    }
    return value;
}

std::optional<std::string> passwordInSettings(std::string_view text) {
    return valueInSettings(text, sectionHeader, passwordKey);
}

namespace {

// Which line a setting is: its section's header and its key.
struct SettingName {
    std::string_view section;
    std::string_view key;
};

// Where a setting goes in a settings file's lines: the first line of its key in
// its section (`replace`), else right after the first header of its section
// (`header`); each is lines.size() when the file has none.
struct PasswordPlace {
    std::size_t replace;
    std::size_t header;
    bool replacing(std::size_t end) const { return replace != end; }
    bool adding(std::size_t end) const { return replace == end && header != end; }
    bool appending(std::size_t end) const { return replace == end && header == end; }
};

PasswordPlace settingPlace(const std::vector<Line>& lines, SettingName name) {
    PasswordPlace place{lines.size(), lines.size()};
    bool inDatabase = false;
    for (std::size_t i = 0; i < lines.size() && place.replace == lines.size(); ++i) {
        const LineKind k = classify(lines[i].text, name.section, name.key);
        if (k.kind == LineKind::Section) {
            inDatabase = k.database;
            if (k.database && place.header == lines.size())
                place.header = i;
        } else if (k.kind == LineKind::Password && inDatabase) {
            place.replace = i;
        }
    }
    return place;
}

// The file's lines with the setting at `place`; later lines of the same key in
// its section are dropped, as they would override the new value.
void copyWithSetting(const std::vector<Line>& lines, const PasswordPlace& place, SettingName name,
                     std::string_view setting, std::string_view newline, std::string& out) {
    const std::size_t end = lines.size();
    bool inDatabase = false;
    for (std::size_t i = 0; i < end; ++i) {
        const Line& line = lines[i];
        const LineKind k = classify(line.text, name.section, name.key);
        if (k.kind == LineKind::Section)
            inDatabase = k.database;
        if (i == place.replace) {
            out += setting;
            out += line.ending;
            continue;
        }
        if (k.kind == LineKind::Password && inDatabase && place.replacing(end))
            continue;
        out += line.text;
        if (i == place.header && place.adding(end)) {
            const std::string_view ending = line.ending.empty() ? newline : line.ending;
            out += ending;
            out += setting;
            out += ending;
        } else {
            out += line.ending;
        }
    }
}

// A section holding only the setting, after the file's last line.
void appendSection(const std::vector<Line>& lines, SettingName name, std::string_view setting,
                   std::string_view newline, std::string& out) {
    if (!lines.empty() && lines.back().ending.empty())
        out += newline;
    out += name.section;
    out += newline;
    out += setting;
    out += newline;
}

} // namespace

std::string withSetting(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value) {
    std::string out;
    if (text.starts_with(byteOrderMark)) {
        out += byteOrderMark;
        text.remove_prefix(byteOrderMark.size());
    }
    const SettingName name{section, key};
    const std::vector<Line> lines = splitLines(text);
    // New lines end as the file's lines end.
    const std::string_view newline =
        !lines.empty() && lines.front().ending == "\r\n" ? "\r\n" : "\n";
    const std::string setting = std::string(key) + "=" + std::string(value);
    const PasswordPlace place = settingPlace(lines, name);
    copyWithSetting(lines, place, name, setting, newline, out);
    if (place.appending(lines.size()))
        appendSection(lines, name, setting, newline, out);
    return out;
}

std::string withPassword(std::string_view text, std::string_view password) {
    return withSetting(text, sectionHeader, passwordKey, password);
}

std::optional<std::string> passwordProblem(std::string_view password) {
    if (password.find_first_of("\r\n") != std::string_view::npos)
        return "密码中不能有换行符。";
    if (password.find('\0') != std::string_view::npos)
        return "密码中不能有空字符（U+0000）。";
    const auto units = sys::utf8::toUtf16(password);
    if (!units)
        return "密码不是有效的 UTF-8。";
    // The Jet 4 header holds at most 20 UTF-16 code units; a longer setting
    // could never match a database's password.
    if (units->size() > 20)
        return "密码太长：" + jet::unitLimit(*units, 20) + "。";
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Writing the file

void storeSetting(const std::string& path, std::string_view section, std::string_view key,
                  std::string_view value) {
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        throw jet::Error(ErrorCode::InvalidData, "设置的值中不能有换行符或空字符。");
    const std::optional<std::string> existing = readSettingsFile(path);
    const std::string content =
        withSetting(existing ? *existing : std::string(), section, key, value);

    auto failed = [&](const std::string& why) {
        return jet::Error(ErrorCode::WriteFailed,
                          "无法写入设置文件" + inQuotes(path) + "：" + why + "。");
    };
    // A new settings file is the owner's alone: it may hold a password.
    sys::ReplaceOptions options;
    options.newMode = S_IRUSR | S_IWUSR;
    try {
        sys::replaceFile(path, content, options);
    } catch (const sys::FileError& e) {
        throw failed(e.what());
    }
}

void storePassword(const std::string& path, const std::string& password) {
    if (const auto problem = passwordProblem(password))
        throw jet::Error(ErrorCode::InvalidData, *problem);
    storeSetting(path, sectionHeader, passwordKey, password);
}

// ---------------------------------------------------------------------------
// The setting

PasswordSetting passwordSetting(const std::string& programDir) {
    PasswordSetting setting;
    if (const char* fromEnvironment = std::getenv(passwordEnvironmentVariable);
        fromEnvironment && *fromEnvironment) {
        setting.value = fromEnvironment;
        setting.origin = PasswordOrigin::Environment;
        return setting;
    }
    setting.settingsFile = settingsFilePath(programDir);
    const std::optional<std::string> content = readSettingsFile(setting.settingsFile);
    setting.settingsFileExists = content.has_value();
    if (!content)
        return setting;
    std::optional<std::string> value = passwordInSettings(*content);
    if (!value)
        return setting;
    if (value->find('\0') != std::string::npos || !jet::textLength(*value))
        throw jet::Error(ErrorCode::FileUnreadable,
                         "设置文件" + inQuotes(setting.settingsFile) +
                             "中 DatabasePassword 的值不是有效的 UTF-8 文本：请以 UTF-8 "
                             "保存设置文件。");
    setting.value = std::move(*value);
    setting.origin = PasswordOrigin::SettingsFile;
    return setting;
}

std::string databasePassword(const std::string& programDir) {
    return passwordSetting(programDir).value;
}

jet::Error explainedPasswordError(const jet::Error& error, const std::string& databasePath,
                                  const PasswordSetting& setting) {
    if (error.code() != ErrorCode::WrongPassword)
        return error;
    const std::string database = "数据库文件" + inQuotes(databasePath);
    const std::string variable = std::string("环境变量 ") + passwordEnvironmentVariable;
    const std::string file = "设置文件" + inQuotes(setting.settingsFile);
    std::string message;
    switch (setting.origin) {
    case PasswordOrigin::None:
        message =
            database + "设有密码，但没有找到密码设置：" + variable + " 没有设置或为空，" + file +
            (setting.settingsFileExists ? "中没有 [database] 节的 DatabasePassword。" : "不存在。");
        break;
    case PasswordOrigin::SettingsFile:
        message = setting.value.empty()
                      ? database + "设有密码，但" + file + "中的 DatabasePassword 为空。"
                      : database + "的密码不正确：请检查" + file + "中的 DatabasePassword。";
        break;
    case PasswordOrigin::Environment:
        message = database + "的密码不正确：请检查" + variable + "。";
        break;
    case PasswordOrigin::Given:
        return error;
    }
    return jet::Error(ErrorCode::WrongPassword, message);
}

std::string wordDatabasePath(const std::string& programDir) {
    return withSlash(programDir) + "system/check.mdb";
}

} // namespace quillora::list
