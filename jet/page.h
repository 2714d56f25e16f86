#pragma once

// Plain file access to a Jet 3 / Jet 4 database: classifies the file (missing,
// unreadable, not Jet), decodes page 0 and reads pages, undoing the per-page RC4
// encoding of "encoded" databases. Used for the password check and for the
// structure checks made before a file is handed to libmdb.

#include "sys/handles.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace quillora::jet::detail {

inline std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t off) {
    return static_cast<std::uint16_t>(b[off] | (b[off + 1] << 8));
}
inline std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t off) {
    return static_cast<std::uint32_t>(b[off]) | (static_cast<std::uint32_t>(b[off + 1]) << 8) |
           (static_cast<std::uint32_t>(b[off + 2]) << 16) |
           (static_cast<std::uint32_t>(b[off + 3]) << 24);
}

class DbFile {
public:
    // Opens and classifies the file; throws Error(FileMissing / FileUnreadable /
    // NotJet / Damaged). Opening never blocks: anything but a regular file is
    // refused.
    explicit DbFile(const std::string& path);
    // Classifies the file open at `fd` (a snapshot, see takeSnapshot); `path`
    // names it in messages.
    DbFile(sys::UniqueFd fd, const std::string& path);

    const std::string& path() const { return path_; }
    bool jet3() const { return jet3_; }
    std::size_t pageSize() const { return jet3_ ? 2048 : 4096; }
    std::uint64_t pageCount() const { return pageCount_; }
    std::uint32_t dbKey() const { return dbKey_; }
    // Page 0 with its RC4-obscured block decoded.
    const std::vector<std::uint8_t>& page0() const { return page0_; }

    // Reads page `n` (decoded). Throws Error(Damaged) when it lies outside the file.
    std::vector<std::uint8_t> page(std::uint64_t n) const;

private:
    void classify(std::uint64_t size);

    std::string path_;
    sys::UniqueFd fd_;
    bool jet3_ = false;
    std::uint64_t pageCount_ = 0;
    std::uint32_t dbKey_ = 0;
    std::vector<std::uint8_t> page0_;
};

// Opens `path` for reading without blocking (O_NONBLOCK: a FIFO or a device
// cannot stall the reader) and refuses anything but a regular file. Throws
// Error(FileMissing / FileUnreadable).
sys::UniqueFd openDatabaseFile(const std::string& path);

// A private copy of a database file, taken so that a file being copied over
// while it is read cannot give a mixture of old and new pages: a sealed memory
// file that nothing can change any more. libmdb opens it by procPath().
class Snapshot {
public:
    // Copies the file at `path`; when its size, modification time or identity
    // changed during the copy it tries again a few times, then throws
    // Error(Busy). Other errors as openDatabaseFile.
    explicit Snapshot(const std::string& path);
    // A copy another process took and sealed, opened as `copy` (its
    // /proc/PID/fd/N name): the reader's helper reads exactly the bytes its
    // caller took. `path` names the file in messages. current() compares
    // with the copy itself, so it is only meaningful for copies taken here.
    Snapshot(sys::UniqueFd copy, const std::string& path);

    int fd() const { return fd_.get(); }
    // "/proc/self/fd/N": the snapshot as a path for libmdb.
    std::string procPath() const;
    // A second descriptor of the snapshot, for a DbFile (`path` for messages).
    sys::UniqueFd duplicate(const std::string& path) const;
    // Whether the file at `path` is still the version that was copied. A copy
    // can be consistent and yet show a file half rewritten (cut to nothing, or
    // written up to where the writer paused): a snapshot that reads as empty or
    // damaged while the file has changed since is retried.
    bool current(const std::string& path) const;

private:
    sys::UniqueFd fd_;
    struct stat version_ {};
};

// How often a snapshot is taken again before the file counts as busy, and the
// error then.
inline constexpr int snapshotAttempts = 5;
void pauseBeforeSnapshot(int attempt);
[[noreturn]] void throwBusy(const std::string& path);

// Called, when set, after every snapshot is taken: lets a test change the file
// between the copy and its reading, as a writer may.
extern void (*afterSnapshot)(const std::string& path);

// Throws Error(Damaged) for `path` with a Chinese `detail` of what is wrong.
[[noreturn]] void throwDamaged(const std::string& path, const std::string& detail);

// The database password of an open file (UTF-8), empty when it has none; Jet 3
// passwords are decoded from `jet3Charset`.
std::string decodePassword(const DbFile& file, const std::string& jet3Charset);

// The password check: throws Error(WrongPassword) unless `supplied` equals the
// password stored in `file` (case-sensitive), or the file has none.
void checkPassword(const DbFile& file, const std::string& supplied, const std::string& jet3Charset);

// Checks a table definition page, the usage map it points at and every data
// page the map lists (a data page of this table, its row offsets inside the page
// and in order), so that libmdb never follows a pointer to a row that does not
// exist, never silently skips a page, and the live rows can be counted. Returns
// that count, which must equal the row count the definition records. Throws
// Error(Damaged) naming `what`.
std::uint64_t checkTableDefinition(const DbFile& file, std::uint64_t tdefPage,
                                   const std::string& what);

} // namespace quillora::jet::detail
