#include "core/item/item_queries.h"

#include <optional>

#include "core/analysis/dates.h"
#include "core/catalog/item_category.h"
#include "core/item/item_link.h"
#include "core/lookup/listing_end_lookup.h"
#include "core/text/charset.h"

namespace quillark {

std::string QueryItemCategory(const std::string& link) {
  const std::string id = ItemIdOfLink(link);
  return FetchCategoryPath(LeafCategoryIdOf(FetchItemModule(id)));
}

ListingEndAnswer QueryItemListingEnd(const std::string& link, int pauseMs) {
  using Outcome = ListingEndAnswer::Outcome;
  const std::string id = ItemIdOfLink(link);
  if (id.empty()) return {Outcome::NoId, G("请检查网址是否正确！")};
  ListingEndEnv env;
  env.pauseMs = pauseMs;
  const std::string time = ListingEndLookup(0, ItemIdNumber(id), env);
  // When no source knows the time the lookup gives the zero time, which
  // would read as a Thursday in 1970.
  const std::optional<LocalDateTime> when = IsNoTimeText(time) ? std::nullopt : ParseDateTime(time);
  if (!when) return {Outcome::NotFound, G("没有找到下架时间，请检查地址是否正确。")};
  return {Outcome::Found, G("下架时间：") + WeekdayName(*when) + " " + time};
}

}  // namespace quillark
