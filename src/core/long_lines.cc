/*
 * Gathers a line that comes in several parts as text until it passes the unit limit, then only as
 * a running SHA-256, so memory stays bounded. TakeWhole digests a line already decoded in one go;
 * either way a long line ends in Finish.
 */
#include "core/long_lines.h"

#include <bit>

namespace kelvaro {

static_assert(std::endian::native == std::endian::little,
              "a line's digest is taken over its units as UTF-16LE bytes");

bool LineGatherer::TakePart(std::string_view part, bool last, std::uint64_t offset,
                            std::u16string* text) {
  if (!in_line_) {
    text->clear();
    in_line_ = true;
    long_ = false;
    start_ = offset;
    bytes_ = 0;
    line_ = LongLine{};
    line_.offset = offset;
  }
  bytes_ += part.size();
  const std::u16string_view decoded = parts_.Decode(part, last);
  if (long_) {
    Digest(decoded);
  } else {
    text->append(decoded);
    if (text->size() > units_) {
      // What came so far is the first of the long line's text.
      long_ = true;
      hash_.emplace();
      // With a limit of 4 units, parts of 3 and 2 make 5: all five are hashed here, this part's
      // included, and later parts go straight to Digest.
      Digest(*text);
      text->clear();
    }
  }
  if (!last) return false;
  in_line_ = false;
  if (long_) Finish();
  return true;
}

void LineGatherer::TakeWhole(std::uint64_t offset, std::uint64_t bytes, std::u16string* text) {
  line_ = LongLine{};
  line_.offset = offset;
  start_ = offset;
  bytes_ = bytes;
  hash_.emplace();
  Digest(*text);
  text->clear();
  Finish();
}

void LineGatherer::Digest(std::u16string_view text) {
  line_.units += text.size();
  hash_->Update(std::string_view(reinterpret_cast<const char*>(text.data()), text.size() * 2));
}

void LineGatherer::Finish() {
  line_.digest = hash_->Finish();
  line_.bytes = bytes_;
  // Not set back to OK by a later line, so one failure stays.
  if (!hash_->ok()) status_ = Status::IOError("内存不足", "");
}

}  // namespace kelvaro
