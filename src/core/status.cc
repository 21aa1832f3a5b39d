#include "core/status.h"

#include <cstring>

namespace kelvaro {

Status Status::FromErrno(std::string_view what, std::string_view path, int error_number) {
  std::string text(what);
  text += ": ";
  text += std::strerror(error_number);
  if (error_number == ENOENT || error_number == ENOTDIR) {
    return Status(Code::kNotFound, text, path);
  }
  return Status(Code::kIOError, text, path);
}

std::string Status::ToString() const {
  if (ok()) return "OK";
  if (path_.empty()) return what_;
  return what_ + ": " + path_;
}

}  // namespace kelvaro
