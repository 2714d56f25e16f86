// The isolated extractor: keeps the helper `quillora-extract` for its jobs, sends
// it one file or pasted image bytes at a time, reads its progress and its reply
// as they come, and ends it on cancel, on the job's time limit, when it answers
// nonsense or reports an error.

#include "extract/extraction.h"
#include "extract/reply.h"
#include "sys/error.h"
#include "sys/helper_process.h"
#include "sys/helper_run.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <optional>
#include <unistd.h>

namespace quillora::extract {

namespace {

using Clock = std::chrono::steady_clock;
using sys::inQuotes;

// How often a running helper is looked at for a cancel request.
constexpr std::chrono::milliseconds cancelPoll{50};

std::string describe(const std::string& path) {
    return path.empty() ? std::string("粘贴的图片") : "文件" + inQuotes(path);
}

// The helper's environment: what a helper needs of ours (sys::helperEnvironment and
// the recognition's own settings), with its parent's process number (for the
// helper to see whether we died before it tied its life to ours) and OpenMP held
// to one thread (Tesseract would otherwise start one per core for each page; and
// oneDNN divides its work by the thread count, not the limit).
std::vector<std::string> helperEnvironment() {
    const std::string parent = std::string(detail::parentVariable) + "=";
    // The recognition's own settings (the models' folders, Tesseract's data, the
    // pictures' preprocessing and readings), what Qt, fonts, OpenCV and oneDNN
    // read, and what every helper gets; nothing else.
    std::vector<std::string> env;
    for (std::string entry : sys::helperEnvironment(
             {"TESSDATA_PREFIX=", "QUILLORA_EXTRACT_", "QUILLORA_OCR_", "QUILLORA_PPOCR",
              "QUILLORA_TESSDATA", "QUILLORA_LINE_MODEL", "QUILLORA_STANDARD_MODEL", "QT_",
              "FONTCONFIG_", "XDG_", "OPENCV_", "DNNL_", "ONEDNN_", "OMP_"})) {
        if (entry.starts_with(parent) || entry.starts_with("OMP_THREAD_LIMIT=") ||
            entry.starts_with("OMP_NUM_THREADS="))
            continue;
        env.push_back(std::move(entry));
    }
    env.push_back(parent + std::to_string(::getpid()));
    env.push_back("OMP_THREAD_LIMIT=1");
    env.push_back("OMP_NUM_THREADS=1");
    return env;
}

Error failed(const std::string& what, const std::string& why) {
    return Error(ErrorCode::HelperFailed, "提取" + what + "的文字时出错：" + why);
}

Error cancelled() {
    return Error(ErrorCode::Cancelled, "已取消提取文字。");
}

Error unsupported(const std::string& path) {
    return Error(ErrorCode::Unsupported,
                 describe(path) +
                     "既不是 PDF 文件，也不是可以读取的图片（PNG、JPEG、BMP、TIFF、WebP、GIF），"
                     "无法提取文字。");
}

} // namespace

IsolatedExtractor::IsolatedExtractor(std::string helperPath)
    : IsolatedExtractor(std::move(helperPath), ExtractLimits{}) {}

IsolatedExtractor::IsolatedExtractor(std::string helperPath, const ExtractLimits& limits)
    : helperPath_(helperPath.empty() ? sys::executableDirectory() + "quillora-extract"
                                     : std::move(helperPath)),
      limits_(limits) {}

IsolatedExtractor::~IsolatedExtractor() = default;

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

sys::HelperRun& IsolatedExtractor::helper() const {
    // A kept helper may have been ended meanwhile (by the system, or by hand),
    // and one started under another environment reads as that one says (the
    // recognition models and steps, QUILLORA_OCR_READINGS etc.): either is
    // replaced.
    std::vector<std::string> env = helperEnvironment();
    if (helper_ && (env != helperEnvironment_ || !helper_->running()))
        helper_.reset();
    if (!helper_) {
        sys::HelperSpec spec;
        spec.path = helperPath_;
        spec.what = "文字提取程序";
        spec.args = {std::to_string(limits_.memoryBytes)};
        spec.env = env;
        spec.requests = true;
        helper_ = std::make_unique<sys::HelperRun>(std::move(spec));
        helperEnvironment_ = std::move(env);
    }
    return *helper_;
}

namespace {

// What the helper says during one job, taken frame by frame from its output:
// progress, which moves the job's deadline on (each page started gets its own
// time, within the job's caps) and goes to the caller; then the result, or an
// error frame, after which the helper ends. Nothing may follow either.
class FrameSink {
public:
    FrameSink(const ExtractLimits& limits, Clock::time_point start, const ExtractOptions& options,
              sys::HelperJob& job, std::function<Error()> nonsense)
        : limits_(limits), start_(start), options_(options), job_(job),
          nonsense_(std::move(nonsense)) {
        job_.deadline = std::min(overallCap(), start + limits.base + limits.perPage);
    }

