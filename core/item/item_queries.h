// The two one-line queries about one item: its category path and the
// weekday and time at which its listing ends.
#pragma once

#include <string>

namespace quillark {

// The item's category path (item module -> leaf category -> category
// service); empty when a request fails or an answer lacks its marker.
std::string QueryItemCategory(const std::string& link);

struct ListingEndAnswer {
  enum class Outcome { Found, NoId, NotFound } outcome = Outcome::NotFound;
  // Found: "下架时间：" + weekday + " " + time. NoId: "请检查网址是否正确！".
  // NotFound: "没有找到下架时间，请检查地址是否正确。" (GBK).
  std::string text;
};

// The listing-end lookup for the link's item, on the calling thread.
// `pauseMs` is the lookup's pause after its first source.
ListingEndAnswer QueryItemListingEnd(const std::string& link, int pauseMs = 500);

}  // namespace quillark
