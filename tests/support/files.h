#pragma once

// Helpers the test folders share: temporary
// directories, files, and running programs without a shell.

#include <string>
#include <vector>

namespace quillora::testsupport {

// A fresh directory under the system's temporary directory, removed with all
// its contents when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // The names in the directory, sorted.
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

// A stand-in for the helper program `real` that notes each start: a script in
// `dir` that appends its process number to a file beside it, then becomes
// `real` (the same process, with the same arguments and environment).
class CountedHelper {
public:
    CountedHelper(const TempDir& dir, const std::string& real);
    const std::string& path() const { return path_; }
    // The process numbers of the starts so far, in order.
    std::vector<int> starts() const;

private:
    std::string path_;
    std::string log_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

struct RunResult {
    int exitCode = -1; // 128 + signal number when the program died of a signal
    std::string out;
    std::string err;
};

// Runs `argv` (argv[0] looked up in PATH), feeding `input` to its standard input
// and collecting its standard output and error. `environment` entries NAME=VALUE
// are added to (or replace those of) the current environment.
RunResult run(const std::vector<std::string>& argv, const std::string& input = {},
              const std::vector<std::string>& environment = {});

} // namespace quillora::testsupport
