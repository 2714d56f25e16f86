/*
 * Exercises replacing a file and opening one for reading against real files in a fresh TempDir for
 * each case. The replace tests look at the whole folder as well as the target, since a leftover
 * temporary file is as much a failure as wrong content. Several tests change state of the whole
 * process (umask, signal handling, file-size limit) and put it back afterwards. One forks a writer
 * and kills it to get a real abandoned temporary file.
 */
#include "sys/file.h"
#include "tests/support/files.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillora::sys::test {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// The mask drops the file type bits from st_mode and keeps the permissions with setuid, setgid and
// sticky, so the result compares directly with an octal mode.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(0, ::stat(path.c_str(), &st)) << path;
    return st.st_mode & 07777;
}

// Gives the message of the FileError, or an empty string when the write succeeded. Other
// exceptions pass through and fail the test.
std::string refusal(const std::string& path, std::string_view content) {
    try {
        replaceFile(path, content);
    } catch (const FileError& e) {
        return e.what();
    }
    return {};
}

// Every way the target can be, and what replacing it must leave behind.
TEST(ReplaceFile, Targets) {
    struct Case {
        const char* name;
        // Lays out the folder; returns the path to write.
        std::function<std::string(const TempDir&)> setUp;
        const char* refused; // part of the refusal, or nullptr: written
        // Checks the folder afterwards.
        std::function<void(const TempDir&)> check;
    };
    const Case cases[] = {
        {"new file gets 0666 less the umask", [](const TempDir& d) { return d.file("new.txt"); },
         nullptr,
         [](const TempDir& d) {
             EXPECT_EQ("new", readFile(d.file("new.txt")));
             // 0666 with the umask 027 taken away is 0640.
             EXPECT_EQ(0640u, modeOf(d.file("new.txt")));
         }},
        {"old file keeps its mode",
         [](const TempDir& d) {
             writeFile(d.file("old.txt"), "old");
             ::chmod(d.file("old.txt").c_str(), 0604);
             return d.file("old.txt");
         },
         nullptr,
         [](const TempDir& d) {
             EXPECT_EQ("new", readFile(d.file("old.txt")));
             // The umask 027 would turn 0604 into 0600, so the surviving read bit for others shows
             // that the old mode was restored in spite of it.
             EXPECT_EQ(0604u, modeOf(d.file("old.txt")));
         }},
        {"link is written through",
         [](const TempDir& d) {
             fs::create_directory(d.file("data"));
             writeFile(d.file("data/real.txt"), "old");
             fs::create_symlink("data/real.txt", d.file("link.txt"));
             return d.file("link.txt");
         },
         nullptr,
         [](const TempDir& d) {
             EXPECT_TRUE(fs::is_symlink(d.file("link.txt")));
             // The link must keep its relative target; only the file behind it changes.
             EXPECT_EQ("data/real.txt", fs::read_symlink(d.file("link.txt")).string());
             EXPECT_EQ("new", readFile(d.file("data/real.txt")));
         }},
        {"link to /dev/full is refused",
         [](const TempDir& d) {
             fs::create_symlink("/dev/full", d.file("full.txt"));
             return d.file("full.txt");
         },
         "不是普通文件（而是字符设备）",
         [](const TempDir& d) {
             EXPECT_TRUE(fs::is_symlink(d.file("full.txt")));
             struct stat st {};
             ASSERT_EQ(0, ::stat("/dev/full", &st));
             // Still a character device: the refused write has not put a regular file in its
             // place.
             EXPECT_TRUE(S_ISCHR(st.st_mode));
         }},
        {"folder is refused",
         [](const TempDir& d) {
             fs::create_directory(d.file("folder"));
             return d.file("folder");
         },
         "这是一个文件夹",
         [](const TempDir& d) { EXPECT_TRUE(fs::is_directory(d.file("folder"))); }},
        {"named pipe is refused",
         [](const TempDir& d) {
             ::mkfifo(d.file("pipe").c_str(), 0600);
             return d.file("pipe");
         },
         "不是普通文件（而是命名管道）", [](const TempDir&) {}},
        {"read-only file is refused and untouched",
         [](const TempDir& d) {
             writeFile(d.file("locked.txt"), "old");
             ::chmod(d.file("locked.txt").c_str(), 0444);
             return d.file("locked.txt");
         },
         "只读",
         [](const TempDir& d) {
             EXPECT_EQ("old", readFile(d.file("locked.txt")));
             EXPECT_EQ(0444u, modeOf(d.file("locked.txt")));
         }},
        {"dangling link is refused",
         [](const TempDir& d) {
             fs::create_symlink("nowhere/x.txt", d.file("dangling.txt"));
             return d.file("dangling.txt");
         },
         "指向不存在的文件",
         [](const TempDir& d) { EXPECT_TRUE(fs::is_symlink(d.file("dangling.txt"))); }},
        {"missing folder", [](const TempDir& d) { return d.file("no/such/x.txt"); },
         "（文件夹不存在）", [](const TempDir&) {}},
    };
    // The umask belongs to the process, so it is fixed here to make the expected modes independent
    // of the caller's, and restored after the loop.
    const mode_t previous = ::umask(027);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const std::string path = c.setUp(dir);
        // Taken after setUp, so the later comparison shows only what replaceFile itself added or
        // removed.
        const auto before = dir.entries();
        const std::string message = refusal(path, "new");
        if (c.refused) {
            // If the write wrongly succeeds, the message is empty, the search finds nothing and
            // this fails.
            EXPECT_NE(std::string::npos, message.find(c.refused)) << message;
            EXPECT_EQ(before, dir.entries()); // nothing added, no temporary file
        } else {
            EXPECT_EQ("", message);
        }
        c.check(dir);
    }
    ::umask(previous);
}

