// quillora-extract: takes the text out of PDF files and pictures in its own
// process on behalf of IsolatedExtractor, so that a file which crashes or hangs
// poppler, Qt's image readers or Tesseract cannot take the calling program down.
//
//   quillora-extract MEMORY_BYTES
//
// Jobs come one at a time on standard input (see extract/reply.h): a file or a
// pasted picture's bytes. Progress and each job's reply go to standard output;
// the libraries' own output is sent to /dev/null. The recognition models stay
// loaded from one job to the next, and pages recognised once are not
// recognised again (sources.cpp). After a job that failed the helper ends: the
// extractor starts a fresh one, as a failure may have left its state suspect.
// It ends too after a while without a job (detail::defaultIdleSeconds), giving
// back the memory its models hold.
// Each job may use the processor time it was given; the helper dies with the
// program that started it.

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
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <poll.h>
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

// How a pasted picture is named in messages.
constexpr char pastedName[] = "粘贴的图片";

// The error frame for a job that ran out of memory on the file `name`.
std::string outOfMemory(const std::string& name) {
    return detail::encodeError(ErrorCode::MemoryLimit,
                               "提取" + name + "的文字时内存不足，文件可能过大或已损坏。");
}

// How long the helper waits for a job before it ends (detail::idleVariable).
std::chrono::milliseconds idleTime() {
    int seconds = detail::defaultIdleSeconds;
    if (const char* value = std::getenv(detail::idleVariable); value && *value) {
        int own = 0;
        if (parse(value, own) && own > 0)
            seconds = own;
    }
    return std::chrono::seconds(seconds);
}

// The next job from standard input: nothing when the extractor has closed it
// (no more jobs) or it failed, or when no job began within `idle` (`idled` is
// set then); throws MalformedReply for bytes that are no job.
std::optional<detail::Request> nextRequest(std::string& buffer, std::chrono::milliseconds idle,
                                           bool& idled) {
    detail::Request request;
    for (;;) {
        if (const std::size_t taken = detail::decodeRequest(buffer, request)) {
            buffer.erase(0, taken);
            return request;
        }
        if (buffer.empty()) {
            // Between jobs: wait no longer than the idle time for the next.
            pollfd input{0, POLLIN, 0};
            const int ready = ::poll(&input, 1, static_cast<int>(idle.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                idled = true;
                return std::nullopt;
            }
        }
        char chunk[1 << 16];
        const ssize_t n = ::read(0, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// The reply to a job: its result frame, or the error frame that says why there
// is none.
struct Reply {
    std::string frame;
    bool failed = true;
};

Reply runJob(const detail::Request& request, const helper::Recognition& how,
             const helper::ProgressSink& progress) {
    const bool pasted = request.path.empty();
    const std::string name = pasted ? pastedName : sys::inQuotes(request.path);
    try {
        Extraction extraction;
        if (request.kind == FileKind::Pdf) {
            extraction = helper::readPdf(request.path, name, request.wantImages, how, progress);
        } else if (pasted) {
            const QByteArray bytes = QByteArray::fromRawData(
                request.picture.data(), static_cast<qsizetype>(request.picture.size()));
            extraction = helper::readImage(bytes, name, request.wantImages, how, progress);
        } else {
            QFile input(QString::fromStdString(request.path));
            if (!input.open(QIODevice::ReadOnly))
                throw Error(ErrorCode::FileUnreadable, "无法打开文件" + name + "。");
            extraction =
                helper::readImage(input.readAll(), name, request.wantImages, how, progress);
        }
        extraction.notes = how.engines.notes();
        return Reply{detail::encodeResult(extraction), false};
    } catch (const Error& e) {
        return Reply{detail::encodeError(e.code(), e.what())};
    } catch (const std::bad_alloc&) {
        return Reply{outOfMemory(name)};
    } catch (const std::exception&) {
        // The libraries' own text is English and says nothing to a reviewer.
        return Reply{detail::encodeError(ErrorCode::Damaged,
                                         "提取" + name + "的文字时出错，文件可能已损坏。")};
    }
}

} // namespace

int main(int argc, char** argv) {
    if (!sys::followParentProcess(detail::parentVariable))
        return parentGone;
    rlim_t memory = 0;
    if (argc != 2 || !parse(argv[1], memory))
        return badArguments;
    sys::limitAddressSpace(memory);
    // One thread for Tesseract's and oneDNN's OpenMP loops: the page is the
    // unit of work.
    setenv("OMP_THREAD_LIMIT", "1", 1);
    setenv("OMP_NUM_THREADS", "1", 1);

    const sys::UniqueFd replyFd = sys::takeReplyChannel();
    if (!replyFd)
        return replyUnwritten;

    bool writeFailed = false;
    const helper::ProgressSink progress = [&](int page, int pages) {
        if (!writeFailed &&
            !sys::writeAll(replyFd.get(), detail::encodeProgress(Progress{page, pages})))
            writeFailed = true;
    };
    // The models, loaded by the first job that needs them, stay for the jobs after.
    helper::Engines engines;
    const helper::Recognition how{helper::preprocessFromEnvironment(),
                                  helper::readingsFromEnvironment(), engines};

    const std::chrono::milliseconds idle = idleTime();
    std::string input;
    for (;;) {
        std::optional<detail::Request> request;
        bool idled = false;
        try {
            request = nextRequest(input, idle, idled);
        } catch (const detail::MalformedReply&) {
            return badArguments;
        } catch (const std::bad_alloc&) {
            // Only a pasted picture's bytes make a job this large.
            return sys::writeAll(replyFd.get(), outOfMemory(pastedName)) ? 0 : replyUnwritten;
        }
        if (!request)
            return idled ? detail::idleExit : 0;
        sys::limitProcessorTime(request->processorSeconds);
        const Reply reply = runJob(*request, how, progress);
        if (writeFailed || !sys::writeAll(replyFd.get(), reply.frame))
            return replyUnwritten;
        if (reply.failed)
            return 0;
    }
}
