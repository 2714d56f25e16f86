#pragma once

// Shared pieces of the quillora-check tests: a fresh program folder per test
// (system/check.mdb and quillora.ini in it), label files written into it, and
// the tool run on them with captured streams.

#include "jet/writer.h"
#include "list/settings.h"
#include "tests/support/files.h"
#include "tests/support/helper_paths.h"
#include "tests/support/word_database.h"
#include "tools/quillora-check/check_tool.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace quillora::tools::testing {

namespace fs = std::filesystem;

inline constexpr const char* testPassword = "c7315";

using quillora::testing::WordRow;

inline void writeWordDatabase(const std::string& path, const std::vector<WordRow>& rows,
                              const std::string& password = testPassword) {
    quillora::testing::writeWordList(path, rows, password);
}

inline void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The exit status as the tests compare it.
inline constexpr int checkExitClean = static_cast<int>(CheckExit::Clean);
inline constexpr int checkExitHits = static_cast<int>(CheckExit::Hits);
inline constexpr int checkExitError = static_cast<int>(CheckExit::Error);

struct RunResult {
    int code;
    std::string out;
    std::string err;
};

// Each test works in a fresh folder that is also the current directory, so
// files are named relative to it as a reviewer would name them. The folder is
// the tool's program folder: the word database is system/check.mdb there and
// its password is in quillora.ini.
class CliTest : public ::testing::Test {
public:
    void SetUp() override {
        fs::create_directories(dir_ / "system");
        previousDir_ = fs::current_path();
        fs::current_path(dir_);
        ::unsetenv(list::passwordEnvironmentVariable);
        setPasswordSetting(testPassword);
    }
    void TearDown() override {
        fs::current_path(previousDir_);
        ::unsetenv(list::passwordEnvironmentVariable);
    }

    std::string databasePath() const { return list::wordDatabasePath(dir_.string()); }
    void words(const std::vector<WordRow>& rows, const std::string& password = testPassword) {
        writeWordDatabase(databasePath(), rows, password);
    }
    void setPasswordSetting(const std::string& password) {
        writeFile(dir_ / list::settingsFileName, "[database]\nDatabasePassword=" + password + "\n");
    }
    void file(const std::string& name, std::string_view bytes) { writeFile(dir_ / name, bytes); }

    RunResult run(const std::vector<std::string>& args, const std::string& input = {},
                  const std::string& readerHelper = quillora::testing::helpers::jetread) {
        std::istringstream in(input);
        std::ostringstream out, err;
        CheckToolContext context;
        context.programDir = dir_.string();
        context.readerHelper = readerHelper;
        context.extractHelper = extractHelper;
        context.pipeWriterWait = pipeWriterWait;
        const int code = static_cast<int>(runCheckTool(args, in, out, err, context));
        return {code, out.str(), err.str()};
    }

    testsupport::TempDir temp_;
    fs::path dir_{temp_.path()};
    std::chrono::milliseconds pipeWriterWait{10'000}; // for the runs of this test
    std::string extractHelper = quillora::testing::helpers::extract;

private:
    fs::path previousDir_;
};

} // namespace quillora::tools::testing
