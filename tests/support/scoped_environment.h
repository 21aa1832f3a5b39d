// An environment variable set for the lifetime of one object, for the tests
// of code that reads it; the old value, or its absence, comes back after.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace kelvaro::testing {

class ScopedEnvironment {
 public:
  // `value` null: the variable is unset meanwhile.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  ~ScopedEnvironment() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace kelvaro::testing
