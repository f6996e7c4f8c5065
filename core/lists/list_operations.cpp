#include "core/lists/list_operations.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <vector>

#include "core/io/atomic_file.h"
#include "core/lists/csv.h"
#include "core/lists/list_schema.h"
#include "core/lists/manual_list.h"
#include "core/lists/search_list.h"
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

// The new order of the rows by the leading number of `column`, following the
// list's own rules for equal keys (see the header).
std::vector<int> SortOrder(const std::vector<TextTable::Row>& rows, int column, bool ascending) {
  constexpr double kEps = 1e-7;
  const int n = static_cast<int>(rows.size());
  std::vector<double> key(rows.size());
  for (int i = 0; i < n; ++i) {
    const auto& row = rows[static_cast<std::size_t>(i)];
    key[static_cast<std::size_t>(i)] =
        (column >= 0 && column < static_cast<int>(row.size())) ? LeadingNumber(row[static_cast<std::size_t>(column)]) : 0.0;
  }
  // Insertion into a sequence kept in ascending key order.
  std::vector<int> order;
  order.reserve(rows.size());
  auto v = [&](int pos) { return key[static_cast<std::size_t>(order[static_cast<std::size_t>(pos - 1)])]; };
  for (int i = 0; i < n; ++i) {
    const double x = key[static_cast<std::size_t>(i)];
    const int len = static_cast<int>(order.size());
    if (len == 0 || x >= v(len) - kEps) {
      order.push_back(i);
    } else if (x - v(1) <= kEps) {
      order.insert(order.begin(), i);
    } else {
      int lo = 1, hi = len;
      while (lo < hi - 1) {
        const int mid = (lo + hi) / 2;
        if (std::fabs(x - v(mid)) <= kEps) {
          lo = mid;
          break;
        }
        if (x > v(mid)) lo = mid;
        else hi = mid;
      }
      order.insert(order.begin() + lo, i);
    }
  }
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
