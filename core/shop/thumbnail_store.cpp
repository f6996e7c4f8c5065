/*
 * Keeps one slot per row under one mutex, holding the shared bytes and the reveal flag, and tells
 * the listener after each store or reveal.
 */
#include "core/shop/thumbnail_store.h"

namespace quillark {

void ThumbnailStore::Put(RowId row, std::string bytes) {
  // An oversized answer still leaves a slot with empty bytes, so Get returns non-null bytes while
  // Count skips the row.
  if (bytes.size() > kMaxBytes) bytes.clear();
  {
    std::lock_guard lock(mutex_);
    // Indexing keeps an existing slot, so a row revealed before its bytes arrive stays revealed.
    slots_[row].bytes = std::make_shared<const std::string>(std::move(bytes));
  }
  Notify();
}

std::shared_ptr<const std::string> ThumbnailStore::Get(RowId row) const {
  std::lock_guard lock(mutex_);
  const auto it = slots_.find(row);
  return it == slots_.end() ? nullptr : it->second.bytes;
}

void ThumbnailStore::Reveal(const std::vector<RowId>& rows) {
  {
    std::lock_guard lock(mutex_);
    for (RowId row : rows) slots_[row].revealed = true;
  }
  Notify();
}

bool ThumbnailStore::Revealed(RowId row) const {
  std::lock_guard lock(mutex_);
  const auto it = slots_.find(row);
  return it != slots_.end() && it->second.revealed;
}

void ThumbnailStore::Retain(const std::function<bool(RowId)>& keep) {
  std::lock_guard lock(mutex_);
  std::erase_if(slots_, [&](const auto& entry) { return !keep(entry.first); });
}

void ThumbnailStore::Clear() {
  std::lock_guard lock(mutex_);
  slots_.clear();
}

std::size_t ThumbnailStore::Count() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& [row, slot] : slots_)
    if (slot.bytes && !slot.bytes->empty()) ++n;
  return n;
}

void ThumbnailStore::SetListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void ThumbnailStore::Notify() {
  std::function<void()> listener;
  {
    std::lock_guard lock(mutex_);
    // The listener is copied under the lock and called after the lock is released, so it can call
    // Get or Revealed without locking the same mutex twice.
    listener = listener_;
  }
  if (listener) listener();
}

}  // namespace quillark
