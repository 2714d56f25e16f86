// The isolated extractor: runs the helper `quillora-extract` on one file or on
// pasted image bytes, reads its progress and its reply as they come, and ends it
// on cancel, on its time limit, or when it answers nonsense.

#include "jet/isolated.h"

#include "extract/extraction.h"
#include "extract/reply.h"
#include "jet/error.h"
#include "jet/handles.h"
#include "jet/helper_process.h"
#include "jet/syserror.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace quillora::extract {

namespace {

using Clock = std::chrono::steady_clock;
using jet::inQuotes;
using jet::systemReason;
using jet::UniqueFd;

// How often a running helper is looked at for a cancel request.
constexpr std::chrono::milliseconds cancelPoll{50};

std::string describe(const std::string& path) {
    return path.empty() ? std::string("粘贴的图片") : "文件" + inQuotes(path);
}

// The helper's environment: ours, with its parent's process number (for the
// helper to see whether we died before it tied its life to ours) and OpenMP held
// to one thread (Tesseract would otherwise start one per core for each page).
std::vector<std::string> helperEnvironment() {
    const std::string parent = std::string(detail::parentVariable) + "=";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (entry.starts_with(parent) || entry.starts_with("OMP_THREAD_LIMIT="))
            continue;
        env.push_back(std::move(entry));
    }
    env.push_back(parent + std::to_string(::getpid()));
    env.push_back("OMP_THREAD_LIMIT=1");
    return env;
}

Error unsupported(const std::string& path) {
    return Error(ErrorCode::Unsupported,
                 describe(path) +
                     "既不是 PDF 文件，也不是可以读取的图片（PNG、JPEG、BMP、TIFF、WebP、GIF），"
                     "无法提取文字。");
}

// A memory file holding `bytes`, to stand in for the helper's standard input:
// the helper reads it at its own pace and we never block writing to it.
UniqueFd memoryFile(std::string_view bytes) {
    UniqueFd fd(::memfd_create("quillora-extract-input", MFD_CLOEXEC));
    if (!fd)
        throw Error(ErrorCode::HelperFailed,
                    "无法准备图片数据（" + systemReason(errno) + "），无法提取文字。");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Error(ErrorCode::HelperFailed,
                        "无法准备图片数据（" + systemReason(errno) + "），无法提取文字。");
        done += static_cast<std::size_t>(n);
    }
    if (::lseek(fd.get(), 0, SEEK_SET) != 0)
        throw Error(ErrorCode::HelperFailed,
                    "无法准备图片数据（" + systemReason(errno) + "），无法提取文字。");
    return fd;
}

int millisecondsUntil(Clock::time_point t) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

} // namespace

IsolatedExtractor::IsolatedExtractor(std::string helperPath)
    : IsolatedExtractor(std::move(helperPath), ExtractLimits{}) {}

IsolatedExtractor::IsolatedExtractor(std::string helperPath, const ExtractLimits& limits)
    : helperPath_(helperPath.empty() ? jet::executableDirectory() + "quillora-extract"
                                     : std::move(helperPath)),
      limits_(limits) {}

Extraction IsolatedExtractor::extractFile(const std::string& path,
                                          const ExtractOptions& options) const {
    const FileKind kind = artworkKind(path);
    if (kind == FileKind::Other)
        throw unsupported(path);
    return run(path, kind, {}, options);
}

Extraction IsolatedExtractor::extractImageBytes(std::string_view bytes,
                                                const ExtractOptions& options) const {
    if (sniff(bytes.substr(0, 1024)) != FileKind::Image)
        throw unsupported({});
    return run({}, FileKind::Image, bytes, options);
}

