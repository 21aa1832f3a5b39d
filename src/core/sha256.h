// Sha256: the SHA-256 digest of a byte stream, fed in pieces of any size.
// Backups fingerprint what a run wrote with it, so undo can tell whether a
// file still holds that content; the sets of distinct lines take a line too
// long to hold by its digest (core/long_lines.h). The digest is libcrypto's, which uses the
// processor's SHA instructions where it has them.
//
// libcrypto's SHA-256 fails only when it cannot get memory. Such a failure is
// kept, never thrown: ok() turns false for good, and Finish() then gives all
// zeros, which a caller must not take for the content's digest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct evp_md_ctx_st;  // libcrypto's EVP_MD_CTX

namespace kelvaro {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  Sha256();
  ~Sha256();
  // A hash moves with the bytes fed so far; the hash moved from is left
  // failed. It is not copied: nothing needs two digests of one prefix.
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::string_view bytes);
  // The digest of everything fed so far. Leaves the hash open, so more bytes
  // may follow and a later Finish covers them too.
  Digest Finish() const;

  // False once libcrypto failed: the digest is then worth nothing.
  bool ok() const { return !failed_; }
  // Bytes fed so far.
  std::uint64_t size() const { return size_; }

  // The digest of `bytes` in one call; all zeros when libcrypto failed.
  static Digest Of(std::string_view bytes);

 private:
  evp_md_ctx_st* context_ = nullptr;
  std::uint64_t size_ = 0;
  // Finish may fail too; it stays const, since it leaves the bytes as they are.
  mutable bool failed_ = false;
};

// 64 lowercase hex digits.
std::string DigestToHex(const Sha256::Digest& digest);
// False when `hex` is not 64 hex digits (either case).
bool DigestFromHex(std::string_view hex, Sha256::Digest* digest);

}  // namespace kelvaro
