#include "app/watch_jobs.h"

#include <algorithm>

#include "core/search/search_collection.h"
#include "core/shop/shop_listing.h"
#include "core/text/charset.h"

namespace quillark {

std::string SetSearchJob(const SearchRequest& request, const LookupChoices& lookups, Watch& watch) {
  if (std::string problem = SearchRequestProblem(request); !problem.empty()) return problem;
  watch.kind = CollectionKind::Search;
  watch.search = request;
  watch.search.pageCount = std::clamp(request.pageCount, 1, 10);
  watch.lookups = lookups;
  return {};
}

std::string SetShopJob(const std::string& address, const ShopOptions& options, Watch& watch) {
  std::string message;
  if (CheckShopAddress(address, message) != ShopStart::Started) return message;
  // The tab would start a run that ends at once with no rows; a watch of it
  // would fail on every run, so it is refused here.
  if (!IsValidShopLabel(ShopLabelOf(address))) return G("店铺地址无效：店铺名只能由字母、数字和“-”组成");
  watch.kind = CollectionKind::Shop;
  watch.shop = ShopWatchJob{address, options.category.load(), options.stock.load(), options.attributes.load(),
                            options.rating.load()};
  return {};
}

std::string SetRankJob(RankMode mode, std::string_view itemBox, std::string_view sellerBox,
                         std::string_view keywordBox, Watch& watch) {
  RankRequest request;
  if (std::string problem = PrepareRankRequest(mode, itemBox, sellerBox, keywordBox, kRankMaxPages, request);
      !problem.empty())
    return problem;
  watch.kind = CollectionKind::Rank;
  watch.rank = std::move(request);
  return {};
}

}  // namespace quillark
