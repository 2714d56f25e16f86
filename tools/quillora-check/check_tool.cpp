#include "tools/quillora-check/check_tool.h"

#include "check/checkrun.h"
#include "check/decoding.h"
#include "check/positions.h"
#include "check/settings.h"
#include "check/texts.h"
#include "check/wordstore.h"
#include "extract/extraction.h"
#include "jet/error.h"
#include "jet/isolated.h"
#include "sys/handles.h"
#include "sys/syserror.h"
#include "tools/common.h"
#include "tools/escape.h"
#include "tools/quillora-check/report_option.h"

#include <QString>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <istream>
#include <iterator>
#include <new>
#include <optional>
#include <ostream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora::tools {

using check::DecodedLabel;
using check::decodeLabel;
using check::encodingKnown;
using check::invalidUtf8At;
using check::OtherReading;

const std::string_view checkUsageText =
    "用法：quillora-check [选项] 文件...\n"
    "  用程序的违禁词库检查标签文本，结果与主窗口“点击查询”相同。\n"
    "  每个文件是一篇标签文本（至多 64 MiB）；“-”表示标准输入。\n"
    "  PDF 和图片（PNG、JPEG、BMP、TIFF、WebP、GIF；按内容判断，不看文件名）先取出文字再检查：\n"
    "  PDF 页面有文字层时用文字层，否则与图片一样用文字识别（OCR）取出文字。\n"
    "  文字由图像识别得到时，标准错误上会提醒：识别可能有误，请对照原稿核对。\n"
    "\n"
    "选项：\n"
    "  --format text|json|tsv  输出格式（默认 text）：\n"
    "      text  每个词一行“文件:行:列: 词（编号 bh，偏移 N）”，词库有类别、说明、\n"
    "            建议用语时接着写“【类别】说明 建议：建议用语”（只写有的）；每个文件\n"
    "            之后一行“文件: 系统共查出违禁词汇 N 个”，词库有类别时再按类别\n"
    "            每类一行“文件: 类别 名称：N 个”；\n"
    "      json  每个文件一行 JSON 对象（JSON Lines），字段见 README.md；\n"
    "      tsv   表头一行，之后每个词一行：file line column offset length bh word\n"
    "            category reason suggestion。\n"
    "  --sort list|position    词的顺序：list（默认）按词库顺序、同一词按位置；\n"
    "                          position 按在文本中的位置（同一位置长词在前）。\n"
    "  --encoding 编码         按此编码（iconv 的名称，如 GB18030、GBK、UTF-16LE）读取所有文件；\n"
    "                          默认：有 BOM 按 BOM（UTF-8、UTF-16LE、UTF-16BE），\n"
    "                          否则在 UTF-8、GB18030、无 BOM 的 UTF-16LE/BE 中选最可能的读法；\n"
    "                          读法不能确定时在标准错误上提醒，请核对或用本选项指定。\n"
    "  --db 数据库文件         使用这个词库，而不是程序目录下的 system/check.mdb。\n"
    "  --password-stdin        从标准输入的第一行读取数据库密码；此时文件不能是“-”。\n"
    "  --extract               不检查，只输出每个文件的文字（PDF、图片取出的文字，\n"
    "                          文本文件解码后的文字），供查看或交给其他程序；\n"
    "                          多个文件时每篇之前一行“==> 文件 <==”。\n"
    "  --report 记录文件       另外把所有文件的审查记录写进一个文件，每个文件一节；\n"
    "                          按扩展名写成 PDF（.pdf）或 HTML（.html、.htm）。\n"
    "  -h, --help              显示本说明。\n"
    "\n"
    "数据库密码取自设置 DatabasePassword（环境变量 QUILLORA_DATABASE_PASSWORD，\n"
    "否则程序目录下 quillora.ini 的 [database] 节），或 --password-stdin；不接受命令行中的密码。\n"
    "\n"
    "位置：偏移是主窗口编辑框中的位置（UTF-16 码元，换行 CR LF、CR、LF 各算一个）；\n"
    "行、列从 1 开始，列按 Unicode 字符（码位）计。\n"
    "\n"
    "退出码：0 所有文件都没有违禁词，1 有文件含违禁词，\n"
    "        2 出错（用法错误、文件无法读取或解码、取不出文字、词库无法读取）；\n"
    "        用 --extract 时 0 表示所有文件的文字都已输出。\n";

