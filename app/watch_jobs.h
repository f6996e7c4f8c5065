// A watch's job taken from what a tab holds at the moment, with the checks
// the tab makes before it collects, so a watch never saves what the tab
// itself would refuse to run. No Qt: the window reads its controls and
// passes their texts.
#pragma once

#include <string>
#include <string_view>

#include "core/model/search_options.h"
#include "core/rank/rank_query.h"
#include "core/shop/shop_collection.h"
#include "core/watch/watch.h"

namespace quillark {

// Each returns the message the tab would show (GBK) and leaves `watch`
// untouched, or an empty text with the kind and the job set in `watch`.
// Tab 1: the keyword, source, sort, pages (1 to 10) and the two lookups.
std::string SetSearchJob(const SearchRequest& request, const LookupChoices& lookups, Watch& watch);
// Tab 5: the address and the option boxes (thumbnails are never watched).
std::string SetShopJob(const std::string& address, const ShopOptions& options, Watch& watch);
// Tab 6's rank group as 单品查询 (Item) or 旺旺查询 (Seller) reads it.
std::string SetRankJob(RankMode mode, std::string_view itemBox, std::string_view sellerBox,
                         std::string_view keywordBox, Watch& watch);

}  // namespace quillark
