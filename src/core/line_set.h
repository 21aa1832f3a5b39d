// LineSet: a hashed set of lines that remembers the order of insertion.
// Comparison is exact (case-sensitive, whole strings).
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvaro {

class LineSet {
 public:
  bool Exists(std::u16string_view key) const { return index_.count(key) != 0; }
  // Adds `key` when it is not there yet; returns whether it was added.
  bool Add(std::u16string_view key);
  bool Remove(std::u16string_view key);
  void RemoveAll();
  std::size_t Count() const { return index_.size(); }

  // Calls f(key) for every key in insertion order.
  template <typename F>
  void ForEach(F&& f) const {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (alive_[i]) f(std::u16string_view(keys_[i]));
    }
  }
  std::vector<std::u16string> Keys() const;

 private:
  // A deque keeps every key at its address, so the index can view into it.
  std::deque<std::u16string> keys_;
  std::vector<bool> alive_;
  std::unordered_map<std::u16string_view, std::size_t> index_;
};

}  // namespace kelvaro
