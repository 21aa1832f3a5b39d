#include "core/line_set.h"

#include <utility>

namespace kelvaro {

namespace {

// Removed keys stay as tombstones so the others keep their places; once they
// outnumber the living keys (and are many) the containers are rebuilt.
constexpr std::size_t kMinTombstonesToCompact = 1024;

}  // namespace

bool LineSet::Add(std::u16string_view key) {
  if (Exists(key)) return false;
  keys_.emplace_back(key);
  alive_.push_back(true);
  index_.emplace(std::u16string_view(keys_.back()), keys_.size() - 1);
  return true;
}

bool LineSet::Remove(std::u16string_view key) {
  const auto found = index_.find(key);
  if (found == index_.end()) return false;
  alive_[found->second] = false;
  index_.erase(found);

  const std::size_t tombstones = keys_.size() - index_.size();
  if (tombstones >= kMinTombstonesToCompact && tombstones > index_.size()) {
    std::deque<std::u16string> living;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (alive_[i]) living.push_back(std::move(keys_[i]));
    }
    keys_ = std::move(living);
    alive_.assign(keys_.size(), true);
    index_.clear();
    for (std::size_t i = 0; i < keys_.size(); ++i) index_.emplace(keys_[i], i);
  }
  return true;
}

void LineSet::RemoveAll() {
  keys_.clear();
  alive_.clear();
  index_.clear();
}

std::vector<std::u16string> LineSet::Keys() const {
  std::vector<std::u16string> keys;
  keys.reserve(index_.size());
  ForEach([&keys](std::u16string_view key) { keys.emplace_back(key); });
  return keys;
}

}  // namespace kelvaro
