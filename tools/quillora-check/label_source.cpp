#include "tools/quillora-check/label_source.h"

#include "check/checkrun.h"
#include "jet/error.h"
#include "sys/handles.h"
#include "sys/syserror.h"

#include <cerrno>
#include <fcntl.h>
#include <istream>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora::tools {

namespace {

using sys::inQuotes;

// Why a file cannot be read, as a Chinese phrase ("文件不存在").
class Unreadable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

const std::string tooLarge = "内容超过 64 MiB 的上限，不像是标签文本（是设备或无尽的管道？）";

Unreadable unreadable(int error) {
    return Unreadable(sys::systemReason(error, sys::Access::Read));
}

// Appends `n` bytes to `content`; throws when that would pass the size limit.
void appendBounded(std::string& content, const char* bytes, std::size_t n) {
    if (n > labelSizeLimit - content.size())
        throw Unreadable(tooLarge);
    content.append(bytes, n);
}

// `path` opened for reading without blocking (a named pipe would wait in open
// for a writer), with what it is; only what can hold a label text.
sys::UniqueFd openLabelFile(const std::string& path, struct stat& st) {
    sys::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        const int error = errno;
        if (error == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            throw Unreadable("这是一个套接字，不是文件");
        throw unreadable(error);
    }
    if (::fstat(fd.get(), &st) != 0)
        throw unreadable(errno);
    if (S_ISDIR(st.st_mode))
        throw unreadable(EISDIR);
    if (S_ISBLK(st.st_mode))
        throw Unreadable("这是一个块设备（磁盘），不是文件");
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > labelSizeLimit)
        throw Unreadable(tooLarge);
    return fd;
}

// Waits until the named pipe `fd` has bytes or its end. Until a writer has
// written or closed, for `firstWait` at most; then as long as the writer keeps
// the pipe open, as for standard input.
void awaitPipe(int fd, bool writerSeen, std::chrono::milliseconds firstWait) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, writerSeen ? -1 : static_cast<int>(firstWait.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            throw unreadable(errno);
        if (r == 0)
            throw Unreadable("这是一个命名管道，等待后仍没有程序向它写入");
        return;
    }
}

// The whole content of `path`, at most labelSizeLimit bytes. Regular files,
// character devices and named pipes are read; a named pipe that no program
// opens for writing within `pipeWriterWait` is an error rather than a wait
// without end. Sockets and block devices are refused. Throws Unreadable.
std::string readFile(const std::string& path, std::chrono::milliseconds pipeWriterWait) {
    struct stat st {};
    const sys::UniqueFd fd = openLabelFile(path, st);
    const bool pipe = S_ISFIFO(st.st_mode);
    if (!pipe) {
        // A terminal or other device is read as standard input would be.
        const int flags = ::fcntl(fd.get(), F_GETFL);
        if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0)
            throw unreadable(errno);
    }
    std::string content;
    char buffer[65536];
    bool writerSeen = false;
    for (;;) {
        if (pipe) {
            awaitPipe(fd.get(), writerSeen, pipeWriterWait);
            writerSeen = true;
        }
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || (pipe && errno == EAGAIN)))
            continue;
        if (n < 0)
            throw unreadable(errno);
        if (n == 0)
            return content;
        appendBounded(content, buffer, static_cast<std::size_t>(n));
    }
}

// Standard input, as readFile reads a file.
std::string readStream(std::istream& in) {
    std::string content;
    char buffer[65536];
    while (in) {
        in.read(buffer, sizeof buffer);
        appendBounded(content, buffer, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad())
        throw Unreadable("读取出错");
    return content;
}

// Whether `path` is a regular file that starts as a PDF or an image does. Such
// a file goes to the extraction helper as it is, whatever its size; anything
// else (and any file that cannot be looked at: reading it as a label text says
// what is wrong with it) is read as a label text.
bool isArtworkFile(const std::string& path) {
    try {
        return extract::artworkKind(path) != extract::FileKind::Other;
    } catch (const extract::Error&) {
        return false;
    }
}

// A memory file holding `bytes`: a PDF read from standard input is handed to
// the helper, which opens PDFs by name, as /proc/PID/fd/N of this file. Nothing
// is written to disk, so nothing is left behind when the tool is interrupted.
sys::UniqueFd memoryCopy(const std::string& bytes) {
    sys::UniqueFd fd(::memfd_create("quillora-check-input", MFD_CLOEXEC));
    auto failed = [] {
        return extract::Error(extract::ErrorCode::FileUnreadable,
                              "无法在内存中保存这个 PDF 的副本（" + sys::systemReason(errno) +
                                  "）。");
    };
    if (!fd)
        throw failed();
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw failed();
        done += static_cast<std::size_t>(n);
    }
    return fd;
}

