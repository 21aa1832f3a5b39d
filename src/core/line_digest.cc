/*
 * Turns a line's UTF-16 units into a 128-bit digest. DigestLine seeds a State from the process
 * key, feeds it the text eight bytes at a time and then a closing word, and draws the two halves
 * from it in turn. Calls share only the key, so digests compare only within one process.
 */
#include "core/line_digest.h"

#include <bit>
#include <cstring>
#include <random>

namespace kelvaro {
namespace {

struct Key {
  std::uint64_t k0;
  std::uint64_t k1;
};

const Key& ProcessKey() {
  // Initialised by the first call; C++ makes concurrent callers wait, so all threads get one key.
  static const Key key = [] {
    std::random_device device;
    std::uint64_t words[2];
    for (std::uint64_t& word : words) {
      word = static_cast<std::uint64_t>(device()) << 32 | device();
    }
    return Key{words[0], words[1]};
  }();
  return key;
}

struct State {
  std::uint64_t v0, v1, v2, v3;

  void Round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void Compress(std::uint64_t m) {
    v3 ^= m;
    Round();
    Round();
    v0 ^= m;
  }
  std::uint64_t Finish(std::uint64_t marker) {
    v2 ^= marker;
    Round();
    Round();
    Round();
    Round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

std::uint64_t LoadLittle(const unsigned char* bytes) {
  std::uint64_t word;
  // Copied because the units may be aligned to two bytes only.
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

}  // namespace

LineDigest DigestLine(std::u16string_view units) {
  const Key& key = ProcessKey();
  State state{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
              key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
  state.v1 ^= 0xee;  // the 128-bit output
  // The message is the units as UTF-16LE.
  const std::size_t size = units.size() * 2;
  std::size_t at = 0;
  if constexpr (std::endian::native == std::endian::little) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(units.data());
    for (; at + 8 <= size; at += 8) state.Compress(LoadLittle(bytes + at));
  } else {
    for (; at + 8 <= size; at += 8) {
      unsigned char block[8];
      for (int i = 0; i < 4; ++i) {
        const char16_t unit = units[at / 2 + static_cast<std::size_t>(i)];
        block[2 * i] = static_cast<unsigned char>(unit);
        block[2 * i + 1] = static_cast<unsigned char>(unit >> 8);
      }
      state.Compress(LoadLittle(block));
    }
  }
  // The shift keeps the size modulo 256. The size is even, so at most six bytes remain and none
  // reaches the top byte: 5 units make 10 bytes, one block, then bytes 8 and 9 in bits 0 to 15.
  std::uint64_t last = static_cast<std::uint64_t>(size) << 56;
  for (std::size_t i = at; i < size; ++i) {
    const char16_t unit = units[i / 2];
    const auto byte = static_cast<std::uint64_t>(i % 2 == 0 ? unit & 0xFF : unit >> 8);
    last |= byte << (8 * (i - at));
  }
  state.Compress(last);
  LineDigest digest;
  digest.low = state.Finish(0xee);
  // Continues from the state the first Finish left, so low must be drawn before high.
  state.v1 ^= 0xdd;
  digest.high = state.Finish(0);
  return digest;
}

}  // namespace kelvaro