namespace {

enum class Format { Text, Json, Tsv };

struct Options {
    Format format = Format::Text;
    bool byPosition = false; // --sort position
    std::string encoding;
    std::optional<std::string> database;
    bool passwordStdin = false;
    bool extractOnly = false;          // --extract
    std::optional<std::string> report; // --report
    bool help = false;
    std::vector<std::string> files;
};

using sys::inQuotes;

Options parse(const std::vector<std::string>& args) {
    Options o;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg == "-" || !arg.starts_with('-')) {
            o.files.push_back(arg);
            continue;
        }
        // "--name value" or "--name=value".
        auto value = [&](std::string_view name) -> std::optional<std::string> {
            if (arg == name) {
                if (i + 1 >= args.size())
                    throw UsageError{"选项 " + std::string(name) + " 后面缺少参数。"};
                return args[++i];
            }
            if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=')
                return arg.substr(name.size() + 1);
            return std::nullopt;
        };
        refusePasswordArgument(arg);
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (arg == passwordStdinOption) {
            o.passwordStdin = true;
        } else if (arg == "--extract") {
            o.extractOnly = true;
        } else if (auto f = value("--format")) {
            if (*f == "text")
                o.format = Format::Text;
            else if (*f == "json")
                o.format = Format::Json;
            else if (*f == "tsv")
                o.format = Format::Tsv;
            else
                throw UsageError{"未知的输出格式" + inQuotes(*f) + "（可用 text、json、tsv）。"};
        } else if (auto order = value("--sort")) {
            if (*order == "list")
                o.byPosition = false;
            else if (*order == "position")
                o.byPosition = true;
            else
                throw UsageError{"未知的排序" + inQuotes(*order) + "（可用 list、position）。"};
        } else if (auto e = value("--encoding")) {
            if (!encodingKnown(*e))
                throw UsageError{"不支持的编码" + inQuotes(*e) + "。"};
            o.encoding = *e;
        } else if (auto d = value("--db")) {
            o.database = *d;
        } else if (auto r = value("--report")) {
            o.report = reportPath(*r);
        } else {
            // Only the name: what follows "=" might be a secret typed in the wrong place.
            throw UsageError{"未知的选项 " + arg.substr(0, arg.find('=')) + "。"};
        }
    }
    if (o.help)
        return o;
    if (o.extractOnly && o.format != Format::Text)
        throw UsageError{"选项 --extract 只输出文字，不能与 --format json 或 tsv 同时使用。"};
    if (o.extractOnly && o.report)
        throw UsageError{"选项 --extract 不检查文件，不能与 --report 同时使用。"};
    if (o.files.empty())
        throw UsageError{"缺少要检查的文件。"};
    const auto stdinCount = std::count(o.files.begin(), o.files.end(), "-");
    if (o.passwordStdin && stdinCount > 0)
        throw UsageError{"使用 --password-stdin 时标准输入用于密码，文件不能是“-”。"};
    if (stdinCount > 1)
        throw UsageError{"标准输入只能读取一次，“-”最多给一次。"};
    return o;
}

// ---------------------------------------------------------------------------
// Escaping

// A JSON string literal. Bytes that are not valid UTF-8 (possible only in file
// names) become U+FFFD; U+2028 and U+2029 are escaped so that the line is also
// valid JavaScript.
std::string jsonString(std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    out.reserve(s.size() + 2);
    while (!s.empty()) {
        const std::size_t bad = invalidUtf8At(s);
        const std::string_view good = s.substr(0, bad);
        for (std::size_t i = 0; i < good.size(); ++i) {
            const char c = good[i];
            const auto u = static_cast<unsigned char>(c);
            if (c == '"') {
                out += "\\\"";
            } else if (c == '\\') {
                out += "\\\\";
            } else if (c == '\n') {
                out += "\\n";
            } else if (c == '\r') {
                out += "\\r";
            } else if (c == '\t') {
                out += "\\t";
            } else if (u < 0x20) {
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 0xF];
            } else if (good.substr(i).starts_with("\xE2\x80\xA8") ||
                       good.substr(i).starts_with("\xE2\x80\xA9")) {
                out += good[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                i += 2;
            } else {
                out += c;
            }
        }
        if (bad == std::string_view::npos)
            break;
        out += "\xEF\xBF\xBD";
        s.remove_prefix(bad + 1);
    }
    out += '"';
    return out;
}

