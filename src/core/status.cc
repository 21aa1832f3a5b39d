/*
 * Maps errno values to status codes and joins a failure's reason with its path for printing.
 */
#include "core/status.h"

#include <cerrno>

#include "core/failure_reason.h"

namespace kelvaro {

Status Status::FromErrno(std::string_view action, std::string_view path, int error_number) {
  const std::string text = FailureReason(action, error_number);
  if (error_number == ENOENT || error_number == ENOTDIR) {
    return Status(Code::kNotFound, text, path);
  }
  return Status(Code::kIOError, text, path);
}

const std::string& Status::Empty() {
  // Never deleted, so references handed out by what() and path() stay valid during program exit.
  static const std::string* empty = new std::string;
  return *empty;
}

std::string Status::ToString() const {
  if (ok()) return "OK";
  if (path().empty()) return what();
  return what() + ": " + path();
}

}  // namespace kelvaro
