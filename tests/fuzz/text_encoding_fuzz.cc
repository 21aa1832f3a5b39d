// The encoding detector over any file.
//
// Input: an options byte, two bytes of edge offset, then the payload.
//   options bit 0     the file is longer than the sample: the payload's head
//                     starts it, filler follows, and the sample's edge falls
//                     at the edge offset into the rest of the payload
//           bits 1-3  the head's length, 0 to 4 bytes (room for a mark)
// Without bit 0 the file is the payload itself.
//
// Properties: the file on a file system and its bytes in memory get one
// answer, and the detector reads at most the mark and one sample; the answer
// depends on the sample and on whether the file goes on past it, never on
// what lies past it nor on how long the file is; a mark decides alone; no
// zero byte in UTF-8; ASCII alone is code page text; well-formed UTF-8 with
// a letter beyond ASCII in the sample is UTF-8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/text_encoding.h"
#include "fuzz_support.h"

namespace kelvaro::fuzz {
namespace {

using Kind = TextEncodingKind;

constexpr std::size_t kMarkSize = 4;
const std::string kPath = "/fuzz/sample.txt";

// One regular file, held in memory; reads of it are counted.
class OneFileSystem : public FileSystemWrapper {
 public:
  explicit OneFileSystem(std::string_view bytes)
      : FileSystemWrapper(FileSystem::Default()), bytes_(bytes) {}

  std::size_t bytes_asked = 0;

  bool FileExists(const std::string& path) override { return path == kPath; }
  Status GetFileSize(const std::string& path, std::uint64_t* size) override {
    if (path != kPath) return Status::NotFound("stat", path);
    *size = bytes_.size();
    return Status::OK();
  }
  Status ReadAt(const std::string& path, std::uint64_t offset, std::size_t n,
                std::string* bytes) override {
    if (path != kPath) return Status::NotFound("open", path);
    bytes_asked += n;
    *bytes = std::string(offset < bytes_.size() ? bytes_.substr(offset, n) : std::string_view());
    return Status::OK();
  }

 private:
  std::string_view bytes_;
};

Kind Classify(std::string_view file, unsigned long long file_size) {
  unsigned char mark[kMarkSize] = {0, 0, 0, 0};
  std::copy_n(file.begin(), std::min(file.size(), kMarkSize), mark);
  return ClassifyTextBytes(mark, file.substr(0, kDetectSampleSize), file_size);
}

Kind Detect(std::string_view file) {
  OneFileSystem fs(file);
  const Kind kind = DetectTextEncoding(kPath, &fs);
  FUZZ_CHECK(fs.bytes_asked <= kMarkSize + kDetectSampleSize);
  return kind;
}

bool WellFormedUtf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = Utf8SequenceLength(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

Kind MarkKind(std::string_view file) {
  if (file.starts_with("\xFF\xFE")) return Kind::Utf16Le;
  if (file.starts_with("\xFE\xFF")) return Kind::Utf16Be;
  if (file.starts_with("\xEF\xBB\xBF")) return Kind::Utf8Bom;
  return Kind::None;
}

void CheckFile(std::string_view file) {
  const Kind kind = Detect(file);
  FUZZ_CHECK(kind == Classify(file, file.size()));
  FUZZ_CHECK(kind >= Kind::None && kind <= Kind::Utf8Bom);

  const std::string_view sample = file.substr(0, kDetectSampleSize);
  if (const Kind marked = MarkKind(file); marked != Kind::None) {
    FUZZ_CHECK(kind == marked);
    return;
  }
  FUZZ_CHECK(kind != Kind::Utf16Le && kind != Kind::Utf16Be && kind != Kind::Utf8Bom);
  const bool has_zero = sample.find('\0') != std::string_view::npos;
  const bool ascii = std::all_of(sample.begin(), sample.end(),
                                 [](char c) { return static_cast<std::uint8_t>(c) < 0x80; });
  if (file.empty()) FUZZ_CHECK(kind == Kind::None);
  // The scan stops at the first byte that rules UTF-8 out, so code page text
  // may hold a zero after it.
  if (kind == Kind::Utf8) FUZZ_CHECK(!has_zero);
  if (kind == Kind::None) FUZZ_CHECK(file.empty() || has_zero);
  if (!file.empty() && !has_zero && ascii) FUZZ_CHECK(kind == Kind::Ansi);
  if (!has_zero && !ascii && WellFormedUtf8(file)) FUZZ_CHECK(kind == Kind::Utf8);
  if (kind == Kind::Utf8) FUZZ_CHECK(!ascii);

  if (file.size() > kDetectSampleSize) {
    // Whatever lies past the sample, and however much of it.
    FUZZ_CHECK(Classify(file, kDetectSampleSize + 1) == kind);
    FUZZ_CHECK(Classify(file, 1ull << 40) == kind);
    std::string other(sample);
    for (char c : file.substr(kDetectSampleSize)) other += static_cast<char>(c ^ 0x80);
    other += '\0';
    FUZZ_CHECK(Detect(other) == kind);
    FUZZ_CHECK(Detect(std::string(sample) + std::string(1, '\0')) == kind);
  }
}

}  // namespace
}  // namespace kelvaro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvaro;
  using namespace kelvaro::fuzz;
  FuzzInput input(data, size);
  const std::uint8_t options = input.Byte();
  std::size_t edge = input.Byte();
  edge |= std::size_t{input.Byte()} << 8;
  const std::string_view payload = input.Rest();

  if ((options & 1) == 0) {
    CheckFile(payload);
    return 0;
  }
  const std::size_t head_size = std::min<std::size_t>((options >> 1) & 7, kMarkSize);
  const std::string_view head = payload.substr(0, std::min(head_size, payload.size()));
  const std::string_view rest = payload.substr(head.size());
  edge %= rest.size() + 1;
  if (head.size() + edge > kDetectSampleSize) return 0;
  std::string file(head);
  file.append(kDetectSampleSize - head.size() - edge, 'a');
  file.append(rest);
  CheckFile(file);
  return 0;
}
