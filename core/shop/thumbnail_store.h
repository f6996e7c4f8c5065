// The shop list's thumbnails, one per row, keyed by the row's identity so a
// picture always belongs to its own item whatever sorting, deleting or later
// collections happen. Downloads store while the window reads: thread-safe.
// A thumbnail is shown as its row's picture once revealed.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/model/text_table.h"

namespace quillark {

class ThumbnailStore {
 public:
  static constexpr std::size_t kMaxBytes = 512 * 1024;  // a larger answer is no thumbnail
  static constexpr int kMaxSlots = 100000;              // rows numbered beyond get none

  // Keeps the bytes of row `row` (empty bytes: a failed download, kept as
  // an empty slot). Bytes over kMaxBytes are kept as empty.
  void Put(RowId row, std::string bytes);
  // Null when the row has no thumbnail (yet).
  std::shared_ptr<const std::string> Get(RowId row) const;
  // The row's picture is to be shown (now or once its bytes arrive).
  void Reveal(const std::vector<RowId>& rows);
  bool Revealed(RowId row) const;
  // Forgets every row `keep` refuses (rows deleted from the list).
  void Retain(const std::function<bool(RowId)>& keep);
  void Clear();
  std::size_t Count() const;  // rows holding non-empty bytes

  // Called (on the storing or revealing thread, outside the lock) after a
  // thumbnail arrives or rows are revealed; the window posts itself a repaint.
  void SetListener(std::function<void()> listener);

 private:
  void Notify();

  struct Slot {
    std::shared_ptr<const std::string> bytes;
    bool revealed = false;
  };
  mutable std::mutex mutex_;
  std::unordered_map<RowId, Slot> slots_;
  std::function<void()> listener_;
};

}  // namespace quillark