    // Takes the whole frames at the front of `buffer`; true once the result
    // has come. On an error frame the helper is told that no job follows and
    // the error is kept (error()) until it has ended.
    bool take(std::string& buffer, sys::HelperRun& helper) {
        if (error_)
            throw nonsense_();
        std::size_t used = 0;
        try {
            while (!result_) {
                detail::Frame frame;
                const std::size_t taken =
                    detail::decodeFrame(std::string_view(buffer).substr(used), frame);
                if (taken == 0)
                    break;
                used += taken;
                if (auto* progress = std::get_if<Progress>(&frame))
                    progressed(*progress);
                else
                    result_ = std::move(std::get<Extraction>(frame));
            }
        } catch (const detail::MalformedReply&) {
            // Nothing the helper says after bytes that make no sense counts.
            throw nonsense_();
        } catch (const Error& e) {
            error_ = e;
            helper.endRequests();
            return false;
        }
        if (result_ && used != buffer.size())
            throw nonsense_();
        buffer.erase(0, used);
        return result_.has_value();
    }

    // Whether the helper said anything at all.
    bool heard() const { return heard_; }
    std::optional<Extraction>& result() { return result_; }
    const std::optional<Error>& error() const { return error_; }

private:
    Clock::time_point overallCap() const { return start_ + limits_.overall; }

    void progressed(const Progress& progress) {
        heard_ = true;
        if (progress.page > lastPage_) {
            lastPage_ = progress.page;
            const auto capFor =
                std::min(overallCap(),
                         start_ + limits_.base + limits_.perPage * std::max(progress.pages, 1));
            job_.deadline =
                std::max(job_.deadline, std::min(Clock::now() + limits_.perPage, capFor));
        }
        if (options_.progress)
            options_.progress(progress);
    }

    const ExtractLimits& limits_;
    Clock::time_point start_;
    const ExtractOptions& options_;
    sys::HelperJob& job_;
    std::function<Error()> nonsense_;
    int lastPage_ = 0;
    bool heard_ = false;
    std::optional<Extraction> result_;
    std::optional<Error> error_;
};

} // namespace

Extraction IsolatedExtractor::run(const std::string& path, FileKind kind, std::string_view picture,
                                  const ExtractOptions& options) const {
    const std::string what = describe(path);
    if (options.cancel && options.cancel->load())
        throw cancelled();

    detail::Request request;
    request.kind = kind;
    request.wantImages = options.wantImages;
    // The processor-time backstop: twice the longest wall-clock run allowed.
    request.processorSeconds = static_cast<std::uint32_t>(
        limits_.processorTime.count() > 0
            ? limits_.processorTime.count()
            : std::max<long long>(
                  2,
                  2 * std::chrono::duration_cast<std::chrono::seconds>(limits_.overall).count()));
    request.path = path;
    request.picture = picture;
    const std::string requestBytes = detail::encodeRequest(request);

    const std::lock_guard lock(mutex_);
    const auto start = Clock::now();
    std::optional<Extraction> result;
    try {
        // A kept helper that ended for want of work just as the job came has
        // read none of it: a fresh one takes it.
        result = attempt(requestBytes, what, start, options);
        if (!result)
            result = attempt(requestBytes, what, start, options);
        if (!result)
            throw failed(what, helper_->died().what());
    } catch (const sys::HelperError& e) {
        helper_.reset();
        if (e.kind() == sys::HelperError::Kind::Cancelled)
            throw cancelled();
        if (e.kind() == sys::HelperError::Kind::TimedOut) {
            const auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
            throw Error(ErrorCode::TimeLimit, "提取" + what + "的文字超时（超过 " +
                                                  std::to_string(std::max<long long>(seconds, 1)) +
                                                  " 秒），已中止。文件可能过大或已损坏。");
        }
        throw failed(what, e.what());
    } catch (...) {
        helper_.reset();
        throw;
    }
    if (options.cancel && options.cancel->load())
        throw cancelled();
    if (result->text().empty())
        throw Error(ErrorCode::NoText, "在" + what + "中没有找到文字。");
    return std::move(*result);
}

std::optional<Extraction> IsolatedExtractor::attempt(const std::string& requestBytes,
                                                     const std::string& what,
                                                     Clock::time_point start,
                                                     const ExtractOptions& options) const {
    sys::HelperRun& helper = this->helper();
    sys::HelperJob job;
    job.cancel = options.cancel;
    job.cancelPoll = cancelPoll;
    FrameSink sink(limits_, start, options, job,
                   [&] { return failed(what, "文字提取程序返回的数据不完整或无法识别。"); });
    // A helper that no longer reads has ended: its output and its exit say how.
    helper.send(requestBytes, job);
    std::string buffer;
    if (helper.read(job, buffer, [&](std::string& b) { return sink.take(b, helper); }))
        return std::move(sink.result());

    // The output ended without a result: how the helper ended says why.
    const auto exit = helper.wait(job);
    if (exit.known && exit.signaled) {
        if (exit.value == SIGXCPU)
            throw Error(ErrorCode::TimeLimit,
                        "提取" + what +
                            "的文字超时（处理器时间用尽），已中止。文件可能过大或已损坏。");
        throw helper.signaled(exit.value);
    }
    if (sink.error())
        throw *sink.error();
    if (exit.known && !exit.signaled && exit.value == detail::idleExit && !sink.heard() &&
        buffer.empty()) {
        helper_.reset();
        return std::nullopt;
    }
    helper.checkExit(exit);
    throw helper.died();
}

} // namespace quillora::extract
