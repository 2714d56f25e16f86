// The real quillora-check binary, copied with the isolated reader's helper into
// a program folder of its own, finds system/check.mdb and quillora.ini beside
// itself, reads files and standard input, and exits with the documented status.

#include "jet/writer.h"
#include "list/settings.h"
#include "tests/support/files.h"
#include "tests/support/helper_paths.h"

#include <QProcess>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quillora;

// The code can be compared in the tests because run() has first expected a normal exit; after a
// crash QProcess gives no valid exit code.
struct Outcome {
    int code;
    std::string out;
    std::string err;
};

class Binary : public ::testing::Test {
protected:
    // Builds a complete program folder, so a plain run needs no option to find its list or
    // password. The word database is locked with the same p6620 that the settings file names; if
    // only one is changed, the list no longer opens.
    void SetUp() override {
        fs::create_directories(dir_ / "system");
        fs::copy_file(quillora::testing::helpers::checkBinary, dir_ / "quillora-check");
        fs::copy_file(quillora::testing::helpers::jetread,
                      dir_ / fs::path(quillora::testing::helpers::jetread).filename());
        writeWords(list::wordDatabasePath(dir_.string()), "p6620", {{1, "美白"}, {2, "最"}});
        write(dir_ / list::settingsFileName, "[database]\nDatabasePassword=p6620\n");
    }

    static void write(const fs::path& path, const std::string& bytes) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the binary starts. Binary mode keeps CR LF and raw bytes as given.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static void writeWords(const std::string& path, const std::string& password,
                           const std::vector<std::pair<int, std::string>>& words) {
        jet::TableDef table{
            "wjck", {{"bh", jet::ColumnType::Long, 0}, {"mc", jet::ColumnType::Text, 255}}, {}};
        for (const auto& [bh, mc] : words)
            table.rows.push_back({jet::Value(std::int64_t{bh}), jet::Value(mc)});
        jet::writeDatabase(path, {table}, password);
    }

