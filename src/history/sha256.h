// Sha256: the SHA-256 digest of a byte stream, fed in pieces of any size.
// Backups fingerprint what a run wrote with it, so undo can tell whether a
// file still holds that content. On x86-64 processors with the SHA
// extensions the blocks go through them (several times faster); elsewhere
// through portable code. Both give the same digest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvaro {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  Sha256();
  // Always through the portable code, so tests can hold the two against
  // each other on a processor that has the extensions.
  static Sha256 Portable();

  void Update(std::string_view bytes);
  // The digest of everything fed so far. Leaves the object as it is, so more
  // bytes may follow and a later Finish covers them too.
  Digest Finish() const;

  // Bytes fed so far.
  std::uint64_t size() const { return size_; }

  // The digest of `bytes` in one call.
  static Digest Of(std::string_view bytes);

 private:
  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> pending_;  // the start of an unfinished block
  std::size_t pending_size_ = 0;
  std::uint64_t size_ = 0;
  bool portable_ = false;
};

// 64 lowercase hex digits.
std::string DigestToHex(const Sha256::Digest& digest);
// False when `hex` is not 64 hex digits (either case).
bool DigestFromHex(std::string_view hex, Sha256::Digest* digest);

}  // namespace kelvaro