// ---------------------------------------------------------------------------
// Reading

const std::string tooLarge = "内容超过 64 MiB 的上限，不像是标签文本（是设备或无尽的管道？）";

// Appends `n` bytes to `content`; false when that would pass the size limit.
bool appendBounded(std::string& content, const char* bytes, std::size_t n) {
    if (n > labelSizeLimit - content.size())
        return false;
    content.append(bytes, n);
    return true;
}

// The whole content of `path`, or a Chinese phrase saying why it cannot be read.
// Regular files, character devices and named pipes are read, at most
// labelSizeLimit bytes; a named pipe that no program opens for writing within
// `pipeWriterWait` is an error rather than a wait without end. Sockets and
// block devices are refused.
bool readFile(const std::string& path, std::chrono::milliseconds pipeWriterWait,
              std::string& content, std::string& problem) {
    auto reason = [](int error) { return sys::systemReason(error, sys::Access::Read); };
    // Not blocking in open: a named pipe would wait there for a writer.
    const sys::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        const int error = errno;
        struct stat st {};
        if (error == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            problem = "这是一个套接字，不是文件";
        else
            problem = reason(error);
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        problem = reason(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        problem = reason(EISDIR);
        return false;
    }
    if (S_ISBLK(st.st_mode)) {
        problem = "这是一个块设备（磁盘），不是文件";
        return false;
    }
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > labelSizeLimit) {
        problem = tooLarge;
        return false;
    }
    const bool pipe = S_ISFIFO(st.st_mode);
    if (!pipe) {
        // A terminal or other device is read as standard input would be.
        const int flags = ::fcntl(fd.get(), F_GETFL);
        if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
            problem = reason(errno);
            return false;
        }
    }
    content.clear();
    char buffer[65536];
    bool writerSeen = false;
    for (;;) {
        if (pipe) {
            // Until a writer has written or closed, wait a bounded time; then as
            // long as the writer keeps the pipe open, as for standard input.
            pollfd p{fd.get(), POLLIN, 0};
            const int timeout = writerSeen ? -1 : static_cast<int>(pipeWriterWait.count());
            const int r = ::poll(&p, 1, timeout);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                problem = reason(errno);
                return false;
            }
            if (r == 0) {
                problem = "这是一个命名管道，等待后仍没有程序向它写入";
                return false;
            }
            writerSeen = true;
        }
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || (pipe && errno == EAGAIN)))
            continue;
        if (n < 0) {
            problem = reason(errno);
            return false;
        }
        if (n == 0)
            break;
        if (!appendBounded(content, buffer, static_cast<std::size_t>(n))) {
            problem = tooLarge;
            return false;
        }
    }
    return true;
}

// Standard input, as readFile reads a file.
bool readStream(std::istream& in, std::string& content, std::string& problem) {
    content.clear();
    char buffer[65536];
    while (in) {
        in.read(buffer, sizeof buffer);
        if (!appendBounded(content, buffer, static_cast<std::size_t>(in.gcount()))) {
            problem = tooLarge;
            return false;
        }
    }
    if (in.bad()) {
        problem = "读取出错";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Checking and reporting

// A word as reported: UTF-8, a line break written as "\n".
std::string displayWord(const std::u16string& text) {
    std::u16string s = text;
    std::replace(s.begin(), s.end(), u'\u2029', u'\n');
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())).toStdString();
}

// A mean OCR confidence (0..100) as JSON and the text output write it.
std::string confidenceText(float confidence) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s.setf(std::ios::fixed);
    s.precision(1);
    s << confidence;
    return s.str();
}

const char* pageSourceName(extract::PageSource source) {
    switch (source) {
    case extract::PageSource::TextLayer:
        return "pdf-text";
    case extract::PageSource::Ocr:
        return "ocr";
    case extract::PageSource::Mixed:
        return "mixed";
    }
    return "pdf-text";
}

