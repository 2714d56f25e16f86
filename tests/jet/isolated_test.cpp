// The isolated reader: a helper that crashes, hangs, lies or is missing becomes an
// Error; the password reaches it only on its standard input; nothing is left
// behind (children, descriptors).

#include "jet/protocol.h"
#include "support.h"

#include <cstdlib>
#include <dirent.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>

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

TEST_F(IsolatedTest, MissingHelperIsReaderFailed) {
    const std::string missing = file("no-such-helper");
    const Error e =
        errorOf([&] { IsolatedReader(missing).readTable(corpus("db-enc.mdb"), "Table1", {}, {}); });
    EXPECT_EQ(e.code(), ErrorCode::ReaderFailed);
    EXPECT_EQ(e.what(), message("找不到读取程序“" + missing + "”，请检查安装是否完整。"));
}

TEST_F(IsolatedTest, DefaultHelperSitsBesideTheExecutable) {
    EXPECT_EQ(IsolatedReader().helperPath(), executableDirectory() + "quillora-jetread");
    EXPECT_EQ(executableDirectory().back(), '/');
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

// The helper gets our environment, with its heap on huge pages added to any
// allocator tunables already set.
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
        ::setenv("QUILLORA_TEST_MARK", "kept", 1);
        errorOf([&] { reader.readTable(corpus("db-enc.mdb"), "Table1", {"ID"}, {}); });
        ::unsetenv("GLIBC_TUNABLES");
        ::unsetenv("QUILLORA_TEST_MARK");
        const std::string env = "\n" + readFile(file("env.txt"));
        EXPECT_NE(env.find("\nGLIBC_TUNABLES=" + c.helpers + "\n"), std::string::npos) << env;
        EXPECT_NE(env.find("\nQUILLORA_TEST_MARK=kept\n"), std::string::npos);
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

} // namespace
} // namespace quillora::jet::test
