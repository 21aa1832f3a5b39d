// Status: the outcome of a core call. OK by default; a failure says what went
// wrong and, where a file is concerned, on which path. Errors are values: no
// core function throws across its interface.
#pragma once

#include <string>
#include <string_view>

namespace kelvaro {

class Status {
 public:
  enum class Code { kOk, kNotFound, kIOError, kInvalidArgument };

  Status() = default;

  static Status OK() { return Status(); }
  static Status NotFound(std::string_view what, std::string_view path) {
    return Status(Code::kNotFound, what, path);
  }
  static Status IOError(std::string_view what, std::string_view path) {
    return Status(Code::kIOError, what, path);
  }
  // Builds an IOError from an errno value, in one place for every caller.
  static Status FromErrno(std::string_view what, std::string_view path, int error_number);
  static Status InvalidArgument(std::string_view what) {
    return Status(Code::kInvalidArgument, what, {});
  }

  bool ok() const { return code_ == Code::kOk; }
  bool IsNotFound() const { return code_ == Code::kNotFound; }
  Code code() const { return code_; }
  // What failed ("open", "write: No space left on device"...), without the path.
  const std::string& what() const { return what_; }
  // The file or folder the failure concerns; may be empty.
  const std::string& path() const { return path_; }
  // A file that holds data the caller must not lose, kept because the
  // operation failed half-way (the work file whose copy over its target
  // failed). Empty when nothing was kept.
  const std::string& kept_path() const { return kept_path_; }
  Status& WithKeptPath(std::string_view path) {
    kept_path_ = path;
    return *this;
  }
  // "what: path", for logs and tests.
  std::string ToString() const;

 private:
  Status(Code code, std::string_view what, std::string_view path)
      : code_(code), what_(what), path_(path) {}

  Code code_ = Code::kOk;
  std::string what_;
  std::string path_;
  std::string kept_path_;
};

}  // namespace kelvaro