class Reporter {
public:
    Reporter(Format format, bool byPosition, std::ostream& out,
             const std::vector<check::Word>& words)
        : format_(format), byPosition_(byPosition), out_(out), words_(words) {
        display_.reserve(words.size());
        for (const check::Word& w : words) {
            display_.push_back(displayWord(w.text));
            // The categories in the order the list first names them.
            if (!w.category.empty() &&
                std::find(categories_.begin(), categories_.end(), w.category) == categories_.end())
                categories_.push_back(w.category);
        }
        if (format_ == Format::Tsv)
            out_ << "file\tline\tcolumn\toffset\tlength\tbh\tword\tcategory\treason\tsuggestion\n";
    }

    // Writes the result of one file as the hits are visited, so that a text with
    // very many hits is never held as a whole in memory.
    // `extraction` is what was taken from a PDF or image (then `label` is
    // empty), nullptr for a text file.
    void checked(const std::string& file, const DecodedLabel& label,
                 const extract::Extraction* extraction, std::u16string_view text,
                 const check::MatchResult& result) {
        const std::int64_t count = result.hitCount();
        const std::string name = format_ == Format::Json ? jsonString(file) : lineEscaped(file);
        std::string s;
        if (format_ == Format::Json) {
            s = "{\"file\":" + name +
                ",\"source\":" + jsonString(extraction ? extraction->sourceName() : "text");
            if (extraction) {
                if (extraction->anyOcr())
                    s += ",\"ocrConfidence\":" + confidenceText(extraction->meanOcrConfidence());
                s += ",\"pages\":[";
                for (std::size_t i = 0; i < extraction->pages.size(); ++i) {
                    const extract::Page& page = extraction->pages[i];
                    s += std::string(i ? "," : "") + "{\"source\":\"" +
                         pageSourceName(page.source) + "\"";
                    if (page.source != extract::PageSource::TextLayer)
                        s += ",\"ocrConfidence\":" + confidenceText(page.meanConfidence);
                    s += "}";
                }
                s += "]";
            }
            s += ",\"encoding\":" + (extraction ? "null" : jsonString(label.encoding)) +
                 ",\"encodingUncertain\":" + (label.uncertain ? "true" : "false") +
                 ",\"encodingAlternatives\":[";
            for (std::size_t i = 0; i < label.others.size(); ++i)
                s += (i ? "," : "") + jsonString(label.others[i].encoding);
            s += "],\"count\":" + std::to_string(count) + ",\"hits\":[";
        }
        // Hits per category, in categories_ order; the last for words without one.
        std::vector<std::int64_t> perCategory(categories_.empty() ? 0 : categories_.size() + 1);
        if (count > 0) {
            const check::TextPositions positions(text);
            bool first = true;
            auto visit = [&](const check::Hit& h) {
                const auto [line, column] = positions.lineColumn(h.start);
                hit(s, name, h, line, column, first);
                first = false;
                if (!perCategory.empty())
                    ++perCategory[categoryIndex(words_[h.word].category)];
                if (s.size() >= flushSize) {
                    out_ << s;
                    s.clear();
                }
            };
            if (byPosition_) {
                // Text order; at one position the longer word first, then list order.
                std::vector<check::Hit> hits;
                hits.reserve(static_cast<std::size_t>(count));
                result.forEachHit([&](const check::Hit& h) { hits.push_back(h); });
                std::stable_sort(
                    hits.begin(), hits.end(), [](const check::Hit& a, const check::Hit& b) {
                        return a.start != b.start ? a.start < b.start : a.length > b.length;
                    });
                for (const check::Hit& h : hits)
                    visit(h);
            } else {
                result.forEachHit(visit);
            }
        }
        if (format_ == Format::Json) {
            s += "],\"categories\":[";
            bool first = true;
            for (std::size_t i = 0; i < perCategory.size(); ++i) {
                if (perCategory[i] == 0)
                    continue;
                s += std::string(first ? "" : ",") + "{\"category\":" +
                     (i < categories_.size() ? jsonString(categories_[i]) : "null") +
                     ",\"count\":" + std::to_string(perCategory[i]) + "}";
                first = false;
            }
            s += "]}\n";
        } else if (format_ == Format::Text) {
            s += name + ": " + check::resultLine(count) + "\n";
            for (std::size_t i = 0; i < perCategory.size(); ++i)
                if (perCategory[i] > 0)
                    s += name + ": 类别 " +
                         (i < categories_.size() ? lineEscaped(categories_[i]) : "（未分类）") +
                         "：" + std::to_string(perCategory[i]) + " 个\n";
        }
        out_ << s;
        out_.flush();
    }

