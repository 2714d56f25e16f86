/*
 * Gives tests scratch directories, a wrapper script that logs its starts, whole-file reads and
 * writes, and a way to run a program and capture its output. CountedHelper keeps its script and
 * log inside a TempDir, so that directory must outlive it. Running a program goes in stages: make
 * the pipes, merge the environment, spawn, close the child's pipe ends, poll until the pipes are
 * done, and reap the child last. A program that cannot start is reported in the result, not
 * thrown.
 */
#include "tests/support/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quillora::testsupport {

namespace fs = std::filesystem;

TempDir::TempDir() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string that ends in
    // them.
    std::string pattern = (fs::temp_directory_path() / "quillora-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken away the owner's rights on the directory, which would stop remove_all.
    // Errors go to ec because a destructor must not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

CountedHelper::CountedHelper(const TempDir& dir, const std::string& real)
    : path_(dir.file("counted-helper.sh")), log_(dir.file("helper-starts")) {
    // The shell expands $$ to its own process number and exec keeps that number for the real
    // program, so the log holds the number the helper runs under.
    writeFile(path_, "#!/bin/sh\necho $$ >> '" + log_ + "'\nexec '" + real + "' \"$@\"\n");
    fs::permissions(path_, fs::perms::owner_all);
}

std::vector<int> CountedHelper::starts() const {
    std::vector<int> pids;
    // Before the first start there is no log; the stream then fails at once and the list stays
    // empty.
    std::ifstream in(log_);
    for (int pid = 0; in >> pid;)
        pids.push_back(pid);
    return pids;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Flushing here brings a late write error to light; the destructor would swallow it.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

RunResult run(const std::vector<std::string>& argv, const std::string& input,
              const std::vector<std::string>& environment) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name keeps its '=', so a new PATH=/x replaces PATH=/bin but leaves PATHEXT=y alone.
        const auto name = entry.substr(0, entry.find('=') + 1);
        const bool replaced =
            std::any_of(environment.begin(), environment.end(),
                        [&](const std::string& x) { return x.starts_with(name); });
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    RunResult result;
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        // posix_spawnp returns the error number itself, and exitCode keeps its initial -1.
        result.err = "cannot start " + argv[0] + ": " + std::strerror(spawned);
        return result;
    }
    // Feed stdin and drain stdout/stderr together so that no pipe fills up.
    std::size_t written = 0;
    int inFd = in[1];
    if (input.empty()) {
        ::close(inFd);
        inFd = -1;
    }
    struct sigaction ignore {
    }, previous{};
    // Set only after the spawn, because a child inherits an ignored SIGPIPE. Writing to a child
    // that has closed its input then fails with EPIPE instead of killing the test process.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    int open = 2;
    char buffer[65536];
    while (open > 0 || inFd >= 0) {
        // poll skips entries with a negative descriptor, so an output already closed and set to -1
        // no longer wakes the loop.
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
        if (::poll(fds, inFd >= 0 ? 3 : 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
                } else {
                    ::close(fds[i].fd);
                    (i == 0 ? out[0] : err[0]) = -1;
                    --open;
                }
            }
        }
        if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = ::write(inFd, input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            if (n <= 0 || written == input.size()) {
                ::close(inFd);
                inFd = -1;
            }
        }
        if (out[0] < 0 && err[0] < 0 && inFd < 0)
            break;
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by SIGKILL (9) gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace quillora::testsupport
