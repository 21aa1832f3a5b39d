// An LF file's bytes copied with CR LF line ends, for a file the user wants
// with CR LF everywhere where its bytes are copied rather than its lines (a
// split's byte ranges, a merge's converted text). A CR that already stands
// before an LF goes with the line end, as in a CR LF file's line stream, so
// no line ends in CR CR LF; every other byte is copied as it is.
#pragma once

#include <string>
#include <string_view>

#include "core/line_stream.h"

namespace kelvaro {

class CrLfBytes {
 public:
  // For bytes in `form`, where an LF is what FindLineEnd finds.
  explicit CrLfBytes(LineForm form);

  // Appends `bytes`, the next bytes of one file (whole code units in the wide
  // forms, but for the odd last byte of a file), to *out with a CR before
  // every LF that has none. A CR just before the first LF may have come in
  // the previous call.
  void Append(std::string_view bytes, std::string* out);
  // Notes that `bytes`, the next bytes of the file, went out as they are
  // (they hold no LF without its CR), so that the next call knows whether a
  // CR came just before it.
  void Passed(std::string_view bytes);

 private:
  bool IsCr(const char* unit) const;

  LineForm form_;
  std::size_t unit_;  // bytes of a code unit
  char cr_[2];        // CR in the form's bytes
  bool after_cr_ = false;
};

}  // namespace kelvaro