    void failed(const std::string& file, const std::string& message) {
        if (format_ == Format::Json) {
            out_ << "{\"file\":" + jsonString(file) + ",\"error\":" + jsonString(message) + "}\n";
            out_.flush();
        }
    }

private:
    static constexpr std::size_t flushSize = 1 << 16;

    // Where `category` sits in categories_; categories_.size() for none.
    std::size_t categoryIndex(const std::string& category) const {
        if (category.empty())
            return categories_.size();
        return static_cast<std::size_t>(
            std::find(categories_.begin(), categories_.end(), category) - categories_.begin());
    }

    // A field of the list as JSON: null when the list has nothing for it.
    static std::string jsonOrNull(const std::string& s) {
        return s.empty() ? "null" : jsonString(s);
    }

    void hit(std::string& s, const std::string& name, const check::Hit& h, std::uint32_t line,
             std::uint32_t column, bool first) const {
        const std::string& word = display_[h.word];
        const std::string& key = words_[h.word].key;
        switch (format_) {
        case Format::Text:
            s += name + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                 lineEscaped(word) + "（";
            if (!key.empty())
                s += "编号 " + lineEscaped(key) + "，";
            s += "偏移 " + std::to_string(h.start) + "）";
            explanation(s, words_[h.word]);
            s += "\n";
            break;
        case Format::Tsv:
            s += name + "\t" + std::to_string(line) + "\t" + std::to_string(column) + "\t" +
                 std::to_string(h.start) + "\t" + std::to_string(h.length) + "\t" +
                 lineEscaped(key) + "\t" + lineEscaped(word) + "\t" +
                 lineEscaped(words_[h.word].category) + "\t" + lineEscaped(words_[h.word].reason) +
                 "\t" + lineEscaped(words_[h.word].suggestion) + "\n";
            break;
        case Format::Json:
            s += (first ? "{\"word\":" : ",{\"word\":") + jsonString(word) +
                 ",\"bh\":" + jsonString(key) + ",\"offset\":" + std::to_string(h.start) +
                 ",\"length\":" + std::to_string(h.length) + ",\"line\":" + std::to_string(line) +
                 ",\"column\":" + std::to_string(column) +
                 ",\"category\":" + jsonOrNull(words_[h.word].category) +
                 ",\"reason\":" + jsonOrNull(words_[h.word].reason) +
                 ",\"suggestion\":" + jsonOrNull(words_[h.word].suggestion) + "}";
            break;
        }
    }

    // The text format's explanation after a hit: "【category】reason 建议：suggestion",
    // only the parts the list has.
    static void explanation(std::string& s, const check::Word& w) {
        if (!w.category.empty())
            s += "【" + lineEscaped(w.category) + "】";
        if (!w.reason.empty())
            s += (w.category.empty() ? "" : " ") + lineEscaped(w.reason);
        if (!w.suggestion.empty())
            s += (w.category.empty() && w.reason.empty() ? "" : " ") + std::string("建议：") +
                 lineEscaped(w.suggestion);
    }

    Format format_;
    bool byPosition_;
    std::ostream& out_;
    const std::vector<check::Word>& words_;
    std::vector<std::string> display_;
    std::vector<std::string> categories_;
};

// The text as the editor holds it once pasted: besides CR LF, CR and LF (which
// editorText turns into paragraph separators), the editor also starts a new
// paragraph at U+FDD0 and U+FDD1, the characters it marks frames with.
std::string asPasted(std::string utf8) {
    for (std::size_t at = utf8.find("\xEF\xB7"); at != std::string::npos;
         at = utf8.find("\xEF\xB7", at + 1)) {
        if (at + 2 < utf8.size() && (utf8[at + 2] == '\x90' || utf8[at + 2] == '\x91'))
            utf8.replace(at, 3, "\n");
    }
    return utf8;
}

