#include "jet/page.h"

#include "jet/error.h"
#include "jet/rc4.h"
#include "sys/file.h"
#include "sys/syserror.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quillora::jet::detail {

namespace {

constexpr std::size_t headerBlockStart = 0x18;
constexpr char jetMagic[] = "Standard Jet DB"; // followed by a NUL
constexpr char aceMagic[] = "Standard ACE DB";

[[noreturn]] void notJet(const std::string& path, const std::string& why) {
    throw Error(ErrorCode::NotJet,
                "文件" + sys::inQuotes(path) + "不是可读取的 Access 数据库（.mdb）：" + why + "。");
}

[[noreturn]] void unreadable(const std::string& path, int error) {
    throw Error(ErrorCode::FileUnreadable, "无法读取数据库文件" + sys::inQuotes(path) +
                                               "：读取出错（" + sys::systemReason(error) + "）。");
}

// Reads exactly `len` bytes at `offset`; returns how many were read before EOF.
std::size_t readAt(int fd, std::uint8_t* buf, std::size_t len, std::uint64_t offset,
                   const std::string& path) {
    std::size_t done = 0;
    while (done < len) {
        ssize_t n = ::pread(fd, buf + done, len - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            unreadable(path, errno);
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

struct stat statOf(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw Error(ErrorCode::FileUnreadable, "无法访问数据库文件" + sys::inQuotes(path) + "（" +
                                                   sys::systemReason(errno) + "）。");
    return st;
}

bool sameVersion(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

[[noreturn]] void noCopy(const std::string& path, int error) {
    throw Error(ErrorCode::FileUnreadable, "无法读取数据库文件" + sys::inQuotes(path) +
                                               "：无法在内存中建立它的副本（" +
                                               sys::systemReason(error) + "）。");
}

// Copies `src` to the end into `dst`; returns the bytes copied.
std::uint64_t copyAll(int src, int dst, const std::string& path) {
    std::vector<char> buf(1 << 16);
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(src, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            unreadable(path, errno);
        }
        if (n == 0)
            return total;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(dst, buf.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                noCopy(path, w < 0 ? errno : EIO);
            done += w;
        }
        total += static_cast<std::uint64_t>(n);
    }
}

} // namespace

void throwDamaged(const std::string& path, const std::string& detail) {
    throw Error(ErrorCode::Damaged,
                "数据库文件" + sys::inQuotes(path) + "已损坏：" + detail + "。");
}

sys::UniqueFd openDatabaseFile(const std::string& path) {
    sys::OpenedFile file = sys::openRegularFile(path);
    const int error = file.error;
    if (error == ENOENT || error == ENOTDIR)
        throw Error(ErrorCode::FileMissing, "找不到数据库文件" + sys::inQuotes(path) + "。");
    if (error == EACCES || error == EPERM)
        throw Error(ErrorCode::FileUnreadable,
                    "无法读取数据库文件" + sys::inQuotes(path) + "：没有读取权限。");
    if (error != 0)
        throw Error(ErrorCode::FileUnreadable, "无法打开数据库文件" + sys::inQuotes(path) + "（" +
                                                   sys::systemReason(error) + "）。");
    if (S_ISDIR(file.st.st_mode))
        throw Error(ErrorCode::FileUnreadable,
                    "无法读取数据库文件" + sys::inQuotes(path) + "：这是一个文件夹，不是文件。");
    if (!file.fd)
        throw Error(ErrorCode::FileUnreadable,
                    "无法读取数据库文件" + sys::inQuotes(path) + "：它不是普通文件。");
    return std::move(file.fd);
}

Snapshot::Snapshot(const std::string& path) {
    // A copy is good when the file had the same size, modification time and
    // identity before and after it, and the copy has that size. Writers that
    // rewrite the file in place (cp) change at least one of them.
    for (int attempt = 0; attempt < snapshotAttempts; ++attempt) {
        pauseBeforeSnapshot(attempt);
        const sys::UniqueFd src = openDatabaseFile(path);
        const struct stat before = statOf(src.get(), path);
        sys::UniqueFd copy(::memfd_create("quillora-db", MFD_CLOEXEC | MFD_ALLOW_SEALING));
        if (!copy)
            noCopy(path, errno);
        const std::uint64_t copied = copyAll(src.get(), copy.get(), path);
        const struct stat after = statOf(src.get(), path);
        if (copied != static_cast<std::uint64_t>(before.st_size) || !sameVersion(before, after))
            continue;
        if (::fcntl(copy.get(), F_ADD_SEALS,
                    F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
            noCopy(path, errno);
        fd_ = std::move(copy);
        version_ = before;
        if (afterSnapshot)
            afterSnapshot(path);
        return;
    }
    throwBusy(path);
}

Snapshot::Snapshot(sys::UniqueFd copy, const std::string& path)
    : fd_(std::move(copy)), version_(statOf(fd_.get(), path)) {}

void (*afterSnapshot)(const std::string& path) = nullptr;

void pauseBeforeSnapshot(int attempt) {
    if (attempt > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(25 << attempt));
}

void throwBusy(const std::string& path) {
    throw Error(ErrorCode::Busy, "数据库文件" + sys::inQuotes(path) + "正在被修改，请稍后再试。");
}

bool Snapshot::current(const std::string& path) const {
    struct stat now {};
    return ::stat(path.c_str(), &now) == 0 && sameVersion(version_, now);
}

std::string Snapshot::procPath() const {
    return "/proc/self/fd/" + std::to_string(fd_.get());
}

sys::UniqueFd Snapshot::duplicate(const std::string& path) const {
    sys::UniqueFd fd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!fd)
        noCopy(path, errno);
    return fd;
}

DbFile::DbFile(const std::string& path) : path_(path), fd_(openDatabaseFile(path)) {
    classify(static_cast<std::uint64_t>(statOf(fd_.get(), path).st_size));
}

DbFile::DbFile(sys::UniqueFd fd, const std::string& path) : path_(path), fd_(std::move(fd)) {
    classify(static_cast<std::uint64_t>(statOf(fd_.get(), path).st_size));
}

void DbFile::classify(std::uint64_t size) {
    const std::string& path = path_;
    page0_.assign(4096, 0);
    const std::size_t got = readAt(fd_.get(), page0_.data(), page0_.size(), 0, path);
    if (got == 0)
        notJet(path, "文件是空的");
    if (got < 0x18)
        notJet(path, "文件太短");
    if (page0_[0] != 0)
        notJet(path, "文件头不是 Jet 数据库的文件头");
    if (std::memcmp(page0_.data() + 4, aceMagic, sizeof aceMagic) == 0)
        notJet(path, "这是 Access 2007 及以后版本的 .accdb 格式，只支持 Access 97–2003 的 "
                     ".mdb 格式");
    if (std::memcmp(page0_.data() + 4, jetMagic, sizeof jetMagic) != 0)
        notJet(path, "文件头不是 Jet 数据库的文件头");
    const std::uint32_t version = get32(page0_, 0x14);
    if (version == 0)
        jet3_ = true;
    else if (version != 1)
        notJet(path, "未知的 Jet 版本号 " + std::to_string(version));
    if (got < pageSize())
        notJet(path, "文件被截断，连第一页都不完整");
    page0_.resize(pageSize());
    rc4Apply(headerKey, std::span(page0_).subspan(headerBlockStart, jet3_ ? 126 : 128));
    dbKey_ = get32(page0_, 0x3E);
    if (size % pageSize() != 0)
        throwDamaged(path, "文件长度不是页大小的整数倍，文件不完整");
    pageCount_ = size / pageSize();
    if (pageCount_ < 3)
        throwDamaged(path, "文件不完整，缺少系统表");
}

std::vector<std::uint8_t> DbFile::page(std::uint64_t n) const {
    if (n == 0)
        return page0_;
    if (n >= pageCount_)
        throwDamaged(path_, "引用了文件之外的第 " + std::to_string(n) + " 页");
    std::vector<std::uint8_t> buf(pageSize());
    if (readAt(fd_.get(), buf.data(), buf.size(), n * pageSize(), path_) != buf.size())
        throwDamaged(path_, "第 " + std::to_string(n) + " 页不完整");
    if (dbKey_ != 0) {
        const std::uint32_t k = dbKey_ ^ static_cast<std::uint32_t>(n);
        const std::array<std::uint8_t, 4> key{
            static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8),
            static_cast<std::uint8_t>(k >> 16), static_cast<std::uint8_t>(k >> 24)};
        rc4Apply(key, buf);
    }
    return buf;
}

namespace {

struct RowSpan {
    std::vector<std::uint8_t> page;
    std::size_t start = 0;
    std::size_t end = 0;
};

// Finds row `ptr & 0xff` on page `ptr >> 8` the way libmdb does, but insisting
// that the row exists.
RowSpan findRow(const DbFile& file, std::uint32_t ptr, const std::string& what,
                const char* mapName) {
    const std::uint32_t pg = ptr >> 8;
    const std::uint32_t row = ptr & 0xff;
    auto bad = [&](const std::string& why) {
        throwDamaged(file.path(), what + "的" + mapName + "指针无效（" + why + "）");
    };
    if (pg == 0 || pg >= file.pageCount())
        bad("指向文件之外的页");
    RowSpan r{file.page(pg), 0, 0};
    const std::size_t rco = file.jet3() ? 0x08 : 0x0C;
    const std::size_t rows = get16(r.page, rco);
    if (row >= rows || rco + 2 + 2 * rows > file.pageSize())
        bad("所指的行不存在");
    r.start = get16(r.page, rco + 2 + 2 * row) & 0x1FFF;
    r.end = row == 0 ? file.pageSize() : (get16(r.page, rco + 2 * row) & 0x1FFF);
    if (r.start < rco + 2 + 2 * rows || r.start >= r.end || r.end > file.pageSize())
        bad("所指的行位置错误");
    return r;
}

// Checks data page `pg` of the table whose definition is on page `owner` and
// returns its live rows (slots without the 0x4000 flag, which libmdb reads).
std::uint64_t checkDataPage(const DbFile& file, std::uint64_t pg, std::uint64_t owner,
                            const std::string& what) {
    const auto page = file.page(pg);
    const std::string where = what + "的第 " + std::to_string(pg) + " 页";
    if (page[0] != 0x01)
        throwDamaged(file.path(), where + "不是数据页");
    if (get32(page, 4) != owner)
        throwDamaged(file.path(), where + "不属于这张表");
    const std::size_t rco = file.jet3() ? 0x08 : 0x0C;
    const std::size_t rows = get16(page, rco);
    const std::size_t tableEnd = rco + 2 + 2 * rows;
    if (tableEnd > file.pageSize())
        throwDamaged(file.path(), where + "记录的行数 " + std::to_string(rows) + " 超出了页的容量");
    // Rows are packed from the end of the page towards its header: each starts
    // at or before the start of the one before it and after the offset table.
    // A deleted row (0xC000) may be empty; an overflow stub (0x4000) holds the
    // 4-byte pointer to where its row moved; any other row holds at least the
    // column count and a null mask.
    const std::size_t minRow = file.jet3() ? 2 : 3;
    std::size_t end = file.pageSize();
    std::uint64_t live = 0;
    for (std::size_t i = 0; i < rows; ++i) {
        const std::uint16_t raw = get16(page, rco + 2 + 2 * i);
        const std::size_t start = raw & 0x1FFF;
        auto bad = [&](const std::string& why) {
            throwDamaged(file.path(), where + "第 " + std::to_string(i + 1) + " 行" + why);
        };
        if (start > end || start < tableEnd)
            bad("的位置错误");
        const std::size_t size = end - start;
        if ((raw & 0x4000) == 0) {
            if (size < minRow)
                bad("太短");
            ++live;
        } else if ((raw & 0x8000) == 0 && size < 4) {
            bad("标记为已移走，却没有指向新位置的指针");
        }
        end = start;
    }
    return live;
}

// The pages a usage map lists (`map`: its row), each checked to be inside the
// file. Maps of type 0 hold the bits in the row; type 1 points at pages of bits.
std::vector<std::uint64_t> usageMapPages(const DbFile& file, std::span<const std::uint8_t> map,
                                         const std::string& what) {
    auto pageOutside = [&](std::uint64_t pg) {
        throwDamaged(file.path(),
                     what + "的使用映射列出了文件之外的第 " + std::to_string(pg) + " 页");
    };
    std::vector<std::uint64_t> pages;
    if (map[0] == 0) {
        if (map.size() < 5)
            throwDamaged(file.path(), what + "的使用映射太短");
        const std::uint64_t first = get32(map, 1);
        for (std::size_t i = 0; i < (map.size() - 5) * 8; ++i)
            if ((map[5 + i / 8] >> (i % 8)) & 1) {
                if (first + i >= file.pageCount())
                    pageOutside(first + i);
                pages.push_back(first + i);
            }
    } else if (map[0] == 1) {
        const std::uint64_t bitsPerPage = (file.pageSize() - 4) * 8;
        for (std::size_t k = 0; k + 5 <= map.size(); k += 4) {
            const std::uint32_t mapPage = get32(map, 1 + k);
            if (mapPage == 0)
                continue;
            if (mapPage >= file.pageCount())
                pageOutside(mapPage);
            const auto bits = file.page(mapPage);
            for (std::uint64_t i = 0; i < bitsPerPage; ++i)
                if ((bits[4 + i / 8] >> (i % 8)) & 1) {
                    const std::uint64_t pg = (k / 4) * bitsPerPage + i;
                    if (pg >= file.pageCount())
                        pageOutside(pg);
                    pages.push_back(pg);
                }
        }
    } else {
        // Access writes no other kind; libmdb would guess by scanning the file.
        throwDamaged(file.path(), what + "的使用映射类型未知");
    }
    return pages;
}

} // namespace

std::uint64_t checkTableDefinition(const DbFile& file, std::uint64_t tdefPage,
                                   const std::string& what) {
    if (tdefPage == 0 || tdefPage >= file.pageCount())
        throwDamaged(file.path(), what + "的定义页不在文件中");
    const auto tdef = file.page(tdefPage);
    if (tdef[0] != 0x02)
        throwDamaged(file.path(), what + "的定义页类型错误");
    const std::uint32_t recorded = get32(tdef, file.jet3() ? 12 : 16);
    const std::size_t usageOff = file.jet3() ? 35 : 55;
    const std::size_t freeOff = file.jet3() ? 39 : 59;

    const RowSpan usage = findRow(file, get32(tdef, usageOff), what, "使用映射");
    findRow(file, get32(tdef, freeOff), what, "空闲空间映射");

    // Every page the usage map lists must exist and be a data page of this
    // table; libmdb would otherwise stop reading there, or skip the page, and
    // return the rows it had as if that were all.
    const std::span<const std::uint8_t> map(usage.page.data() + usage.start,
                                            usage.end - usage.start);
    std::uint64_t live = 0;
    for (const std::uint64_t pg : usageMapPages(file, map, what))
        live += checkDataPage(file, pg, tdefPage, what);
    // The definition records the table's row count, and Access keeps it exact;
    // fewer live rows than that means rows or whole pages were lost.
    if (live != recorded)
        throwDamaged(file.path(), what + "的定义记录了 " + std::to_string(recorded) +
                                      " 行，数据页中却有 " + std::to_string(live) + " 行");
    return live;
}

} // namespace quillora::jet::detail
