/*
 * Copies runs of one file's bytes and puts a CR before an LF that lacks one. The runs must come in
 * file order, since after_cr_ carries a CR at the end of one run to the next.
 */
#include "core/crlf_bytes.h"

namespace kelvaro {

CrLfBytes::CrLfBytes(LineForm form)
    : form_(form),
      unit_(form == LineForm::kUnicode || form == LineForm::kUnicodeBigEndian ? 2 : 1),
      cr_{'\r', '\0'} {
  if (form == LineForm::kUnicodeBigEndian) {
    cr_[0] = '\0';
    cr_[1] = '\r';
  }
}

bool CrLfBytes::IsCr(const char* unit) const {
  return unit[0] == cr_[0] && (unit_ == 1 || unit[1] == cr_[1]);
}

void CrLfBytes::Append(std::string_view bytes, std::string* out) {
  if (bytes.empty()) return;
  std::size_t from = 0;
  for (std::size_t past;
       (past = FindLineEnd(form_, bytes.data(), bytes.size(), from)) != std::string::npos;
       from = past) {
    const std::size_t lf = past - unit_;
    // When the LF is the first unit of this run, the unit before it came earlier: "a\r" and then
    // "\nb" gets no second CR.
    const bool cr_before = lf >= unit_ ? IsCr(bytes.data() + lf - unit_) : after_cr_;
    out->append(bytes.substr(from, lf - from));
    if (!cr_before) out->append(cr_, unit_);
    out->append(bytes.substr(lf, unit_));
  }
  out->append(bytes.substr(from));
  Passed(bytes);
}

void CrLfBytes::Passed(std::string_view bytes) {
  if (bytes.empty()) return;
  // An odd byte ends the file: nothing follows it.
  after_cr_ = bytes.size() % unit_ == 0 && IsCr(bytes.data() + bytes.size() - unit_);
}

}  // namespace kelvaro
