// SHA-256 through OpenSSL (see sha256.h).

#include "sys/sha256.h"

#include <new>
#include <openssl/evp.h>

namespace quillora::sys {

// Defined here because the header only forward-declares the OpenSSL type.
void Sha256::Free::operator()(evp_md_ctx_st* context) const {
    EVP_MD_CTX_free(context);
}

// The null test must come first, since EVP_DigestInit_ex needs a context. If this throws, context_
// is already built and frees what it holds.
Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes) {
    if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1)
        throw std::bad_alloc();
}

// Finalises the context, which is not initialised again: call it once, after the last add.
Digest Sha256::result() {
    Digest digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &size) != 1 || size != digest.size())
        throw std::bad_alloc();
    return digest;
}

Digest sha256(std::string_view bytes) {
    Sha256 hash;
    hash.add(bytes);
    return hash.result();
}

std::string hex(const Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (const unsigned char byte : digest) {
        // High half first: 0xA7 gives 'a', then '7'.
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out;
}

} // namespace quillora::sys
