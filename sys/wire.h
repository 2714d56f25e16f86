#pragma once

// The wire form of the helpers' replies: little-endian integers, floats as their
// bits, byte strings with a u32 length in front. The writer builds a reply; the
// cursor reads one that a helper taken over by a hostile file may have written,
// so every read is checked against the bytes that remain, and a protocol checks
// every count it reads against them (count()) before it allocates anything.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillora::sys::wire {

// Bytes that are not what the protocol expects: cut short, a count past the
// end, a value out of range. Each protocol turns it into its own error, whose
// message names the helper (decoders catch it at their entry point).
class Malformed : public std::runtime_error {
public:
    Malformed() : std::runtime_error("malformed helper reply") {}
};

[[noreturn]] inline void malformed() {
    throw Malformed();
}

// Appends to a string (reserve it beforehand when the size is known).
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}
    void u8(std::uint8_t v) { out_ += static_cast<char>(v); }
    void u32(std::uint32_t v) {
        const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        out_.append(b, 4);
    }
    void u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    void f32(float f) { u32(std::bit_cast<std::uint32_t>(f)); }
    void f64(double d) { u64(std::bit_cast<std::uint64_t>(d)); }
    // A byte string: u32 length, then the bytes.
    void bytes(std::string_view b) {
        u32(static_cast<std::uint32_t>(b.size()));
        out_ += b;
    }
    // Bytes as they are (a magic, a mark).
    void raw(std::string_view b) { out_ += b; }

private:
    std::string& out_;
};

// Reads from the front of a byte string; throws Malformed for a read past its end.
class Cursor {
public:
    explicit Cursor(std::string_view data) : d_(data) {}
    std::size_t left() const { return d_.size() - p_; }
    std::string_view take(std::size_t n) {
        if (left() < n)
            malformed();
        const auto r = d_.substr(p_, n);
        p_ += n;
        return r;
    }
    // The next bytes must be `mark` (a magic, an end mark).
    void expect(std::string_view mark) {
        if (take(mark.size()) != mark)
            malformed();
    }
    // Nothing may follow.
    void expectEnd() const {
        if (left() != 0)
            malformed();
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)[0]); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(uint(4)); }
    std::uint64_t u64() { return uint(8); }
    float f32() { return std::bit_cast<float>(u32()); }
    double f64() { return std::bit_cast<double>(u64()); }
    std::string_view bytes() { return take(u32()); }
    // A u32 count of items that each take at least `itemSize` bytes (at least 1):
    // a count the remaining bytes cannot hold is malformed.
    std::uint32_t count(std::size_t itemSize) {
        const std::uint32_t n = u32();
        if (n > left() / itemSize)
            malformed();
        return n;
    }

private:
    std::uint64_t uint(int size) {
        const auto b = take(static_cast<std::size_t>(size));
        std::uint64_t v = 0;
        for (int i = size - 1; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(b[static_cast<std::size_t>(i)]);
        return v;
    }

    std::string_view d_;
    std::size_t p_ = 0;
};

} // namespace quillora::sys::wire
