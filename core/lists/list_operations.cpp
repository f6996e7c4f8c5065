#include "core/lists/list_operations.h"

#include <algorithm>
#include <ostream>
#include <sstream>
#include <tuple>
#include <utility>
#include <vector>

#include "core/io/atomic_file.h"
#include "core/lists/csv.h"
#include "core/lists/list_schema.h"
#include "core/lists/manual_list.h"
#include "core/lists/search_list.h"
#include "core/lists/sort_rule.h"
#include "core/model/search_options.h"
#include "core/model/surface.h"
#include "core/model/text_table.h"
#include "core/text/text.h"

namespace quillark {

void ExportListCsv(std::ostream& out, std::string_view header, const TextTable& list) {
  const auto rows = list.Snapshot();
  out << header;
  if (rows.empty()) return;
  out << "\r\n";
  for (const auto& row : rows) {
    WriteCsvRecord(out, row);
    out << "\r\n";
  }
}

std::string ExportListCsvText(std::string_view header, const TextTable& list) {
  std::ostringstream out;
  ExportListCsv(out, header, list);
  return out.str();
}

bool ExportListCsvToFile(const std::string& path, std::string_view header, const TextTable& list,
                         std::string* error) {
  // Through a temporary file beside the target: a failed write keeps the previous file.
  return WriteFileAtomically(path, ExportListCsvText(header, list), error);
}

void ExportListCsv(std::ostream& out, const ListSchema& schema, const TextTable& list) {
  ExportListCsv(out, schema.csvHeader, list);
}

std::string ExportListCsvText(const ListSchema& schema, const TextTable& list) {
  return ExportListCsvText(schema.csvHeader, list);
}

bool ExportListCsvToFile(const std::string& path, const ListSchema& schema, const TextTable& list,
                         std::string* error) {
  return ExportListCsvToFile(path, schema.csvHeader, list, error);
}

namespace {

// The row indexes placed so far, in their order, held in blocks of at most
// kMaxBlock: an insertion moves the indexes of one block only, and a position
// is found through a Fenwick tree over the block sizes. Every position the
// insertion rule looks at or inserts at costs O(log n) instead of the O(n)
// of one flat vector, which made a long list's sort quadratic.
class PlacedRows {
 public:
  PlacedRows() {
    blocks_.emplace_back();
    blocks_.back().reserve(kMaxBlock);
    Rebuild();
  }

  int Size() const { return size_; }

  // The row at 0-based position `pos` (< Size()). The bisection of one
  // insertion soon stays within one block, so the last block found is
  // looked at first.
  int At(int pos) const {
    if (pos < seenStart_ || pos >= seenStart_ + static_cast<int>(blocks_[seenBlock_].size())) {
      const auto [block, offset] = Find(pos);
      seenBlock_ = block;
      seenStart_ = pos - offset;
    }
    return blocks_[seenBlock_][static_cast<std::size_t>(pos - seenStart_)];
  }

  // Puts `row` before the one at 0-based position `pos`; Size() appends.
  void Insert(int pos, int row) {
    std::size_t block = blocks_.size() - 1;
    int offset = static_cast<int>(blocks_.back().size());
    if (pos < size_) std::tie(block, offset) = Find(pos);
    std::vector<int>& b = blocks_[block];
    b.insert(b.begin() + offset, row);
    ++size_;
    seenBlock_ = 0;
    seenStart_ = 0;
    if (b.size() < kMaxBlock) {
      for (std::size_t i = block + 1; i < tree_.size(); i += i & (~i + 1)) ++tree_[i];
      return;
    }
    // A full block splits in two halves; the block sizes are summed anew.
    std::vector<int> upper(b.begin() + static_cast<std::ptrdiff_t>(kMaxBlock / 2), b.end());
    b.resize(kMaxBlock / 2);
    upper.reserve(kMaxBlock);
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(block) + 1, std::move(upper));
    Rebuild();
  }

