#pragma once

// Plain file access to a Jet 3 / Jet 4 database: classifies the file (missing,
// unreadable, not Jet), decodes page 0 and reads pages, undoing the per-page RC4
// encoding of "encoded" databases. Used for the password check and for the
// structure checks made before a file is handed to libmdb.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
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
    // NotJet / Damaged).
    explicit DbFile(const std::string& path);
    ~DbFile();
    DbFile(const DbFile&) = delete;
    DbFile& operator=(const DbFile&) = delete;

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
    std::string path_;
    int fd_ = -1;
    bool jet3_ = false;
    std::uint64_t pageCount_ = 0;
    std::uint32_t dbKey_ = 0;
    std::vector<std::uint8_t> page0_;
};

// Throws Error(Damaged) for `path` with a Chinese `detail` of what is wrong.
[[noreturn]] void throwDamaged(const std::string& path, const std::string& detail);

// The database password of an open file (UTF-8), empty when it has none; Jet 3
// passwords are decoded from `jet3Charset`.
std::string decodePassword(const DbFile& file, const std::string& jet3Charset);

// Checks a table definition page and the usage map it points at, so that libmdb
// never follows a pointer to a row that does not exist or to pages outside the
// file. Throws Error(Damaged) naming `what`.
void checkTableDefinition(const DbFile& file, std::uint64_t tdefPage, const std::string& what);

} // namespace quillora::jet::detail
