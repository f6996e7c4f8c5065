// The marketplace's PC search: request addresses, the cutting of a result
// page into item field sets, and the row slots each page gets in the list.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/search_options.h"

namespace quillark {

// "http://TaobaoSearchHost/search?..." for `page` (1-based); the keyword (GBK)
// is sent as GBK percent escapes. Empty for a source or sort the PC search
// does not know.
std::string BuildPcSearchUrl(std::string_view keyword, SearchSource source, SearchSort sort, int page);

// One item as a search answer gives it; the scrapers turn it into a row.
struct SearchItem {
  std::string itemId, listPrice, salePrice, sales, title, seller;
  std::string pictureUrl;  // as it stands in the answer, before NormalizeUrl
  std::string itemUrl;     // the Tmall or Taobao item page address
  // The five fields a page's last item must carry for the page to count as
  // read. The picture is tested as it stands: NormalizeUrl would turn an
  // empty one into "http://".
  bool Complete() const;
};

struct PcSearchPage {
  std::string totalHits;
  std::vector<SearchItem> items;  // in page order
};

// At most `maxItems` items are read: a caller that counts only so many
// builds no more from a page that holds thousands.
PcSearchPage ParsePcSearchPage(std::string_view page, SearchSource source,
                               std::size_t maxItems = static_cast<std::size_t>(-1));

// Row slots. The popularity and default orders of the whole-marketplace tab
// show 48 items on page 1 (44 on later pages); every other view shows 44.
int PcPageSlots(SearchSource source, SearchSort sort, int page);
// Index of page `page`'s first slot, relative to the collection's first row.
int PcPageBase(SearchSource source, SearchSort sort, int page);
// Rows a collection of `pageCount` pages appends before its first request.
int PcRowsInAdvance(SearchSource source, SearchSort sort, int pageCount);

}  // namespace quillark
