// A document's undo history: snapshots of its State, oldest first, with a cursor on the
// snapshot that matches the current state. At most 60 entries.
#pragma once

#include "params/records.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace ondarine {

class UndoHistory {
 public:
  static constexpr std::size_t max_entries = 60;

  explicit UndoHistory(const State& initial) : entries_{initial} {}

  // Records a snapshot unless it equals the entry at the cursor; drops the redo tail.
  void push(const State& state);
  std::optional<State> undo();
  std::optional<State> redo();

  std::size_t size() const { return entries_.size(); }
  std::size_t cursor() const { return cursor_; }
  const State& at(std::size_t index) const { return entries_.at(index); }

 private:
  std::vector<State> entries_;
  std::size_t cursor_ = 0;
};

}  // namespace ondarine
