/*
 * Runs short /bin/sh scripts as helper processes and checks how a HelperRun talks to them and how
 * it ends them. shell() describes the process and within() gives a job its deadline; the test then
 * passes that job to each read and wait, and the unread bytes stay in a buffer the test owns. A
 * failure arrives as a HelperError whose kind tells the cause, and after the failures that come
 * while reading or waiting the helper must no longer be running.
 */
#include "sys/helper_run.h"

#include <gtest/gtest.h>

extern char** environ;

namespace quillora::sys::test {
namespace {

using namespace std::chrono_literals;

HelperSpec shell(const std::string& script) {
    HelperSpec spec;
    spec.path = "/bin/sh";
    spec.what = "测试程序";
    spec.args = {"-c", script};
    // environ ends with a null pointer, which stops the loop.
    for (char** e = environ; *e; ++e)
        spec.env.emplace_back(*e);
    spec.requests = true;
    return spec;
}

HelperJob within(std::chrono::milliseconds limit) {
    HelperJob job;
    job.deadline = HelperJob::Clock::now() + limit;
    return job;
}

// A job's final reply here is a line.
bool line(std::string& buffer, std::string& reply) {
    const auto end = buffer.find('\n');
    if (end == std::string::npos)
        return false;
    reply = buffer.substr(0, end);
    // The newline goes too, so the next reply starts at the front of the buffer and nothing is
    // left after the last one.
    buffer.erase(0, end + 1);
    return true;
}

TEST(HelperRun, ServesSeveralJobsInARow) {
    HelperRun run(shell("while read -r l; do echo \"got $l\"; done"));
    std::string buffer;
    for (const std::string request : {"one", "two", "three"}) {
        ASSERT_TRUE(run.send(request + "\n"));
        HelperJob job = within(5s);
        std::string reply;
        ASSERT_TRUE(run.read(job, buffer, [&](std::string& b) { return line(b, reply); }));
        EXPECT_EQ("got " + request, reply);
        EXPECT_TRUE(run.running());
    }
    // The script's read loop ends when its input ends. Without this call the helper would wait for
    // another request and readToEnd would run into the deadline.
    run.endRequests();
    HelperJob job = within(5s);
    run.readToEnd(job, buffer);
    EXPECT_EQ("", buffer);
    const auto exit = run.wait(job);
    EXPECT_TRUE(exit.known && !exit.signaled && exit.value == 0);
}

TEST(HelperRun, FailuresEndTheHelper) {
    struct Case {
        const char* script;
        HelperError::Kind kind;
        const char* says;
    } cases[] = {
        {"exec sleep 30", HelperError::Kind::TimedOut, "超时"},
        {"kill -SEGV $$", HelperError::Kind::Signaled, "测试程序意外终止（SIGSEGV"},
        {"exit 7", HelperError::Kind::ExitCode, "测试程序异常退出（退出码 7）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        HelperRun run(shell(c.script));
        // 300 ms is far less than the 30 s sleep, so the first case can end only by its deadline,
        // while the other two scripts finish by themselves.
        HelperJob job = within(300ms);
        try {
            std::string buffer;
            run.readToEnd(job, buffer);
            run.checkExit(run.wait(job));
            ADD_FAILURE() << "no error";
        } catch (const HelperError& e) {
            EXPECT_EQ(c.kind, e.kind());
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.says)) << e.what();
        }
        EXPECT_FALSE(run.running());
    }
}

TEST(HelperRun, CancelEndsTheJob) {
    HelperRun run(shell("exec sleep 30"));
    // The flag is already set when reading starts. The deadline of 10 s and the sleep of 30 s both
    // lie later, so the kind shows that the flag ended the job.
    std::atomic<bool> cancel{true};
    HelperJob job = within(10s);
    job.cancel = &cancel;
    std::string buffer;
    try {
        run.readToEnd(job, buffer);
        ADD_FAILURE() << "not cancelled";
    } catch (const HelperError& e) {
        EXPECT_EQ(HelperError::Kind::Cancelled, e.kind());
    }
    EXPECT_FALSE(run.running());
}

TEST(HelperRun, MissingHelperCannotStart) {
    HelperSpec spec = shell("");
    spec.path = "/nonexistent/helper";
    try {
        HelperRun run(std::move(spec));
        ADD_FAILURE() << "started";
    } catch (const HelperError& e) {
        EXPECT_EQ(HelperError::Kind::Start, e.kind());
        EXPECT_NE(std::string::npos, std::string(e.what()).find("找不到测试程序")) << e.what();
    }
}

} // namespace
} // namespace quillora::sys::test
