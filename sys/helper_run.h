#pragma once

// A helper process at work (`quillora-jetread`, `quillora-extract`): started with
// its arguments and environment, fed requests on its standard input, its replies
// read from its standard output within a deadline, ended on a cancel request or
// when the deadline passes, and reaped through its pidfd.
//
// One run can serve several jobs in a row: a job is a request written and the
// replies read until the protocol recognises the job's final reply (or the
// helper closes its output). Each job has its own deadline and cancel flag.
// After a job failed (crash, hang, limit, cancel) the helper has been ended and
// the next job needs a new HelperRun. The protocol — what the request and
// the replies are — belongs to the caller.

#include "sys/error.h"
#include "sys/handles.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <poll.h>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::sys {

// Why a helper failed. The message is the second half of a sentence, naming the
// helper, e.g. "读取程序意外终止（SIGSEGV，内存访问错误），文件可能已损坏。"; the
// protocol puts what it was doing in front, or words timeouts and cancels
// itself (kind() TimedOut, Cancelled).
class HelperError : public UserError {
public:
    enum class Kind {
        Start,     // could not be started (resources, missing or not runnable)
        Channel,   // waiting for or reading its output failed
        TooMuch,   // more output than the job allows
        TimedOut,  // the job's deadline passed; the helper has been ended
        Cancelled, // the job's cancel flag was set; the helper has been ended
        Signaled,  // killed by signal value()
        ExitCode,  // ended with exit code value()
        Died,      // ended without a whole reply, how is not known
    };
    HelperError(Kind kind, const std::string& message, int value = 0)
        : UserError(message), kind_(kind), value_(value) {}
    Kind kind() const noexcept { return kind_; }
    int value() const noexcept { return value_; }

private:
    Kind kind_;
    int value_;
};

struct HelperSpec {
    std::string path;              // the executable
    std::string what;              // its name in messages, e.g. "读取程序"
    std::vector<std::string> args; // after argv[0] (the path)
    std::vector<std::string> env;  // the whole environment
    // The helper's standard input: a channel for send() (`requests`), or the
    // file `input` (a memory file the helper reads at its own pace), or
    // /dev/null when neither.
    bool requests = false;
    UniqueFd input;
    // Room in the reply pipe, so that a helper writes a large reply without
    // waiting for us in between (the kernel may grant less: no matter).
    int pipeBytes = 1 << 20;
};

struct HelperJob {
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::time_point::max();
    // Set from any thread to stop the job; looked at every `cancelPoll`.
    const std::atomic<bool>* cancel = nullptr;
    std::chrono::milliseconds cancelPoll{50};
    // Most output held unconsumed at once.
    std::size_t maxBuffered = std::numeric_limits<std::size_t>::max();

    bool cancelled() const { return cancel && cancel->load(); }
};

class HelperRun {
public:
    using Exit = ChildProcess::Exit;

    // Starts the helper; throws HelperError(Start).
    explicit HelperRun(HelperSpec spec);
    ~HelperRun() = default; // the child is killed and reaped, the channels closed
    HelperRun(const HelperRun&) = delete;
    HelperRun& operator=(const HelperRun&) = delete;

    // Writes a request on the helper's standard input (requests: true). False
    // when the helper no longer reads (it died: its exit tells why). Waits for
    // room within the job's deadline and cancel flag (HelperError TimedOut,
    // Cancelled; the helper is ended): a helper that hangs without reading
    // does not hold a large request up for ever.
    bool send(std::string_view request, HelperJob& job);
    bool send(std::string_view request) {
        HelperJob job;
        return send(request, job);
    }
    // Closes the helper's standard input: no more requests.
    void endRequests() { requests_.reset(); }

    // Reads the helper's output into `buffer` until `take` reports the job's
    // final reply or the helper closes its output. `take` is called after each
    // read with the bytes not yet consumed; it removes the replies it consumed
    // from the front and returns true once it has the job's final reply (bytes
    // after it stay in `buffer`). It may move `job.deadline`. Returns true when
    // the final reply came, false when the output ended first. Throws
    // HelperError (TimedOut, Cancelled, Channel, TooMuch; the helper is ended)
    // and whatever `take` throws.
    bool read(HelperJob& job, std::string& buffer,
              const std::function<bool(std::string& buffer)>& take);
    // Reads until the helper closes its output, appending to `buffer`.
    void readToEnd(HelperJob& job, std::string& buffer) {
        read(job, buffer, [](std::string&) { return false; });
    }

    // Waits for the helper to end (after its output closed), within the job's
    // deadline and cancel flag (HelperError TimedOut, Cancelled).
    Exit wait(HelperJob& job);
    // Ends the helper now.
    void kill() { child_.kill(); }
    // Whether it still runs: a helper that failed cannot take the next job.
    bool running() { return !child_.tryWait(); }

    // The errors of an ended helper, for the protocol to raise in its order.
    HelperError signaled(int sig) const;
    HelperError exitCode(int code) const;
    HelperError died() const;
    // Raises signaled() or exitCode() for an exit that was not a clean one.
    void checkExit(const Exit& exit) const;

private:
    // Polls `fd` for `events` (input by default) within the job.
    void waitFor(HelperJob& job, int fd, short events = POLLIN);
    [[noreturn]] void fail(HelperError::Kind kind, const std::string& message);

    std::string what_;
    UniqueFd requests_;
    UniqueFd replies_;
    ChildProcess child_;
};

} // namespace quillora::sys
