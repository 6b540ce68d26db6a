#include "doc/history.hpp"

namespace ondarine {

void UndoHistory::push(const State& state) {
  // Compared with the entry at the cursor, so returning to it after an undo keeps the redo tail.
  if (cursor_ < entries_.size() && entries_[cursor_] == state) return;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(std::min(cursor_ + 1, entries_.size())),
                 entries_.end());
  entries_.push_back(state);
  if (entries_.size() > max_entries) entries_.erase(entries_.begin());
  cursor_ = entries_.size() - 1;
}

std::optional<State> UndoHistory::undo() {
  if (cursor_ == 0) return std::nullopt;
  --cursor_;
  return entries_[cursor_];
}

std::optional<State> UndoHistory::redo() {
  if (cursor_ + 1 >= entries_.size()) return std::nullopt;
  ++cursor_;
  return entries_[cursor_];
}

}  // namespace ondarine
