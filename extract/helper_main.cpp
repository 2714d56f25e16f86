// quillora-extract: takes the text out of one PDF file or picture in its own
// process on behalf of IsolatedExtractor, so that a file which crashes or hangs
// poppler, Qt's image readers or Tesseract cannot take the calling program down.
//
//   quillora-extract pdf|image PATH|- images|no-images MEMORY_BYTES CPU_SECONDS
//
// "-" reads the picture from standard input. Progress and the reply (see
// extract/reply.h) go to standard output; the libraries' own output is sent to
// /dev/null. The helper dies with the program that started it.

#include "extract/reply.h"
#include "extract/sources.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/handles.h"
#include "sys/helper_process.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace quillora::extract;
namespace sys = quillora::sys;

using namespace quillora::sys::helperExit;

template <typename T> bool parse(const char* s, T& value) {
    const char* end = s + std::strlen(s);
    const auto [at, ec] = std::from_chars(s, end, value);
    return ec == std::errc{} && at == end;
}

} // namespace

int main(int argc, char** argv) {
    if (!sys::followParent(detail::parentVariable))
        return parentGone;
    rlim_t memory = 0, cpu = 0;
    if (argc != 6 || !parse(argv[4], memory) || !parse(argv[5], cpu))
        return badArguments;
    const std::string mode = argv[1];
    const std::string path = argv[2];
    const bool wantImages = std::strcmp(argv[3], "images") == 0;
    if (mode != "pdf" && mode != "image")
        return badArguments;
    sys::limitAddressSpace(memory);
    sys::limitProcessorTime(cpu);
    // One thread for Tesseract's OpenMP loops: the page is the unit of work.
    setenv("OMP_THREAD_LIMIT", "1", 1);

    const sys::UniqueFd replyFd = sys::takeReplyChannel();
    if (!replyFd)
        return replyUnwritten;

    const std::string name = path == "-" ? "粘贴的图片" : sys::inQuotes(path);
    bool writeFailed = false;
    const helper::ProgressSink progress = [&](int page, int pages) {
        if (!sys::writeAll(replyFd.get(), detail::encodeProgress(Progress{page, pages})))
            writeFailed = true;
    };
    const helper::Recognition how{helper::preprocessFromEnvironment(),
                                  helper::readingsFromEnvironment()};

    std::string reply;
    try {
        Extraction extraction;
        if (mode == "pdf") {
            extraction = helper::readPdf(path, name, wantImages, how, progress);
        } else {
            const bool fromStdin = path == "-";
            QFile input(fromStdin ? QString() : QString::fromStdString(path));
            const bool opened =
                fromStdin ? input.open(0, QIODevice::ReadOnly) : input.open(QIODevice::ReadOnly);
            if (!opened) {
                if (fromStdin)
                    return replyUnwritten;
                throw Error(ErrorCode::FileUnreadable, "无法打开文件" + name + "。");
            }
            extraction = helper::readImage(input.readAll(), name, wantImages, how, progress);
        }
        extraction.notes = helper::recognitionNotes();
        reply = detail::encodeResult(extraction);
    } catch (const Error& e) {
        reply = detail::encodeError(e.code(), e.what());
    } catch (const std::bad_alloc&) {
        reply = detail::encodeError(ErrorCode::MemoryLimit,
                                    "提取" + name + "的文字时内存不足，文件可能过大或已损坏。");
    } catch (const std::exception&) {
        // The libraries' own text is English and says nothing to a reviewer.
        reply = detail::encodeError(ErrorCode::Damaged,
                                    "提取" + name + "的文字时出错，文件可能已损坏。");
    }
    if (writeFailed)
        return replyUnwritten;
    return sys::writeAll(replyFd.get(), reply) ? 0 : replyUnwritten;
}
