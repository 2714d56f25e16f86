#pragma once

// Owners of the C and POSIX handles the program uses: each handle lives in one
// of these from the moment it exists, so no path out of a function leaks it.
// libmdb and GLib handles live in jet/mdb_handles.h (they need libmdb's headers).

#include <iconv.h>
#include <unistd.h>
#include <utility>

namespace quillora::jet {

// A file descriptor; closed when the owner goes.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Closes now and reports close's result (0, or -1 with errno), for writers
    // that must know their data reached the file.
    int close() noexcept {
        const int r = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return r;
    }

private:
    int fd_ = -1;
};

// An iconv conversion descriptor.
class Iconv {
public:
    Iconv() noexcept = default;
    // `to` and `from` as iconv_open takes them; check valid() afterwards.
    Iconv(const char* to, const char* from) noexcept : cd_(::iconv_open(to, from)) {}
    ~Iconv() { reset(); }
    Iconv(Iconv&& other) noexcept : cd_(other.release()) {}
    Iconv& operator=(Iconv&& other) noexcept {
        if (this != &other) {
            reset();
            cd_ = other.release();
        }
        return *this;
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool valid() const noexcept { return cd_ != invalid(); }
    iconv_t get() const noexcept { return cd_; }
    iconv_t release() noexcept { return std::exchange(cd_, invalid()); }
    void reset() noexcept {
        if (valid())
            ::iconv_close(cd_);
        cd_ = invalid();
    }

private:
    static iconv_t invalid() noexcept { return reinterpret_cast<iconv_t>(-1); }
    iconv_t cd_ = invalid();
};

} // namespace quillora::jet