// The warning for a file whose encoding could not be told for certain: the
// encoding chosen and the readings nearly as likely, each with the count of
// prohibited words it gives (when the file was checked: `engine` set), so that
// a misreading never passes unnoticed.
std::string uncertainReading(const std::string& shownName, const DecodedLabel& label,
                             std::int64_t count, const std::vector<check::Word>& words,
                             check::CheckEngine* engine) {
    std::string s = "注意：" + shownName + "的编码不能确定，已按 " + label.encoding + " 读取" +
                    (engine ? "（系统共查出违禁词汇 " + std::to_string(count) + " 个）" : "") +
                    "；也可能是 ";
    bool first = true;
    for (const OtherReading& other : label.others) {
        if (!other.close)
            continue;
        s += std::string(first ? "" : "或 ") + other.encoding;
        if (engine) {
            const std::u16string text = check::editorText(asPasted(other.utf8));
            s +=
                "（按它读取查出 " + std::to_string(engine->check(words, text).hitCount()) + " 个）";
        }
        first = false;
    }
    return s + "。如果读错了，请用 --encoding 指定编码。";
}

// The note for text recognised from an image: OCR misses and misreads
// characters, so a file with few or no hits must not pass unnoticed.
std::string recognisedNote(const std::string& shownName, const extract::Extraction& extraction) {
    std::string pages;
    if (extraction.sourceName() == "mixed") {
        for (std::size_t i = 0; i < extraction.pages.size(); ++i)
            if (extraction.pages[i].source != extract::PageSource::TextLayer)
                pages += (pages.empty() ? "第 " : "、") + std::to_string(i + 1);
        pages += " 页";
    }
    return "注意：" + shownName + pages + "的文字是从图像识别（OCR）得到的（平均置信度 " +
           confidenceText(extraction.meanOcrConfidence()) +
           "），可能有漏识或误识的字，请对照原稿核对。";
}

// How many bytes of a file tell whether it is a PDF or an image.
constexpr std::size_t sniffBytes = 4096;

// Whether `path` is a regular file that starts as a PDF or an image does. Such
// a file goes to the extraction helper as it is, whatever its size; anything
// else (and any file that cannot be opened here) is read as a label text,
// which reports what is wrong with it.
bool isArtworkFile(const std::string& path) {
    try {
        return extract::artworkKind(path) != extract::FileKind::Other;
    } catch (const extract::Error&) {
        return false; // the label text reader says what is wrong with it
    }
}

// The text of PDF or image bytes read from standard input, a pipe or a device.
// An image is handed over as bytes; a PDF goes through a private temporary
// file, removed afterwards, since the helper opens PDFs by name.
extract::Extraction extractBytes(const extract::IsolatedExtractor& extractor,
                                 extract::FileKind kind, const std::string& bytes) {
    if (kind == extract::FileKind::Image)
        return extractor.extractImageBytes(bytes);
    QTemporaryFile copy;
    if (!copy.open() ||
        copy.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !copy.flush())
        throw extract::Error(extract::ErrorCode::FileUnreadable,
                             "无法在临时目录中保存这个 PDF 的副本（磁盘已满或没有写入权限）。");
    return extractor.extractFile(copy.fileName().toStdString());
}

std::vector<check::Word> loadWords(const Options& o, std::istream& in,
                                   const CheckToolContext& context) {
    const std::string path = o.database ? *o.database : check::wordDatabasePath(context.programDir);
    const check::WordStore store(path, passwordSource(o.passwordStdin, in, context.programDir),
                                 jet::IsolatedReader(context.readerHelper, context.readerTimeout));
    return store.load();
}

} // namespace

