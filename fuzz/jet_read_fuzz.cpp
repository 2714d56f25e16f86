// Feeds a mutated database file through the in-process reader. Every outcome
// must be a value or a jet::Error; crashes, hangs and leaks are findings.

#include "jet/error.h"
#include "jet/password.h"
#include "jet/reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using namespace quillora::jet;

namespace {

// The table names of the seed files and of the word list.
const char* const tables[] = {"Table1", "Table", "wjck", "MSP_PROJECTS", "MSysObjects"};

int memoryFile() {
    static const int fd = memfd_create("jet-fuzz", 0);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memoryFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    OpenOptions options;
    try {
        options.password = storedPassword(path).value_or("");
    } catch (const Error&) {
        return 0; // not even page 0 survived: nothing further to exercise
    }
    for (const char* table : tables) {
        try {
            (void)readTable(path, table, {}, options);
        } catch (const Error&) {
        }
    }
    try {
        (void)runQuery(path, "SELECT bh,mc from wjck order by bh", options);
    } catch (const Error&) {
    }
    return 0;
}