    Outcome run(const QStringList& args, const std::string& input = {},
                const char* environmentPassword = nullptr) {
        QProcess p;
        p.setWorkingDirectory(QString::fromStdString(dir_.string()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The copied environment may hold a password from the shell that started the tests, and it
        // would override the settings file. It is removed first, then set only when a test passes
        // one.
        env.remove(list::passwordEnvironmentVariable);
        if (environmentPassword)
            env.insert(list::passwordEnvironmentVariable, environmentPassword);
        p.setProcessEnvironment(env);
        p.start(QString::fromStdString((dir_ / "quillora-check").string()), args);
        EXPECT_TRUE(p.waitForStarted());
        p.write(QByteArray::fromStdString(input));
        // Gives the tool its end of file once the pending input is written; without it a run
        // reading "-" would wait until the time limit.
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60'000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        return {p.exitCode(), p.readAllStandardOutput().toStdString(),
                p.readAllStandardError().toStdString()};
    }

    quillora::testsupport::TempDir temp_;
    // Initialised from temp_, so it must stay declared after it.
    fs::path dir_{temp_.path()};
};

TEST_F(Binary, ChecksFilesWithTheWordsBesideIt) {
    // 最 is at offset 0, 好 at 1, and the CR LF pair counts as one position, 2, so 美白 starts at 3.
    // It is still reported first, because its number 1 comes before the 2 of 最.
    write(dir_ / "a.txt", "最好\r\n美白");
    write(dir_ / "b.txt", "\xC3\xC0\xB0\xD7");
    write(dir_ / "c.txt", "保湿");

    const Outcome hits = run({"a.txt", "b.txt", "c.txt"});
    EXPECT_EQ(hits.out, "a.txt:2:1: 美白（编号 1，偏移 3）\n"
                        "a.txt:1:1: 最（编号 2，偏移 0）\n"
                        "a.txt: 系统共查出违禁词汇 2 个\n"
                        "b.txt:1:1: 美白（编号 1，偏移 0）\n"
                        "b.txt: 系统共查出违禁词汇 1 个\n"
                        "c.txt: 系统共查出违禁词汇 0 个\n");
    EXPECT_EQ(hits.err, "");
    EXPECT_EQ(hits.code, 1);

    const Outcome clean = run({"--format", "json", "-"}, "保湿");
    EXPECT_EQ(
        clean.out,
        "{\"file\":\"-\",\"source\":\"text\",\"encoding\":\"UTF-8\",\"encodingUncertain\":false,"
        "\"encodingAlternatives\":[],\"count\":0,\"hits\":[],"
        "\"categories\":[],\"variants\":[]}\n");
    EXPECT_EQ(clean.code, 0);

    const Outcome missing = run({"c.txt", "missing.txt"});
    EXPECT_EQ(missing.out, "c.txt: 系统共查出违禁词汇 0 个\n");
    EXPECT_EQ(missing.err, "无法读取文件“missing.txt”：文件不存在。\n");
    EXPECT_EQ(missing.code, 2);
}

TEST_F(Binary, PasswordsAndOtherDatabases) {
    write(dir_ / "a.txt", "祛斑");
    // 祛斑 is not in the default list and q1 is not the password in the settings, so a hit shows
    // that both --db and --password-stdin took effect.
    writeWords((dir_ / "other.mdb").string(), "q1", {{9, "祛斑"}});

    const Outcome other =
        run({"--format=tsv", "--db", "other.mdb", "--password-stdin", "a.txt"}, "q1\n");
    EXPECT_EQ(other.out, "file\tline\tcolumn\toffset\tlength\tbh\tword\tcategory\treason\tsuggestio"
                         "n\tkind\tform\tkinds\na.txt\t1\t1\t0\t2\t9\t祛斑\t\t\t\thit\t\t\n");
    EXPECT_EQ(other.code, 1);

    // The environment password wins over the correct one in the settings file. The message may not
    // repeat it.
    const Outcome wrong = run({"a.txt"}, {}, "z0000");
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err, "");
    EXPECT_EQ(wrong.err.find("z0000"), std::string::npos);
    EXPECT_EQ(wrong.code, 2);

    const Outcome usage = run({"--password", "p6620", "a.txt"});
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.code, 2);
}

