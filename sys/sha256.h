#pragma once

// SHA-256 through OpenSSL, which uses the processor's SHA instructions and runs
// several times faster than a portable implementation: the digest of database
// copies and of the recognition models checked when they are loaded.

#include <array>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace quillora::sys {

// A SHA-256 digest.
using Digest = std::array<unsigned char, 32>;

// SHA-256 fed in pieces. Throws std::bad_alloc when OpenSSL fails.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(std::string_view bytes);
    Digest result();

private:
    struct Free {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> context_;
};

// The digest of `bytes`.
Digest sha256(std::string_view bytes);

// `digest` as 64 lower-case hexadecimal digits, as sha256sum prints it.
std::string hex(const Digest& digest);

} // namespace quillora::sys
