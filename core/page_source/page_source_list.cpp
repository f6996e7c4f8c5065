/*
 * Keeps tab 4's column heads behind a mutex and applies a finished parse to the shared list:
 * ApplyPageParse sets the parse's column set, appends its rows whole, then reports the shop
 * summary and the end message. Every change to the heads calls the listener only after releasing
 * the lock.
 */
#include "core/page_source/page_source_list.h"

#include "core/model/surface.h"
#include "core/text/charset.h"

namespace quillark {

ManualListHeads::ManualListHeads() : columns_(ManualListSchema().columns) {}

void ManualListHeads::SetColumnSet(ManualColumnSet set) {
  std::unique_lock lock(mutex_);
  const std::vector<ListColumn>& own = ManualListSchema(set).columns;
  // Only indices both vectors hold are overwritten; any later columns keep the titles and widths
  // of earlier parses.
  for (std::size_t c = 0; c < own.size() && c < columns_.size(); ++c) columns_[c] = own[c];
  Changed(lock);
}

void ManualListHeads::ClearTitles() {
  std::unique_lock lock(mutex_);
  // The bound stops at column 10 even when the list has more columns.
  for (std::size_t c = 0; c < columns_.size() && c <= 10; ++c) columns_[c].title.clear();
  Changed(lock);
}

std::vector<ListColumn> ManualListHeads::Columns() const {
  std::lock_guard lock(mutex_);
  return columns_;
}

void ManualListHeads::SetListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void ManualListHeads::Changed(std::unique_lock<std::mutex>& lock) {
  // Copying the listener and unlocking first lets the listener call Columns() without deadlocking
  // on this non-recursive mutex, and SetListener may replace it meanwhile.
  std::function<void()> listener = listener_;
  lock.unlock();
  if (listener) listener();
}

std::string PageSourceSheetName() { return G("手动采集"); }

std::string ZeroByteNote(std::size_t position) {
  return G("输入在第") + std::to_string(position) + G("字节处含零字节，其后内容未读取");
}

void ApplyPageParse(const PageParse& parse, PageSourceList& list, Surface& surface, PageSourceObserver* observer) {
  list.heads.SetColumnSet(parse.columns);
  // Whole rows after those already there: a second parse, even one running
  // at the same time, never overwrites or mixes into another's rows.
  for (const auto& row : parse.rows) list.rows.AppendRow(row);
  if (parse.hasSummary && observer) observer->OnShopSummary(parse.summary);
  if (!parse.endMessage.empty()) surface.ShowMessage(parse.endMessage);
}

void RunPageSource(PageKind kind, std::string_view source, std::string_view pattern, PageSourceList& list,
                   Surface& surface, PageSourceObserver* observer) {
  ApplyPageParse(ParsePageSource(kind, source, pattern), list, surface, observer);
}

void ClearPageSourceList(PageSourceList& list) {
  // Widths are left as they are; only rows and titles go.
  list.rows.Clear();
  list.heads.ClearTitles();
}

}  // namespace quillark
