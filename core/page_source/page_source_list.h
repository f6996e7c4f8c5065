// The list of tab 4 as the parsers, the window and the
// command line share it: its rows, its column titles and widths (which each
// parse sets for its own columns only), and its header-click counter.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/lists/list_schema.h"
#include "core/model/text_table.h"
#include "core/page_source/page_parse.h"

namespace quillark {

class Surface;

// Column titles and widths; parsers on workers write them, the window reads.
class ManualListHeads {
 public:
  ManualListHeads();
  // The set's own columns take its titles and widths; the others keep theirs.
  void SetColumnSet(ManualColumnSet set);
  // 清空: the titles of columns 0 to 10 become empty; widths stay.
  void ClearTitles();
  std::vector<ListColumn> Columns() const;
  // Called on the writing thread after each change (the window posts itself
  // a refresh); an empty function detaches.
  void SetListener(std::function<void()> listener);

 private:
  void Changed(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::vector<ListColumn> columns_;
  std::function<void()> listener_;
};

struct PageSourceList {
  TextTable rows{kManualColumnCount};
  ManualListHeads heads;
  int clicks = 0;  // header clicks; window thread only
};

// The sheet the list's workbook export writes (GBK): the tab's name.
std::string PageSourceSheetName();

// What 采集 says when the pasted source holds a zero byte (GBK): the text
// ends there, as the charset conversion stops at it, and the rest is not
// read. `position` counts bytes of the source from 1, so it is the zero
// byte's own number: "第1字节" is the first byte.
std::string ZeroByteNote(std::size_t position);

// What a parse tells whoever shows the list besides its rows: the window
// posts it to itself, the command line prints it. Called on the parser's
// thread.
class PageSourceObserver {
 public:
  virtual ~PageSourceObserver() = default;
  // The summary line of a shop page's parse (GBK).
  virtual void OnShopSummary(const std::string& summary) = 0;
};

// What one parser does after cutting: the set's titles and widths, every row
// appended whole after the rows already there, the shop summary (to
// `observer`, which may be null), the end message. Any thread.
void ApplyPageParse(const PageParse& parse, PageSourceList& list, Surface& surface, PageSourceObserver* observer);
// A parser's whole run on its worker: cut, then apply.
void RunPageSource(PageKind kind, std::string_view source, std::string_view pattern, PageSourceList& list,
                   Surface& surface, PageSourceObserver* observer);

// 清空 of the list: every row goes and the titles of columns 0 to 10 are
// emptied (the window empties the source box and the shop summary).
void ClearPageSourceList(PageSourceList& list);

}  // namespace quillark
