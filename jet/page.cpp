#include "jet/page.h"

#include "jet/error.h"
#include "jet/rc4.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillora::jet::detail {

namespace {

constexpr std::size_t headerBlockStart = 0x18;
constexpr char jetMagic[] = "Standard Jet DB"; // followed by a NUL
constexpr char aceMagic[] = "Standard ACE DB";

[[noreturn]] void notJet(const std::string& path, const std::string& why) {
    throw Error(ErrorCode::NotJet,
                "文件" + inQuotes(path) + "不是可读取的 Access 数据库（.mdb）：" + why + "。");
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
            if (errno == EISDIR)
                throw Error(ErrorCode::FileUnreadable,
                            "无法读取数据库文件" + inQuotes(path) + "：这是一个文件夹，不是文件。");
            throw Error(ErrorCode::FileUnreadable, "无法读取数据库文件" + inQuotes(path) +
                                                       "：读取出错（" + std::strerror(errno) +
                                                       "）。");
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

} // namespace

void throwDamaged(const std::string& path, const std::string& detail) {
    throw Error(ErrorCode::Damaged, "数据库文件" + inQuotes(path) + "已损坏：" + detail + "。");
}

DbFile::DbFile(const std::string& path) : path_(path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw Error(ErrorCode::FileMissing, "找不到数据库文件" + inQuotes(path) + "。");
        throw Error(ErrorCode::FileUnreadable,
                    "无法访问数据库文件" + inQuotes(path) + "（" + std::strerror(errno) + "）。");
    }
    if (S_ISDIR(st.st_mode))
        throw Error(ErrorCode::FileUnreadable,
                    "无法读取数据库文件" + inQuotes(path) + "：这是一个文件夹，不是文件。");
    if (!S_ISREG(st.st_mode))
        throw Error(ErrorCode::FileUnreadable,
                    "无法读取数据库文件" + inQuotes(path) + "：它不是普通文件。");
    do {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        if (errno == EACCES || errno == EPERM)
            throw Error(ErrorCode::FileUnreadable,
                        "无法读取数据库文件" + inQuotes(path) + "：没有读取权限。");
        throw Error(ErrorCode::FileUnreadable,
                    "无法打开数据库文件" + inQuotes(path) + "（" + std::strerror(errno) + "）。");
    }
    try {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        page0_.assign(4096, 0);
        const std::size_t got = readAt(fd_, page0_.data(), page0_.size(), 0, path);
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
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

DbFile::~DbFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::vector<std::uint8_t> DbFile::page(std::uint64_t n) const {
    if (n == 0)
        return page0_;
    if (n >= pageCount_)
        throwDamaged(path_, "引用了文件之外的第 " + std::to_string(n) + " 页");
    std::vector<std::uint8_t> buf(pageSize());
    if (readAt(fd_, buf.data(), buf.size(), n * pageSize(), path_) != buf.size())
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

} // namespace

void checkTableDefinition(const DbFile& file, std::uint64_t tdefPage, const std::string& what) {
    if (tdefPage == 0 || tdefPage >= file.pageCount())
        throwDamaged(file.path(), what + "的定义页不在文件中");
    const auto tdef = file.page(tdefPage);
    if (tdef[0] != 0x02)
        throwDamaged(file.path(), what + "的定义页类型错误");
    const std::size_t usageOff = file.jet3() ? 35 : 55;
    const std::size_t freeOff = file.jet3() ? 39 : 59;

    const RowSpan usage = findRow(file, get32(tdef, usageOff), what, "使用映射");
    findRow(file, get32(tdef, freeOff), what, "空闲空间映射");

    // Every page the usage map lists must exist; libmdb would otherwise stop
    // reading there and return the rows before it as if that were all.
    const std::span<const std::uint8_t> map(usage.page.data() + usage.start,
                                            usage.end - usage.start);
    auto pageOutside = [&](std::uint64_t pg) {
        throwDamaged(file.path(),
                     what + "的使用映射列出了文件之外的第 " + std::to_string(pg) + " 页");
    };
    if (map[0] == 0) {
        if (map.size() < 5)
            throwDamaged(file.path(), what + "的使用映射太短");
        const std::uint64_t first = get32(map, 1);
        for (std::size_t i = 0; i < (map.size() - 5) * 8; ++i)
            if ((map[5 + i / 8] >> (i % 8)) & 1)
                if (first + i >= file.pageCount())
                    pageOutside(first + i);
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
                if ((bits[4 + i / 8] >> (i % 8)) & 1)
                    if ((k / 4) * bitsPerPage + i >= file.pageCount())
                        pageOutside((k / 4) * bitsPerPage + i);
        }
    }
    // Other map types make libmdb scan the file page by page, which is safe.
}

} // namespace quillora::jet::detail
