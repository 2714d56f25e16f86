// The isolated reader: a helper that crashes, hangs, lies or is missing becomes an
// Error; the password reaches it only on its standard input; nothing is left
// behind (children, descriptors).

#include "jet/protocol.h"
#include "support.h"
#include "sys/helper_process.h"
#include "tests/support/helper_paths.h"

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <optional>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace quillora::jet::test {
namespace {

using namespace std::chrono_literals;

class IsolatedTest : public TempDirTest {
protected:
    // A stand-in helper: a shell script with the given body.
    std::string script(const std::string& body) {
        const std::string path = file("helper.sh");
        writeFile(path, "#!/bin/sh\n" + body + "\n");
        chmod(path.c_str(), 0755);
        return path;
    }
    std::string message(const std::string& why) const {
        return "无法读取数据库文件“" + corpus("db-enc.mdb") + "”：" + why;
    }
};

struct FakeHelper {
    std::string name;
    std::string body;
    std::string why; // message after the file name
};

void PrintTo(const FakeHelper& c, std::ostream* os) {
    *os << c.name;
}

class MisbehavingHelperTest : public IsolatedTest,
                              public ::testing::WithParamInterface<FakeHelper> {};

TEST_P(MisbehavingHelperTest, BecomesReaderFailed) {
    const IsolatedReader reader(script(GetParam().body), 2s);
    const Error e = errorOf([&] { reader.readTable(corpus("db-enc.mdb"), "Table1", {}, {}); });
    EXPECT_EQ(e.code(), ErrorCode::ReaderFailed);
    EXPECT_EQ(e.what(), message(GetParam().why));
}

const std::string garbled =
    "读取数据库文件“" + corpus("db-enc.mdb") + "”时，读取程序返回的数据不完整或无法识别。";

INSTANTIATE_TEST_SUITE_P(
    Helpers, MisbehavingHelperTest,
    ::testing::Values(FakeHelper{"Crashes", "kill -SEGV $$",
                                 "读取程序意外终止（SIGSEGV，内存访问错误），文件可能已损坏。"},
                      FakeHelper{"Aborts", "kill -ABRT $$",
                                 "读取程序意外终止（SIGABRT，异常中止），文件可能已损坏。"},
                      FakeHelper{"Hangs", "exec sleep 30",
                                 "读取超时（超过 2 秒），已中止。文件可能已损坏。"},
                      FakeHelper{"HangsAfterClosingOutput", "exec >&-; exec sleep 30",
                                 "读取超时（超过 2 秒），已中止。文件可能已损坏。"},
                      FakeHelper{"ExitsWithError", "exit 3", "读取程序异常退出（退出码 3）。"}),
    [](const auto& info) { return info.param.name; });

// Replies that are cut short or malformed at each level of the frame.
class GarbledReplyTest : public IsolatedTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(GarbledReplyTest, IsReaderFailed) {
    writeFile(file("reply.bin"), GetParam());
    const IsolatedReader reader(script("cat '" + file("reply.bin") + "'"), 5s);
    const Error e = errorOf([&] { reader.readTable(corpus("db-enc.mdb"), "Table1", {}, {}); });
    EXPECT_EQ(e.code(), ErrorCode::ReaderFailed);
    EXPECT_EQ(e.what(), garbled);
}

std::vector<std::string> garbledReplies() {
    ResultSet rs;
    rs.columns = {"bh", "mc"};
    rs.rows = {{I(1), T("词")}, {N, D(2.5)}};
    const std::string good = detail::encodeResult(rs);
    std::vector<std::string> out{"", "hello", good + "x", std::string(good).replace(0, 4, "QJR2")};
    for (std::size_t cut : {4u, 5u, 9u, 20u, 30u, 40u})
        out.push_back(good.substr(0, cut));
    out.push_back(good.substr(0, good.size() - 1));
    std::string badTag = good;
    badTag[badTag.find("词") - 5] = 9; // the tag of the text cell
    out.push_back(badTag);
    std::string hugeRows = good;
    hugeRows.replace(5 + 4 + 6 + 6, 8, std::string(8, '\x7f')); // absurd row count
    out.push_back(hugeRows);
    std::string badCode = detail::encodeError(Error(ErrorCode::Damaged, "x"));
    badCode[5] = 99;
    out.push_back(badCode);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Replies, GarbledReplyTest, ::testing::ValuesIn(garbledReplies()));

TEST_F(IsolatedTest, ProtocolRoundTripsEveryValueKind) {
    ResultSet rs;
    rs.columns = {"a", "", "名称"};
    rs.rows = {{I(-9223372036854775807 - 1), D(-0.0), T("")},
               {N, D(1e308), T(std::string("with\0nul", 8))},
               {I(42), N, T("词语\n")}};
    writeFile(file("reply.bin"), detail::encodeResult(rs));
    const IsolatedReader reader(script("cat '" + file("reply.bin") + "'"), 5s);
    const ResultSet back = reader.readTable(corpus("db-enc.mdb"), "Table1", {}, {});
    EXPECT_EQ(back.columns, rs.columns);
    EXPECT_EQ(back.rows, rs.rows);
}

// A helper that is missing is told apart from one that is there but cannot run.
TEST_F(IsolatedTest, HelperThatCannotStartIsReaderFailed) {
    struct Case {
        const char* name;
        std::string helper;
        std::string why;
    };
    const std::string missing = file("no-such-helper");
    const std::string underMissing = file("no-such-dir") + "/quillora-jetread";
    writeFile(file("plain"), "#!/bin/sh\n");
    const std::string underFile = file("plain") + "/quillora-jetread";
    writeFile(file("not-executable"), "#!/bin/sh\n");
    chmod(file("not-executable").c_str(), 0644);
    writeFile(file("not-a-program"), std::string("\x7f"
                                                 "ELF\x02\x01garbage",
                                                 14));
    chmod(file("not-a-program").c_str(), 0755);
    mkdir(file("directory").c_str(), 0755);
    auto cannotRun = [](const std::string& helper, const std::string& reason) {
        return "无法运行读取程序“" + helper + "”（" + reason + "），请检查安装是否完整。";
    };
    for (const Case& c : {
             Case{"missing", missing, "找不到读取程序“" + missing + "”，请检查安装是否完整。"},
             Case{"missing folder", underMissing,
                  "找不到读取程序“" + underMissing + "”，请检查安装是否完整。"},
             Case{"under a file", underFile,
                  "找不到读取程序“" + underFile + "”，请检查安装是否完整。"},
             Case{"no execute permission", file("not-executable"),
                  cannotRun(file("not-executable"), "没有权限")},
             Case{"not a program", file("not-a-program"),
                  cannotRun(file("not-a-program"), "不是可执行的程序")},
             Case{"a folder", file("directory"), cannotRun(file("directory"), "没有权限")},
         }) {
        SCOPED_TRACE(c.name);
        const Error e = errorOf(
            [&] { IsolatedReader(c.helper).readTable(corpus("db-enc.mdb"), "Table1", {}, {}); });
        EXPECT_EQ(e.code(), ErrorCode::ReaderFailed);
        EXPECT_EQ(e.what(), message(c.why));
    }
}

TEST_F(IsolatedTest, DefaultHelperSitsBesideTheExecutable) {
    EXPECT_EQ(IsolatedReader().helperPath(), sys::executableDirectory() + "quillora-jetread");
    EXPECT_EQ(sys::executableDirectory().back(), '/');
}

TEST_F(IsolatedTest, PasswordTravelsOnStandardInputOnly) {
    const std::string secret = "s3cret-密码";
    const IsolatedReader reader(script("printf '%s\\n' \"$@\" > '" + file("argv.txt") +
                                       "'; env > '" + file("env.txt") + "'; cat > '" +
                                       file("stdin.txt") + "'"),
                                5s);
    OpenOptions options;
    options.password = secret;
    errorOf([&] { reader.readTable(corpus("db-enc.mdb"), "Table1", {"ID"}, options); });
    EXPECT_EQ(readFile(file("stdin.txt")), secret);
    EXPECT_EQ(readFile(file("argv.txt")),
              "table\n" + corpus("db-enc.mdb") + "\nCP936\nTable1\nID\n");
    EXPECT_EQ(readFile(file("env.txt")).find(secret), std::string::npos);
}

// The helper gets what it needs of our environment (the locale, libmdb's own
// settings), with its heap on huge pages added to any allocator tunables
// already set; nothing else of ours, the database password least of all.
TEST_F(IsolatedTest, HelperGetsOurEnvironmentWithHugePageHeap) {
    const IsolatedReader reader(script("env > '" + file("env.txt") + "'"), 5s);
    const std::string heap = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=8388608";
    const char* const before = std::getenv("GLIBC_TUNABLES");
    const std::optional<std::string> saved =
        before ? std::optional<std::string>(before) : std::nullopt;
    struct Case {
        const char* ours; // GLIBC_TUNABLES in our environment, nullptr: unset
        std::string helpers;
    };
    for (const Case& c : {Case{nullptr, heap}, Case{"", heap},
                          Case{"glibc.malloc.check=0", "glibc.malloc.check=0:" + heap}}) {
        SCOPED_TRACE(c.ours ? c.ours : "unset");
        if (c.ours)
            ::setenv("GLIBC_TUNABLES", c.ours, 1);
        else
            ::unsetenv("GLIBC_TUNABLES");
        ::setenv("QUILLORA_TEST_MARK", "dropped", 1);
        ::setenv("QUILLORA_DATABASE_PASSWORD", "s3cret", 1);
        ::setenv("MDB_JET3_CHARSET", "kept", 1);
        ::setenv("LC_TIME", "kept", 1);
        errorOf([&] { reader.readTable(corpus("db-enc.mdb"), "Table1", {"ID"}, {}); });
        for (const char* name : {"GLIBC_TUNABLES", "QUILLORA_TEST_MARK",
                                 "QUILLORA_DATABASE_PASSWORD", "MDB_JET3_CHARSET", "LC_TIME"})
            ::unsetenv(name);
        const std::string env = "\n" + readFile(file("env.txt"));
        EXPECT_NE(env.find("\nGLIBC_TUNABLES=" + c.helpers + "\n"), std::string::npos) << env;
        EXPECT_NE(env.find("\nMDB_JET3_CHARSET=kept\n"), std::string::npos) << env;
        EXPECT_NE(env.find("\nLC_TIME=kept\n"), std::string::npos) << env;
        EXPECT_EQ(env.find("QUILLORA_TEST_MARK"), std::string::npos) << env;
        EXPECT_EQ(env.find("s3cret"), std::string::npos) << env;
        EXPECT_NE(env.find("\nQUILLORA_JETREAD_PARENT=" + std::to_string(getpid()) + "\n"),
                  std::string::npos);
    }
    if (saved)
        ::setenv("GLIBC_TUNABLES", saved->c_str(), 1);
}

TEST_F(IsolatedTest, ErrorsOfTheHelperKeepCodeAndMessage) {
    const std::string path = corpus("V2000_with-password.mdb");
    OpenOptions options;
    options.password = "nope";
    const Error inChild = errorOf([&] { helper().readTable(path, "Table1", {}, options); });
    const Error inProcess = errorOf([&] { readTable(path, "Table1", {}, options); });
    EXPECT_EQ(inChild.code(), inProcess.code());
    EXPECT_EQ(std::string(inChild.what()), inProcess.what());
}

std::size_t openDescriptors() {
    std::size_t n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (readdir(d))
        ++n;
    closedir(d);
    return n;
}

TEST_F(IsolatedTest, LeavesNoChildOrDescriptorBehind) {
    const std::size_t before = openDescriptors();
    const IsolatedReader crashing(script("kill -SEGV $$"), 2s);
    const IsolatedReader hanging(script("exec sleep 30"), 200ms);
    for (int i = 0; i < 3; ++i) {
        helper().readTable(corpus("db-enc.mdb"), "Table1", {}, {});
        errorOf([&] { helper().readTable(corpus("db-enc.mdb"), "nope", {}, {}); });
        errorOf([&] { crashing.readTable(corpus("db-enc.mdb"), "Table1", {}, {}); });
        errorOf([&] { hanging.readTable(corpus("db-enc.mdb"), "Table1", {}, {}); });
    }
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1); // no child left, not even a zombie
    EXPECT_EQ(errno, ECHILD);
}

// A process that ignores SIGCHLD has its children reaped by the kernel, which
// discards their exit status. The reader then judges by the reply: a helper that
// died before finishing it has crashed; a whole reply is a finished read.
TEST_F(IsolatedTest, ReaderInAProcessIgnoringChildrenStillTellsCrashFromSuccess) {
    ResultSet rs;
    rs.columns = {"bh", "mc"};
    rs.rows = {{I(1), T("词")}};
    writeFile(file("reply.bin"), detail::encodeResult(rs));
    const std::string crashed = message("读取程序意外终止，文件可能已损坏。");
    const std::string path = corpus("db-enc.mdb");
    const ResultSet direct = readTable(path, "Table1", {}, {});
    OpenOptions wrongPassword;
    wrongPassword.password = "nope";
    const Error refused =
        errorOf([&] { readTable(corpus("V2000_with-password.mdb"), "Table1", {}, wrongPassword); });

    struct Disposition {
        const char* name;
        void (*handler)(int);
        int flags;
    };
    for (const Disposition& d :
         {Disposition{"SIG_IGN", SIG_IGN, 0}, Disposition{"SA_NOCLDWAIT", SIG_DFL, SA_NOCLDWAIT}}) {
        SCOPED_TRACE(d.name);
        struct sigaction ignore {
        }, saved{};
        ignore.sa_handler = d.handler;
        ignore.sa_flags = d.flags;
        ASSERT_EQ(sigaction(SIGCHLD, &ignore, &saved), 0);

        EXPECT_EQ(helper().readTable(path, "Table1", {}, {}).rows, direct.rows);
        const Error e = errorOf([&] {
            helper().readTable(corpus("V2000_with-password.mdb"), "Table1", {}, wrongPassword);
        });
        EXPECT_EQ(e.code(), refused.code());
        EXPECT_EQ(std::string(e.what()), refused.what());
        const std::string reply = "'" + file("reply.bin") + "'";
        struct Case {
            const char* name;
            std::string body;
            std::string why; // the whole message; empty: the reply is read
        };
        for (const Case& c : {
                 Case{"crashes at once", "kill -SEGV $$", crashed},
                 Case{"crashes in mid-reply", "head -c 20 " + reply + "; kill -SEGV $$", crashed},
                 Case{"exits without its end mark", "head -c -1 " + reply, crashed},
                 Case{"replies whole", "cat " + reply, ""},
                 Case{"hangs", "exec sleep 30",
                      message("读取超时（超过 1 秒），已中止。文件可能已损坏。")},
             }) {
            SCOPED_TRACE(c.name);
            const IsolatedReader reader(script(c.body), 500ms);
            if (c.why.empty()) {
                EXPECT_EQ(reader.readTable(path, "Table1", {}, {}).rows, rs.rows);
            } else {
                const Error e = errorOf([&] { reader.readTable(path, "Table1", {}, {}); });
                EXPECT_EQ(e.code(), ErrorCode::ReaderFailed);
                EXPECT_EQ(e.what(), c.why);
            }
        }
        ASSERT_EQ(sigaction(SIGCHLD, &saved, nullptr), 0);
    }
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1); // no child left
    EXPECT_EQ(errno, ECHILD);
}