Extraction IsolatedExtractor::run(const std::string& path, FileKind kind,
                                  std::string_view stdinBytes,
                                  const ExtractOptions& options) const {
    const std::string what = describe(path);
    auto failed = [&](const std::string& why) {
        return Error(ErrorCode::HelperFailed, "提取" + what + "的文字时出错：" + why);
    };
    auto startFailed = [&](int error) {
        return failed("无法启动文字提取程序（" + systemReason(error) + "）。");
    };
    auto cancelled = [&] { return options.cancel && options.cancel->load(); };
    if (cancelled())
        throw Error(ErrorCode::Cancelled, "已取消提取文字。");

    UniqueFd input =
        path.empty() ? memoryFile(stdinBytes) : UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!input)
        throw startFailed(errno);
    int pp[2];
    if (::pipe2(pp, O_CLOEXEC) != 0)
        throw startFailed(errno);
    UniqueFd replyParent(pp[0]), replyChild(pp[1]);
    ::fcntl(replyParent.get(), F_SETPIPE_SZ, 1 << 20);

    jet::SpawnActions actions;
    jet::SpawnAttr attr;
    int rc = jet::prepareHelperSpawn(actions, attr, input.get(), replyChild.get());
    if (rc != 0)
        throw startFailed(rc);

    // The processor-time backstop: twice the longest wall-clock run allowed.
    const auto cpuSeconds = std::max<long long>(
        2, 2 * std::chrono::duration_cast<std::chrono::seconds>(limits_.overall).count());
    std::vector<std::string> args{helperPath_,
                                  kind == FileKind::Pdf ? "pdf" : "image",
                                  path.empty() ? "-" : path,
                                  options.wantImages ? "images" : "no-images",
                                  std::to_string(limits_.memoryBytes),
                                  std::to_string(cpuSeconds)};
    pid_t pid = -1;
    rc = jet::spawnHelper(pid, helperPath_, actions, attr, std::move(args), helperEnvironment());
    if (rc != 0)
        throw failed(jet::helperStartFailure(helperPath_, "文字提取程序", rc));
    jet::ChildProcess child(pid);
    if (child.error() != 0)
        throw startFailed(child.error());
    replyChild.reset();
    input.reset();

    const auto start = Clock::now();
    const auto overallCap = start + limits_.overall;
    auto capFor = [&](int pages) {
        return std::min(overallCap, start + limits_.base + limits_.perPage * std::max(pages, 1));
    };
    auto deadline = std::min(overallCap, start + limits_.base + limits_.perPage);
    int lastPage = 0;

    auto timedOut = [&]() {
        child.kill();
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
        return Error(ErrorCode::TimeLimit, "提取" + what + "的文字超时（超过 " +
                                               std::to_string(std::max<long long>(seconds, 1)) +
                                               " 秒），已中止。文件可能过大或已损坏。");
    };
    auto cancel = [&]() {
        child.kill();
        return Error(ErrorCode::Cancelled, "已取消提取文字。");
    };

    std::string buffer;
    std::vector<char> chunk(1 << 16);
    std::optional<Extraction> result;
    std::optional<Error> carried;
    for (;;) {
        if (cancelled())
            throw cancel();
        const int left = millisecondsUntil(deadline);
        if (left <= 0)
            throw timedOut();
        pollfd p{replyParent.get(), POLLIN, 0};
        const int pr = ::poll(&p, 1, std::min<int>(left, static_cast<int>(cancelPoll.count())));
        if (pr < 0) {
            if (errno == EINTR)
                continue;
            throw failed("等待文字提取程序时出错（" + systemReason(errno) + "）。");
        }
        if (pr == 0)
            continue;
        const ssize_t n = ::read(replyParent.get(), chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            throw failed("读取文字提取程序的输出时出错（" + systemReason(errno) + "）。");
        }
        if (n == 0)
            break;
        if (result || carried) {
            child.kill();
            throw failed("文字提取程序返回的数据不完整或无法识别。");
        }
        buffer.append(chunk.data(), static_cast<std::size_t>(n));
        try {
            std::size_t used = 0;
            while (!result && !carried) {
                detail::Frame frame;
                const std::size_t taken =
                    detail::decodeFrame(std::string_view(buffer).substr(used), frame);
                if (taken == 0)
                    break;
                used += taken;
                if (auto* progress = std::get_if<Progress>(&frame)) {
                    if (progress->page > lastPage) {
                        lastPage = progress->page;
                        deadline = std::max(deadline, std::min(Clock::now() + limits_.perPage,
                                                               capFor(progress->pages)));
                    }
                    if (options.progress)
                        options.progress(*progress);
                } else {
                    result = std::move(std::get<Extraction>(frame));
                }
            }
            if (used != buffer.size() && (result || carried)) {
                child.kill();
                throw failed("文字提取程序返回的数据不完整或无法识别。");
            }
            buffer.erase(0, used);
        } catch (const detail::MalformedReply&) {
            // Nothing the helper says after bytes that make no sense counts.
            child.kill();
            throw failed("文字提取程序返回的数据不完整或无法识别。");
        } catch (const Error& e) {
            carried = e; // reported once the helper has ended
        }
    }
    replyParent.reset();

    std::optional<jet::ChildProcess::Exit> exit;
    while (!(exit = child.tryWait())) {
        if (cancelled())
            throw cancel();
        const int left = millisecondsUntil(deadline);
        if (left <= 0)
            throw timedOut();
        pollfd p{child.pollFd(), POLLIN, 0};
        ::poll(&p, 1, std::min<int>(left, static_cast<int>(cancelPoll.count())));
    }
    if (exit->known && exit->signaled) {
        if (exit->value == SIGXCPU)
            throw Error(ErrorCode::TimeLimit,
                        "提取" + what +
                            "的文字超时（处理器时间用尽），已中止。文件可能过大或已损坏。");
        throw failed("文字提取程序意外终止（" + jet::signalReason(exit->value) +
                     "），文件可能已损坏。");
    }
    if (carried)
        throw *carried;
    if (exit->known && exit->value != 0)
        throw failed("文字提取程序异常退出（退出码 " + std::to_string(exit->value) + "）。");
    if (!result || !buffer.empty())
        throw failed("文字提取程序意外终止，文件可能已损坏。");
    if (cancelled())
        throw Error(ErrorCode::Cancelled, "已取消提取文字。");
    if (result->text().empty())
        throw Error(ErrorCode::NoText, "在" + what + "中没有找到文字。");
    return std::move(*result);
}

} // namespace quillora::extract
