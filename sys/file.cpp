#include "sys/file.h"

#include "sys/syserror.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace quillora::sys {

OpenedFile openRegularFile(const std::string& path) {
    OpenedFile f;
    do {
        f.fd.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    } while (!f.fd && errno == EINTR);
    if (!f.fd) {
        f.error = errno;
        return f;
    }
    const int flags = ::fstat(f.fd.get(), &f.st) == 0 ? ::fcntl(f.fd.get(), F_GETFL) : -1;
    if (flags < 0 ||
        (S_ISREG(f.st.st_mode) && ::fcntl(f.fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0)) {
        f.error = errno;
        f.fd.reset();
    } else if (!S_ISREG(f.st.st_mode)) {
        f.fd.reset();
    }
    return f;
}

std::string fileKind(mode_t mode) {
    if (S_ISREG(mode))
        return "普通文件";
    if (S_ISDIR(mode))
        return "文件夹";
    if (S_ISFIFO(mode))
        return "命名管道";
    if (S_ISCHR(mode))
        return "字符设备";
    if (S_ISBLK(mode))
        return "块设备";
    if (S_ISSOCK(mode))
        return "套接字";
    return "特殊文件";
}

int readAll(int fd, std::string& out, std::size_t limit) {
    char buffer[65536];
    std::size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

bool writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = EIO;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string finalTarget(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path target(path);
    // As the kernel resolves links: at most 40 in a row.
    for (int hops = 0;; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(target, ec)))
            return target.string();
        if (hops == 40)
            throw FileError(systemReason(ELOOP));
        const fs::path next = fs::read_symlink(target, ec);
        if (ec)
            throw FileError("无法读取符号链接" + inQuotes(target.string()) + "（" +
                            systemReason(ec.value()) + "）");
        target = next.is_absolute() ? next : target.parent_path() / next;
        if (!fs::exists(fs::symlink_status(target, ec)))
            throw FileError("它是指向不存在的文件" + inQuotes(target.string()) + "的符号链接");
    }
}

namespace {

// A lock of an open file description (not of the process, so that a second
// descriptor of the same process conflicts too): shared or exclusive, never
// waiting. A descriptor that is open for reading can take a shared one.
bool lockFile(int fd, bool exclusive) {
    struct flock lock {};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// The temporary file: removed when this goes, unless it was renamed into place.
class Temporary {
public:
    // A new file in `folder` (with its '/', or empty for the current one),
    // created with `mode` so that the kernel applies the umask: reading the
    // umask would mean changing it, for every thread of the process at once.
    Temporary(const std::string& folder, const std::string& base, mode_t mode) {
        static constexpr char letters[] =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::random_device random;
        int error = EEXIST;
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            std::string name = folder + "." + base + ".tmp-";
            for (int i = 0; i < 8; ++i)
                name += letters[random() % (sizeof letters - 1)];
            fd_.reset(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
            if (fd_) {
                path_ = std::move(name);
                // A lock of its own open file, held until this goes: a writer
                // that is alive holds it, so that a later one can tell its
                // temporary file from one a killed writer left behind.
                lock_.reset(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
                if (lock_)
                    lockFile(lock_.get(), false);
                return;
            }
            error = errno;
        }
        throw FileError("无法在文件夹" + inQuotes(folder.empty() ? "./" : folder) +
                        "中创建临时文件（" + systemReason(error, Access::Write) + "）");
    }
    ~Temporary() {
        fd_.reset();
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }
    int close() { return fd_.close(); }
    void kept() { path_.clear(); }

private:
    UniqueFd fd_;
    UniqueFd lock_;
    std::string path_;
};

// Whether `name` is what Temporary names a temporary file for `base`.
bool isTemporaryOf(std::string_view name, std::string_view base) {
    const std::string prefix = "." + std::string(base) + ".tmp-";
    return name.size() == prefix.size() + 8 && name.starts_with(prefix);
}

// Removes the temporary files for `base` in `folder` that no live writer holds
// (a writer killed before it could remove its own): an exclusive lock can be
// taken.
// Anything else there, and anything that changes meanwhile, is left alone.
void removeStaleTemporaries(const std::string& folder, const std::string& base) {
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!isTemporaryOf(name, base))
            continue;
        const std::string path = folder + name;
        const UniqueFd f(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat held {
        }, now{};
        if (!f || ::fstat(f.get(), &held) != 0 || !S_ISREG(held.st_mode) ||
            !lockFile(f.get(), true))
            continue;
        if (::lstat(path.c_str(), &now) == 0 && now.st_ino == held.st_ino &&
            now.st_dev == held.st_dev)
            ::unlink(path.c_str());
    }
}

[[noreturn]] void failed(const std::string& what, int error) {
    throw FileError(what + "（" + systemReason(error, Access::Write) + "）");
}

} // namespace

void replaceFile(const std::string& path, std::span<const std::string_view> pieces,
                 const ReplaceOptions& options) {
    const std::string target = finalTarget(path);
    struct stat st {};
    // A target that cannot be looked at is taken as new: creating the
    // temporary file beside it then says why the folder cannot be written.
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        throw FileError(systemReason(EISDIR, Access::Write));
    if (exists && !S_ISREG(st.st_mode))
        throw FileError("它不是普通文件（而是" + fileKind(st.st_mode) + "），不能替换");
    if (exists && (st.st_mode & S_IWUSR) == 0)
        throw FileError("文件是只读的，不能替换（如要替换，请先取消它的只读属性）");

    const std::size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    removeStaleTemporaries(folder, base);
    Temporary temp(folder, base, exists ? 0600 : options.newMode);
    if (exists) {
        // A file replaced keeps its mode and, best effort (only a privileged user
        // may give a file away), its owner.
        if (::fchmod(temp.fd(), st.st_mode & 07777) != 0)
            failed("无法设置临时文件的权限", errno);
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
            if (::fchown(temp.fd(), st.st_uid, st.st_gid) != 0) {
            }
        }
    }
    for (const std::string_view piece : pieces)
        if (!writeAll(temp.fd(), piece))
            failed("写入失败", errno);
    if (::fsync(temp.fd()) != 0 || temp.close() != 0)
        failed("写入磁盘失败", errno);
    if (::rename(temp.path().c_str(), target.c_str()) != 0)
        failed("无法替换原文件", errno);
    temp.kept();
    // The rename itself reaches the disk with the folder.
    const std::string dir = folder.empty() ? "." : folder;
    if (const UniqueFd f(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); f)
        ::fsync(f.get());
}

} // namespace quillora::sys