// `message` with the name of the memory file replaced by what the reviewer gave.
std::string namingStandardInput(std::string message, const std::string& path) {
    const std::string quoted = inQuotes(path);
    for (std::size_t at = message.find(quoted); at != std::string::npos;
         at = message.find(quoted, at))
        message.replace(at, quoted.size(), "（来自标准输入）");
    return message;
}

// The text of PDF or image bytes read from standard input, a pipe or a device.
extract::Extraction extractBytes(const extract::IsolatedExtractor& extractor,
                                 extract::FileKind kind, const std::string& bytes) {
    if (kind == extract::FileKind::Image)
        return extractor.extractImageBytes(bytes);
    const sys::UniqueFd copy = memoryCopy(bytes);
    const std::string path =
        "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(copy.get());
    try {
        return extractor.extractFile(path);
    } catch (const extract::Error& e) {
        throw extract::Error(e.code(), namingStandardInput(e.what(), path));
    }
}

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

// The other names of standard input.
bool namesStandardInput(const std::string& file) {
    return file == "-" || file == "/dev/stdin" || file == "/dev/fd/0" ||
           file == "/proc/self/fd/0" || file == "/proc/" + std::to_string(::getpid()) + "/fd/0";
}

} // namespace

std::string shownName(const std::string& file) {
    return file == "-" ? "标准输入" : "文件" + inQuotes(file);
}

bool isStandardInput(const std::string& file) {
    if (namesStandardInput(file))
        return true;
    // A pipe or socket is read to its end once; under another name (a named
    // pipe that standard input also is) it is standard input just the same.
    struct stat in {};
    struct stat named {};
    return ::fstat(STDIN_FILENO, &in) == 0 && (S_ISFIFO(in.st_mode) || S_ISSOCK(in.st_mode)) &&
           ::stat(file.c_str(), &named) == 0 && named.st_dev == in.st_dev &&
           named.st_ino == in.st_ino;
}

std::u16string editorText(std::string_view utf8) {
    return list::editorText(asPasted(std::string(utf8)));
}

LabelSource::LabelSource(std::istream& in, const extract::IsolatedExtractor& extractor,
                         std::string encoding, std::chrono::milliseconds pipeWriterWait)
    : in_(in), extractor_(extractor), encoding_(std::move(encoding)),
      pipeWriterWait_(pipeWriterWait) {}

Label LabelSource::read(const std::string& file) {
    const bool fromStdin = isStandardInput(file);
    try {
        // A PDF or an image file goes to the helper as it is.
        if (!fromStdin && isArtworkFile(file)) {
            Label label;
            label.extraction = extractor_.extractFile(file);
            label.utf8 = label.extraction->text();
            return label;
        }
        return fromBytes(file, readBytes(file, fromStdin));
    } catch (const extract::Error& e) {
        throw LabelError("无法从" + shownName(file) + "取出文字：" + e.what());
    }
}

std::string LabelSource::readBytes(const std::string& file, bool fromStdin) {
    try {
        if (!fromStdin)
            return readFile(file, pipeWriterWait_);
        if (stdinReadAs_) {
            throw Unreadable(
                std::string(file == "-" ? "" : "这是标准输入，") + "标准输入只能读取一次，前面已" +
                (*stdinReadAs_ == "-" ? "" : "作为" + inQuotes(*stdinReadAs_)) + "读过");
        }
        stdinReadAs_ = file;
        return readStream(in_);
    } catch (const Unreadable& e) {
        throw LabelError("无法读取" + shownName(file) + "：" + e.what() + "。");
    }
}

Label LabelSource::fromBytes(const std::string& file, std::string bytes) {
    Label label;
    const auto kind = extract::sniff(std::string_view(bytes).substr(0, extract::sniffBytes));
    if (kind != extract::FileKind::Other) {
        label.extraction = extractBytes(extractor_, kind, bytes);
        label.utf8 = label.extraction->text();
        return label;
    }
    try {
        DecodedLabel decoded = decodeLabel(bytes, encoding_);
        label.utf8 = std::move(decoded.utf8);
        label.encoding = std::move(decoded.encoding);
        return label;
    } catch (const DecodeError& e) {
        throw LabelError("无法解码" + shownName(file) + "：" + e.what() + "。");
    }
}

} // namespace quillora::tools
