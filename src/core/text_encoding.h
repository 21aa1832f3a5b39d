// The kind of text a file holds, judged from its bytes alone.
#pragma once

#include <string>
#include <string_view>

namespace kelvaro {

class FileSystem;

// Stored and compared as its integer code by the operations.
enum class TextEncodingKind : int {
  None = 0,     // missing, empty, unreadable or binary
  Ansi = 1,     // code page 936 (GBK), or pure 7-bit ASCII
  Utf8 = 2,     // UTF-8 without mark
  Utf16Le = 3,  // mark FF FE
  Utf16Be = 4,  // mark FE FF
  Utf8Bom = 5,  // mark EF BB BF
};

// Bytes of the sample after the mark test: offsets 0 through 20,480.
inline constexpr std::size_t kDetectSampleSize = 20481;

// Classifies the file at `path`: a mark in the first three bytes decides
// first; otherwise the first kDetectSampleSize bytes are scanned for zero
// bytes and UTF-8 structure. Reads the file once, kDetectSampleSize + 1
// bytes at most (the last tells whether the file goes on). A path
// that is not an existing regular file, or that cannot be read, is None.
TextEncodingKind DetectTextEncoding(const std::string& path, FileSystem* fs);
TextEncodingKind DetectTextEncoding(const std::string& path);

// The decision on bytes already in memory: `mark` holds the first 4 bytes of
// the file (zero-filled when shorter), `sample` the first
// min(size, kDetectSampleSize) bytes, `file_size` the whole length.
TextEncodingKind ClassifyTextBytes(const unsigned char mark[4], std::string_view sample,
                                   unsigned long long file_size);

// The kind the operations read and rewrite the file at `path` as: the
// detector's answer, except that an Ansi file whose sample holds a zero byte
// is None. The detector decides Ansi at the first broken UTF-8 sequence and
// looks no further, so a compressed file or an image whose first bytes break
// that structure is Ansi before its first zero byte is seen; but neither code
// page 936 nor UTF-8 text ever holds a zero byte, so such a file is binary and
// is taken as the detector's None for a binary file. Marked files keep their
// kind (UTF-16 holds zero bytes by nature). Reads what the detector reads.
TextEncodingKind DetectRewritableEncoding(const std::string& path, FileSystem* fs);
// The same, leaving in *sample the bytes it read from the file's start:
// empty when the mark or the size decided, min(size, kDetectSampleSize)
// bytes otherwise.
TextEncodingKind DetectRewritableEncoding(const std::string& path, FileSystem* fs,
                                          std::string* sample);

// The same on bytes already in memory, as ClassifyTextBytes takes them.
TextEncodingKind ClassifyRewritableBytes(const unsigned char mark[4], std::string_view sample,
                                         unsigned long long file_size);

}  // namespace kelvaro