// Endless or oversized input, output that cannot be written, a reader of the
// output that has gone: each a Chinese message and status 2, never a signal.
TEST_F(Binary, FailsWithAMessageNeverBySignal) {
    write(dir_ / "a.txt", "美白");
    write(dir_ / "big.txt", "");
    // One byte over the limit: 64 << 20 is 67,108,864, and the file is extended with zero bytes to
    // 67,108,865.
    fs::resize_file(dir_ / "big.txt", (std::size_t{64} << 20) + 1);
    // 美白 in UTF-16LE without a byte order mark.
    write(dir_ / "le.txt", "\x8E\x7F\x7D\x76");

    // /dev/zero has no end and reports no size, so the limit has to apply while reading. The two
    // files after the refused ones are still checked.
    const Outcome r = run({"/dev/zero", "big.txt", "le.txt", "a.txt"});
    EXPECT_EQ(r.out, "le.txt:1:1: 美白（编号 1，偏移 0）\n"
                     "le.txt: 系统共查出违禁词汇 1 个\n"
                     "a.txt:1:1: 美白（编号 1，偏移 0）\n"
                     "a.txt: 系统共查出违禁词汇 1 个\n");
    EXPECT_NE(r.err.find("无法读取文件“/dev/zero”：内容超过 64 MiB 的上限"), std::string::npos);
    EXPECT_NE(r.err.find("无法读取文件“big.txt”：内容超过 64 MiB 的上限"), std::string::npos);
    EXPECT_EQ(r.code, 2);

    const Outcome endless = run({"-", "a.txt"}, std::string((std::size_t{64} << 20) + 1, '\0'));
    EXPECT_NE(endless.err.find("无法读取标准输入：内容超过 64 MiB 的上限"), std::string::npos);
    EXPECT_EQ(endless.code, 2);

    QProcess full;
    full.setWorkingDirectory(QString::fromStdString(dir_.string()));
    full.setStandardOutputFile("/dev/full");
    full.start(QString::fromStdString((dir_ / "quillora-check").string()), {"a.txt"});
    ASSERT_TRUE(full.waitForFinished(60'000));
    EXPECT_EQ(full.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(full.exitCode(), 2);
    EXPECT_EQ(full.readAllStandardError().toStdString(),
              "无法写出检查结果（输出已关闭或磁盘已满）。\n");

    // The reader of the output is gone before the first line is written.
    QProcess gone;
    gone.setWorkingDirectory(QString::fromStdString(dir_.string()));
    // The binary's path arrives as $0, so it needs no quoting inside the script. PIPESTATUS[0] is
    // the status of the tool rather than of true; death by SIGPIPE would print 141 (128 + 13).
    gone.start("bash", {"-c", "\"$0\" a.txt | true; echo \"${PIPESTATUS[0]}\"",
                        QString::fromStdString((dir_ / "quillora-check").string())});
    ASSERT_TRUE(gone.waitForFinished(60'000));
    EXPECT_EQ(gone.readAllStandardOutput().toStdString(), "2\n");
}

// The child processes of `pid` other than the database reader.
std::vector<pid_t> helpersOf(qint64 pid) {
    // The kernel lists here the children started by the main thread, separated by spaces. If the
    // process is gone the file does not open and the result is empty.
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child = 0; in >> child;) {
        std::ifstream cmdline("/proc/" + std::to_string(child) + "/cmdline");
        const std::string command{std::istreambuf_iterator<char>(cmdline), {}};
        if (command.find("quillora-jetread") == std::string::npos)
            children.push_back(child);
    }
    return children;
}

// A PDF from standard input goes to the extraction helper without a copy on
// disk: interrupted while the helper reads it, the tool leaves nothing in the
// temporary folder.
TEST_F(Binary, InterruptedPdfFromStandardInputLeavesNoCopy) {
    // A helper that only waits, so that the tool is surely interrupted while
    // its PDF is being read.
    write(dir_ / "quillora-extract", "#!/bin/sh\nexec sleep 60\n");
    // The script has to be executable to be started. Its exec replaces the shell, so the process
    // id found below is that of sleep itself.
    fs::permissions(dir_ / "quillora-extract", fs::perms::owner_all);
    const quillora::testsupport::TempDir tmp;
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(dir_.string()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A temporary folder of its own, so that an entry found at the end can only come from this
    // run.
    env.insert("TMPDIR", QString::fromStdString(tmp.path()));
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString((dir_ / "quillora-check").string()), {"-"});
    ASSERT_TRUE(p.waitForStarted());
    p.write("%PDF-1.7\n" + QByteArray(4096, 'x') + "\n%%EOF\n");
    // Without an event loop the bytes only leave with an explicit wait.
    ASSERT_TRUE(p.waitForBytesWritten(60'000));
    p.closeWriteChannel();
    std::vector<pid_t> helpers;
    // Polls for at most about 20 seconds (2000 times 10 ms) and stops at the first helper seen.
    for (int i = 0; i < 2000 && helpers.empty(); ++i) {
        helpers = helpersOf(p.processId());
        ::usleep(10'000);
    }
    ASSERT_FALSE(helpers.empty()) << p.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    EXPECT_TRUE(p.waitForFinished(60'000));
    // The waiting helper may outlive the interrupted tool; killing it keeps a sleep from staying
    // behind for a minute.
    for (const pid_t helper : helpers)
        ::kill(helper, SIGKILL);
    EXPECT_EQ(tmp.entries(), std::vector<std::string>{});
}

} // namespace