  std::vector<int> Flatten() const {
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(size_));
    for (const std::vector<int>& b : blocks_) order.insert(order.end(), b.begin(), b.end());
    return order;
  }

 private:
  static constexpr std::size_t kMaxBlock = 512;

  // The block holding 0-based position `pos` and the offset in it.
  std::pair<std::size_t, int> Find(int pos) const {
    std::size_t at = 0;  // blocks wholly before `pos`
    int left = pos;
    for (std::size_t step = topStep_; step > 0; step >>= 1) {
      if (at + step < tree_.size() && tree_[at + step] <= left) {
        at += step;
        left -= tree_[at];
      }
    }
    return {at, left};
  }

  void Rebuild() {
    tree_.assign(blocks_.size() + 1, 0);
    for (std::size_t i = 1; i < tree_.size(); ++i) {
      tree_[i] += static_cast<int>(blocks_[i - 1].size());
      const std::size_t parent = i + (i & (~i + 1));
      if (parent < tree_.size()) tree_[parent] += tree_[i];
    }
    topStep_ = 1;
    while (topStep_ * 2 < tree_.size()) topStep_ *= 2;
  }

  std::vector<std::vector<int>> blocks_;
  std::vector<int> tree_;  // 1-based Fenwick tree over blocks_' sizes
  std::size_t topStep_ = 1;
  int size_ = 0;
  // The block At found last and its first position.
  mutable std::size_t seenBlock_ = 0;
  mutable int seenStart_ = 0;
};

// The new order of the rows by the leading number of `column`, following the
// list's own rules for equal keys (see the header).
std::vector<int> SortOrder(const std::vector<TextTable::Row>& rows, int column, bool ascending) {
  std::vector<double> key(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    key[i] = (column >= 0 && column < static_cast<int>(row.size())) ? LeadingNumber(row[static_cast<std::size_t>(column)]) : 0.0;
  }
  PlacedRows placed;
  PlaceRowsByKey(key, placed);
  std::vector<int> order = placed.Flatten();
  if (!ascending) std::reverse(order.begin(), order.end());
  return order;
}

}  // namespace

void SortListByColumn(TextTable& list, int column, bool ascending) {
  // Ordered under the table's lock: a scraper or lookup writing meanwhile
  // either lands before the reorder or reaches its row by id after it.
  list.SortBy([&](const std::vector<TextTable::Row>& rows) { return SortOrder(rows, column, ascending); });
}

bool NextSortAscending(int& counter) {
  ++counter;
  return counter % 2 != 0;
}

void RemoveTmallRows(TextTable& list, int urlColumn) {
  // Under the table's lock, so no concurrent write to a kept row is lost.
  list.RemoveIf([urlColumn](const TextTable::Row& row) {
    return urlColumn >= 0 && urlColumn < static_cast<int>(row.size()) &&
           row[static_cast<std::size_t>(urlColumn)].find("tmall") != std::string::npos;
  });
}

void RemoveTmallRows(TextTable& list, const ListSchema& schema) { RemoveTmallRows(list, schema.itemUrlColumn); }

void CopySelectedItemLink(const TextTable& searchList, const TextTable* manualList, Surface& surface) {
  std::string link;
  if (const int row = searchList.SelectedRow(); row >= 0) {
    link = searchList.Cell(row, SearchListSchema().itemUrlColumn);
  } else if (manualList != nullptr) {
    if (const int manualRow = manualList->SelectedRow(); manualRow >= 0)
      link = manualList->Cell(manualRow, ManualListSchema().itemUrlColumn);
  }
  surface.SetClipboard(link);
}

void DeleteSelectedRow(TextTable& list) {
  if (const int row = list.SelectedRow(); row >= 0) list.DeleteRow(row);
}

void ClearSearchList(TextTable& list, SearchOptions& options) {
  list.Clear();
  SearchRequest request = options.Request();
  request.keyword.clear();
  options.SetRequest(std::move(request));
}

}  // namespace quillark
