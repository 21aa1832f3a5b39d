// Status: the outcome of a core call. OK by default; a failure says what went
// wrong and, where a file is concerned, on which path. Errors are values: no
// core function throws across its interface.
#pragma once

#include <memory>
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
  // The failure of `action` (a Chinese verb: "打开", "写入"...) on `path`
  // with errno `error_number`, in one place for every caller: what() is
  // FailureReason(action, error_number) ("写入失败：磁盘空间不足"); NotFound
  // for ENOENT and ENOTDIR, IOError for the rest.
  static Status FromErrno(std::string_view action, std::string_view path, int error_number);
  static Status InvalidArgument(std::string_view what) {
    return Status(Code::kInvalidArgument, what, {});
  }

  Status(const Status& other) : state_(other.state_ ? new State(*other.state_) : nullptr) {}
  Status& operator=(const Status& other) {
    if (this != &other) state_.reset(other.state_ ? new State(*other.state_) : nullptr);
    return *this;
  }
  Status(Status&&) noexcept = default;
  Status& operator=(Status&&) noexcept = default;

  bool ok() const { return state_ == nullptr; }
  bool IsNotFound() const { return code() == Code::kNotFound; }
  Code code() const { return state_ ? state_->code : Code::kOk; }
  // What failed and why, as the user reads it ("打开失败：没有权限",
  // "写入失败：磁盘空间不足"...), without the path.
  const std::string& what() const { return state_ ? state_->what : Empty(); }
  // The file or folder the failure concerns; may be empty.
  const std::string& path() const { return state_ ? state_->path : Empty(); }
  // A file that holds data the caller must not lose, kept because the
  // operation failed half-way (the work file whose copy over its target
  // failed). Empty when nothing was kept.
  const std::string& kept_path() const { return state_ ? state_->kept_path : Empty(); }
  Status& WithKeptPath(std::string_view path) {
    if (state_) state_->kept_path = path;
    return *this;
  }
  // "what: path", for logs and tests.
  std::string ToString() const;

 private:
  struct State {
    Code code;
    std::string what;
    std::string path;
    std::string kept_path;
  };

  Status(Code code, std::string_view what, std::string_view path)
      : state_(new State{code, std::string(what), std::string(path), {}}) {}
  static const std::string& Empty();

  // Null when OK, so that passing an OK status around costs a pointer.
  std::unique_ptr<State> state_;
};

}  // namespace kelvaro