// The tool; runCheckTool turns what escapes from it into a message and status 2.
static int runUnguarded(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                        std::ostream& err, const CheckToolContext& context) {
    Options options;
    try {
        options = parse(args);
    } catch (const UsageError& e) {
        err << e.message << "\n\n" << checkUsageText;
        return checkExitError;
    }
    if (options.help) {
        out << checkUsageText;
        return checkExitClean;
    }

    // The list is read once, before any file: when it cannot be read nothing is
    // checked. --extract checks nothing and needs no list.
    std::vector<check::Word> words;
    // Any error on the way is one complete sentence, without the password.
    if (!options.extractOnly && guardedRun(err, checkExitError, [&] {
                                    words = loadWords(options, in, context);
                                    return checkExitClean;
                                }) != checkExitClean)
        return checkExitError;
    const extract::IsolatedExtractor extractor(context.extractHelper);

    check::CheckEngine engine;
    Reporter reporter(options.format, options.byPosition, out, words);
    std::optional<ReportCollector> record;
    if (options.report)
        record.emplace(*options.report,
                       options.database ? *options.database
                                        : check::wordDatabasePath(context.programDir),
                       words);
    bool anyHit = false;
    bool anyError = false;
    for (const std::string& file : options.files) {
        const bool fromStdin = file == "-";
        const std::string shownName = fromStdin ? "标准输入" : "文件" + inQuotes(file);
        std::string message;
        try {
            // A PDF or an image: the text the helper takes from it.
            std::optional<extract::Extraction> extraction;
            DecodedLabel label;
            try {
                if (!fromStdin && isArtworkFile(file)) {
                    extraction = extractor.extractFile(file);
                } else {
                    std::string bytes;
                    std::string problem;
                    const bool read = fromStdin
                                          ? readStream(in, bytes, problem)
                                          : readFile(file, context.pipeWriterWait, bytes, problem);
                    if (!read)
                        message =
                            "无法读取" + shownName + (problem.empty() ? "" : "：" + problem) + "。";
                    const extract::FileKind kind =
                        read ? extract::sniff(std::string_view(bytes).substr(0, sniffBytes))
                             : extract::FileKind::Other;
                    if (kind != extract::FileKind::Other) {
                        extraction = extractBytes(extractor, kind, bytes);
                    } else if (message.empty()) {
                        label = decodeLabel(bytes, options.encoding);
                        if (!label.ok)
                            message = "无法解码" + shownName + "：" + label.problem + "。";
                    }
                }
            } catch (const extract::Error& e) {
                message = "无法从" + shownName + "取出文字：" + e.what();
            }
            if (message.empty()) {
                const std::string& utf8 = extraction ? extraction->text() : label.utf8;
                check::MatchResult result;
                if (options.extractOnly) {
                    if (options.files.size() > 1)
                        out << "==> " << lineEscaped(file) << " <==\n";
                    out << utf8;
                    if (!utf8.empty() && utf8.back() != '\n')
                        out << "\n";
                    out.flush();
                } else {
                    const std::u16string text = check::editorText(asPasted(utf8));
                    result = engine.check(words, text);
                    reporter.checked(file, label, extraction ? &*extraction : nullptr, text,
                                     result);
                    if (record)
                        record->add(file, text, result, extraction && extraction->anyOcr());
                    anyHit = anyHit || result.hitCount() > 0;
                }
                if (label.uncertain)
                    err << uncertainReading(shownName, label, result.hitCount(), words,
                                            options.extractOnly ? nullptr : &engine)
                        << "\n";
                if (extraction && extraction->anyOcr())
                    err << recognisedNote(shownName, *extraction) << "\n";
                err.flush();
            }
        } catch (const std::bad_alloc&) {
            message = "检查" + shownName + "时内存不足，未能检查完。";
        } catch (const jet::Error& e) {
            message = "检查" + shownName + "时出错：" + e.what();
        } catch (const std::exception&) {
            message = "检查" + shownName + "时出现意外错误，未能检查完。";
        }
        if (!message.empty()) {
            err << message << "\n";
            err.flush();
            reporter.failed(file, message);
            anyError = true;
        }
    }
    if (!out.flush()) {
        err << "无法写出检查结果（输出已关闭或磁盘已满）。\n";
        return checkExitError;
    }
    if (record && !record->write(err))
        return checkExitError;
    if (anyError)
        return checkExitError;
    return anyHit ? checkExitHits : checkExitClean;
}

int runCheckTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err, const CheckToolContext& context) {
    // Each file's own failures are caught where it is checked; this catches the
    // rest, so that the tool always ends with a message and a status.
    return guardedRun(err, checkExitError,
                      [&] { return runUnguarded(args, in, out, err, context); });
}

} // namespace quillora::tools
