/*
 * Feeds bytes to a libcrypto digest context and turns digests into hex and back. The constructor,
 * Update() and Finish() share failed_: once it is set no more hashing is tried, though size_ still
 * counts what is fed, and only moving another hash in can clear it.
 */
#include "core/sha256.h"

#include <openssl/evp.h>

#include <utility>

namespace kelvaro {

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  failed_ = context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

// The hash moved from gives up its context and turns failed, so its later Update() and Finish()
// return before they reach the null pointer.
Sha256::Sha256(Sha256&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)),
      size_(other.size_),
      failed_(std::exchange(other.failed_, true)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  if (this != &other) {
    EVP_MD_CTX_free(context_);
    context_ = std::exchange(other.context_, nullptr);
    size_ = other.size_;
    failed_ = std::exchange(other.failed_, true);
  }
  return *this;
}

void Sha256::Update(std::string_view bytes) {
  size_ += bytes.size();
  if (failed_) return;
  if (EVP_DigestUpdate(context_, bytes.data(), bytes.size()) != 1) failed_ = true;
}

Sha256::Digest Sha256::Finish() const {
  Digest digest{};
  if (failed_) return digest;
  // Finishing ends a context: a copy is finished, so this one takes more
  // bytes.
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  unsigned int length = 0;
  // Each step runs only if the one before it worked, so a null copy is never used.
  const bool done = copy != nullptr && EVP_MD_CTX_copy_ex(copy, context_) == 1 &&
                    EVP_DigestFinal_ex(copy, digest.data(), &length) == 1 &&
                    length == digest.size();
  EVP_MD_CTX_free(copy);
  if (!done) {
    failed_ = true;
    digest.fill(0);
  }
  return digest;
}

Sha256::Digest Sha256::Of(std::string_view bytes) {
  Sha256 hash;
  hash.Update(bytes);
  return hash.Finish();
}

std::string DigestToHex(const Sha256::Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  for (std::uint8_t byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

bool DigestFromHex(std::string_view hex, Sha256::Digest* digest) {
  if (hex.size() != 64) return false;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Two digits make a byte: "3c" gives 3 * 16 + 12 = 60. A bad digit ends the loop with the
  // earlier bytes of *digest already overwritten.
  for (std::size_t i = 0; i < 32; ++i) {
    const int high = value(hex[2 * i]);
    const int low = value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    (*digest)[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return true;
}

}  // namespace kelvaro
