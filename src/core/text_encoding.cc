#include "core/text_encoding.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/file_system.h"

namespace kelvaro {

namespace {

constexpr std::size_t kMarkSize = 4;

// The kind a byte-order mark names; None when the bytes hold no mark.
TextEncodingKind KindOfMark(const unsigned char mark[4]) {
  if (mark[0] == 0xFF && mark[1] == 0xFE) return TextEncodingKind::Utf16Le;
  if (mark[0] == 0xFE && mark[1] == 0xFF) return TextEncodingKind::Utf16Be;
  if (mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) return TextEncodingKind::Utf8Bom;
  return TextEncodingKind::None;
}

// Ansi stays Ansi only while the sample holds no zero byte.
TextEncodingKind Rewritable(TextEncodingKind detected, std::string_view sample) {
  sample = sample.substr(0, kDetectSampleSize);
  if (detected == TextEncodingKind::Ansi && sample.find('\0') != std::string_view::npos) {
    return TextEncodingKind::None;
  }
  return detected;
}

// DetectTextEncoding, with the sample it read left in *sample (empty when
// the mark or the size decided). One read past the sample's size tells both
// the mark and whether the file goes on beyond the sample, so a small file
// costs one open and no look at its size.
TextEncodingKind Detect(const std::string& path, FileSystem* fs, std::string* sample) {
  sample->clear();
  if (!fs->FileExists(path)) return TextEncodingKind::None;

  std::string head;
  if (!fs->ReadAt(path, 0, kDetectSampleSize + 1, &head).ok()) return TextEncodingKind::None;
  unsigned char mark[kMarkSize] = {0, 0, 0, 0};
  std::memcpy(mark, head.data(), std::min(head.size(), kMarkSize));

  const TextEncodingKind marked = KindOfMark(mark);
  if (marked != TextEncodingKind::None) return marked;
  if (head.empty()) return TextEncodingKind::None;
  // Only whether the file is longer than the sample matters beyond here.
  const std::uint64_t size = head.size();
  head.resize(std::min(head.size(), kDetectSampleSize));
  *sample = std::move(head);
  return ClassifyTextBytes(mark, *sample, size);
}

}  // namespace

TextEncodingKind ClassifyTextBytes(const unsigned char mark[4], std::string_view sample,
                                   unsigned long long file_size) {
  const TextEncodingKind marked = KindOfMark(mark);
  if (marked != TextEncodingKind::None) return marked;
  if (file_size == 0) return TextEncodingKind::None;

  const bool cut = file_size > kDetectSampleSize;
  sample = sample.substr(0, kDetectSampleSize);

  // Lead bytes are judged by their count of leading ones alone, so F8..FF open
  // 5- to 8-byte sequences and overlong or out-of-range forms pass: the answer
  // only has to tell UTF-8 text from code page text, not validate it.
  int pending = 0;
  bool ascii_only = true;
  for (char c : sample) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b == 0) return TextEncodingKind::None;
    if (b >= 0x80) ascii_only = false;
    if (pending > 0) {
      if ((b & 0xC0) != 0x80) return TextEncodingKind::Ansi;
      --pending;
    } else if (b >= 0x80) {
      const int ones = std::countl_one(b);
      if (ones == 1) return TextEncodingKind::Ansi;
      pending = ones - 1;
    }
  }
  // A sequence broken only by the edge of a cut sample may go on past it.
  if (pending > 0 && !cut) return TextEncodingKind::Ansi;
  return ascii_only ? TextEncodingKind::Ansi : TextEncodingKind::Utf8;
}

TextEncodingKind DetectTextEncoding(const std::string& path, FileSystem* fs) {
  std::string sample;
  return Detect(path, fs, &sample);
}

TextEncodingKind DetectTextEncoding(const std::string& path) {
  return DetectTextEncoding(path, FileSystem::Default());
}

TextEncodingKind ClassifyRewritableBytes(const unsigned char mark[4], std::string_view sample,
                                         unsigned long long file_size) {
  return Rewritable(ClassifyTextBytes(mark, sample, file_size), sample);
}

TextEncodingKind DetectRewritableEncoding(const std::string& path, FileSystem* fs) {
  std::string sample;
  return DetectRewritableEncoding(path, fs, &sample);
}

TextEncodingKind DetectRewritableEncoding(const std::string& path, FileSystem* fs,
                                          std::string* sample) {
  const TextEncodingKind detected = Detect(path, fs, sample);
  return Rewritable(detected, *sample);
}

}  // namespace kelvaro
