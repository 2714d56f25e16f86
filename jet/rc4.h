#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quillora::jet {

// RC4 keystream XORed over `data` in place. Jet obscures part of page 0 with it
// (and encoded databases every other page); the operation is its own inverse.
inline void rc4Apply(std::span<const std::uint8_t> key, std::span<std::uint8_t> data) {
    std::array<std::uint8_t, 256> s{};
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::uint8_t>(i);
    std::uint8_t j = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        j = static_cast<std::uint8_t>(j + s[i] + key[i % key.size()]);
        std::swap(s[i], s[j]);
    }
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    for (std::uint8_t& byte : data) {
        a = static_cast<std::uint8_t>(a + 1);
        b = static_cast<std::uint8_t>(b + s[a]);
        std::swap(s[a], s[b]);
        byte ^= s[static_cast<std::uint8_t>(s[a] + s[b])];
    }
}

// The fixed key of the obscured block of page 0 (0x6B39DAC7, little-endian).
inline constexpr std::array<std::uint8_t, 4> headerKey{0xC7, 0xDA, 0x39, 0x6B};

} // namespace quillora::jet
