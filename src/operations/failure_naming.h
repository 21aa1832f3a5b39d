// Naming a failure after the file the user knows.
#pragma once

#include <string>

#include "core/status.h"

namespace kelvaro {

// A failure met while producing or rewriting `file`, told as a failure of
// `file`: a write into a work file names the listed or output file it was
// for, and keeps the work file's path in its text (that is where the space
// ran out). A failure that already names `file` is left as it is.
inline Status AsFailureOf(const Status& status, const std::string& file) {
  if (status.ok() || status.path() == file) return status;
  std::string what = status.what();
  if (!status.path().empty()) what += "（" + status.path() + "）";
  Status named = Status::IOError(what, file);
  if (!status.kept_path().empty()) named.WithKeptPath(status.kept_path());
  return named;
}

}  // namespace kelvaro