// A write that fails half-way (the file-size limit) leaves the old file and no
// temporary file.
TEST(ReplaceFile, FailureLeavesTheOldFileAndNoTemporary) {
    const TempDir dir;
    const std::string path = dir.file("old.txt");
    writeFile(path, "old");
    // By default SIGXFSZ ends the process; once it is ignored, a write past the limit fails with
    // EFBIG, which replaceFile can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &previous));
    rlimit small = previous;
    // Only the soft limit is lowered, because an unprivileged process could not raise the hard one
    // again. The 1000 bytes written below cross it after 100.
    small.rlim_cur = 100;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
    // The message is kept and checked only after the limit is lifted, since the limit would also
    // hold for any file the test program writes its output to.
    const std::string message = refusal(path, std::string(1000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ("写入失败（文件太大）", message);
    EXPECT_EQ("old", readFile(path));
    EXPECT_EQ(std::vector<std::string>{"old.txt"}, dir.entries());
}

// A writer killed while it writes leaves its temporary file; the next replace
// of the same file removes it, but never the temporary file of a live writer.
TEST(ReplaceFile, RemovesTheTemporaryFileOfAKilledWriter) {
    const TempDir dir;
    const std::string path = dir.file("list.mdb");
    writeFile(path, "old");
    // 256 MiB, so that the write lasts long enough for the parent to catch it under way.
    const std::string big(256 << 20, 'x');
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit: a normal return would run the TempDir destructor and
    // delete the folder the parent is still using.
    if (child == 0) {
        replaceFile(path, big);
        ::_exit(0);
    }
    bool seen = false;
    // Up to 20000 waits of 500 microseconds, so about 10 seconds or more before giving up.
    for (int i = 0; i < 20000 && !seen; ++i) {
        for (const std::string& name : dir.entries())
            seen = seen || name.starts_with(".list.mdb.tmp-");
        if (!seen)
            ::usleep(500);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Checked only after the kill and the waitpid, so a failure here leaves no child behind.
    ASSERT_TRUE(seen);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer finished before it could be killed";
    ASSERT_EQ(2u, dir.entries().size()); // list.mdb and what the killed writer left
    EXPECT_EQ("old", readFile(path));

    // A live writer's temporary file: locked, as a writer holds its own.
    const std::string live = dir.file(".list.mdb.tmp-LiveLive");
    writeFile(live, "being written");
    const int held = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // The zeroed fields matter: start 0 with length 0 covers the whole file, and an F_OFD lock
    // requires l_pid to be 0.
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    // An F_OFD lock belongs to the open file description, not the process, so it conflicts even
    // with a descriptor that this same process opens in replaceFile. An ordinary fcntl lock would
    // not.
    ASSERT_EQ(0, ::fcntl(held, F_OFD_SETLK, &lock));
    // Other files' temporaries, and names that only look alike, are not ours.
    writeFile(dir.file(".other.mdb.tmp-AbCdEfGh"), "x");
    // The suffix has five characters, against eight in LiveLive.
    writeFile(dir.file(".list.mdb.tmp-short"), "x");

    replaceFile(path, "new");
    EXPECT_EQ("new", readFile(path));
    // Sorted by byte, so the dot files come first and "L" precedes "s". The killed writer's file
    // is the one that has gone.
    EXPECT_EQ((std::vector<std::string>{".list.mdb.tmp-LiveLive", ".list.mdb.tmp-short",
                                        ".other.mdb.tmp-AbCdEfGh", "list.mdb"}),
              dir.entries());
    ::close(held);
}

TEST(OpenRegularFile, RefusesWhatIsNoRegularFileWithoutWaiting) {
    const TempDir dir;
    writeFile(dir.file("a.txt"), "abc");
    ASSERT_EQ(0, ::mkfifo(dir.file("pipe").c_str(), 0600));
    OpenedFile file = openRegularFile(dir.file("a.txt"));
    ASSERT_TRUE(file.fd);
    // The descriptor handed back must be in blocking mode, however the file was opened.
    EXPECT_EQ(0, ::fcntl(file.fd.get(), F_GETFL) & O_NONBLOCK);
    std::string content;
    // Stopping at the limit is no error: with a limit of 2, "abc" gives "ab" and the result 0.
    EXPECT_EQ(0, readAll(file.fd.get(), content, 2));
    EXPECT_EQ("ab", content);

    const OpenedFile pipe = openRegularFile(dir.file("pipe")); // no writer: must not block
    EXPECT_FALSE(pipe.fd);
    // No descriptor together with error 0 means the path was found but is of the wrong kind, and
    // st tells which; a missing path gives ENOENT instead.
    EXPECT_EQ(0, pipe.error);
    EXPECT_EQ("命名管道", fileKind(pipe.st.st_mode));
    EXPECT_EQ(ENOENT, openRegularFile(dir.file("none")).error);
}

} // namespace
} // namespace quillora::sys::test
