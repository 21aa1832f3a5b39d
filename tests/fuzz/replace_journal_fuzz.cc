// The journal of replaces under way: its record parser over any bytes, and
// what its formatter writes read back.
//
// Input: a mode byte, then
//   mode even  a record's bytes, parsed as they are;
//   mode odd   a record to format: 8 bytes each for the source's device,
//              inode and size and the target's device and inode (little-
//              endian), an existed byte, then the source path up to a NUL
//              and the target path after it (each given a leading "/").
//
// Properties: a record that parses formats to bytes that parse to the same
// record, and names the source it holds; a formatted record parses back as
// it was, and no shorter piece of it parses (a record torn by a kill is
// never acted on), while a piece that still holds the source's path whole
// names that source and a shorter one names none.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/replace_journal.h"
#include "fuzz_support.h"

namespace {

std::uint64_t Number(kelvaro::fuzz::FuzzInput& input) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= std::uint64_t{input.Byte()} << (8 * i);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvaro;
  fuzz::FuzzInput input(data, size);
  if (input.Byte() % 2 == 0) {
    const std::string_view bytes = input.Rest();
    ReplaceRecord record;
    if (!ParseReplaceRecord(bytes, &record).ok()) return 0;
    FUZZ_CHECK(record.source.starts_with('/') && record.target.starts_with('/'));
    ReplaceRecord again;
    FUZZ_CHECK(ParseReplaceRecord(FormatReplaceRecord(record), &again).ok());
    FUZZ_CHECK(again == record);
    FUZZ_CHECK(SourceNamedIn(bytes) == record.source);
    return 0;
  }
  ReplaceRecord record;
  record.source_device = Number(input);
  record.source_inode = Number(input);
  record.source_generation = Number(input);
  record.source_size = Number(input);
  record.target_device = Number(input);
  record.target_inode = Number(input);
  record.target_generation = Number(input);
  record.target_old_size = Number(input);
  record.target_existed = input.Byte() % 2 == 1;
  record.source = "/" + std::string(input.Until('\0'));
  record.target = "/" + std::string(input.Rest());
  const std::string bytes = FormatReplaceRecord(record);
  ReplaceRecord back;
  FUZZ_CHECK(ParseReplaceRecord(bytes, &back).ok());
  FUZZ_CHECK(back == record);
  // The source's path and the line break after it end here.
  const std::size_t source_end =
      bytes.find('\n', bytes.find('\n') + 1) + 1 + record.source.size() + 1;
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    const std::string_view piece = std::string_view(bytes).substr(0, cut);
    FUZZ_CHECK(!ParseReplaceRecord(piece, &back).ok());
    FUZZ_CHECK(SourceNamedIn(piece) == (cut >= source_end ? record.source : std::string()));
  }
  return 0;
}