// The real helper, held up reading its password from a pipe that never ends
// (standing in for anything it might wait on), started by a process that dies.
class OrphanedHelperTest : public IsolatedTest {
protected:
    // A stand-in that records its process number, then becomes the real helper
    // with the given environment assignments.
    std::string blockedHelper(const std::string& assignments = {}) {
        mkfifo(file("never-ends").c_str(), 0600);
        return script("echo $$ > '" + file("helper.pid") + "'; " + assignments + " exec '" +
                      quillora::testing::helpers::jetread + "' \"$@\" 0<>'" + file("never-ends") +
                      "'");
    }
};

TEST_F(OrphanedHelperTest, HelperDiesWithTheReader) {
    const std::string helperPath = blockedHelper();
    // Orphans come to us instead of to init, so that we can reap the helper and
    // see how it ended.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        try {
            IsolatedReader(helperPath, 30s).readTable(corpus("db-enc.mdb"), "Table1", {}, {});
        } catch (...) {
        }
        _exit(0);
    }
    pid_t helperPid = 0;
    for (int i = 0; i < 500 && helperPid <= 0; ++i) {
        std::this_thread::sleep_for(10ms);
        helperPid = std::atoi(readFile(file("helper.pid")).c_str());
    }
    std::this_thread::sleep_for(100ms); // into the real helper's read of its password
    kill(reader, SIGKILL);
    waitpid(reader, nullptr, 0);
    ASSERT_GT(helperPid, 0);

    int status = 0;
    pid_t reaped = 0;
    for (int i = 0; i < 200 && reaped == 0; ++i) {
        reaped = waitpid(helperPid, &status, WNOHANG);
        if (reaped == 0)
            std::this_thread::sleep_for(10ms);
    }
    if (reaped == 0) { // still running after 2 s: end it for the tests that follow
        kill(helperPid, SIGKILL);
        waitpid(helperPid, nullptr, 0);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_EQ(reaped, helperPid) << "helper still running 2 s after its reader died";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_NE(access(("/proc/" + std::to_string(helperPid)).c_str(), F_OK), 0);
}

// A reader that died before the helper tied its life to the reader's: the helper
// finds another parent than the one named to it and ends at once.
TEST_F(OrphanedHelperTest, HelperWhoseReaderDiedBeforeItStartedEndsAtOnce) {
    const IsolatedReader reader(blockedHelper("export QUILLORA_JETREAD_PARENT=1;"), 5s);
    const Error e = errorOf([&] { reader.readTable(corpus("db-enc.mdb"), "Table1", {}, {}); });
    EXPECT_EQ(e.code(), ErrorCode::ReaderFailed);
    EXPECT_EQ(e.what(), message("读取程序异常退出（退出码 3）。"));
}

} // namespace
} // namespace quillora::jet::test
