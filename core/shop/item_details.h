// The optional details of one shop item (sold count and stock, category and
// listing end, attributes, rating): the requests, the reading of their
// answers and the listing-end date text. Texts are GBK; answers are taken as
// they come, without charset conversion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillark {

struct ShopDateTime {
  long long year = 1970;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// v seconds (milliseconds when v > 9999999999) after 1970-01-01 08:00:00,
// reckoned at UTC+8 whatever the machine's time zone.
ShopDateTime EpochToDateTime(std::int64_t v);
// 2016年1月9日21时21分18秒; the time drops its trailing zero parts
// (2016年1月9日8时, 2016年1月9日). Empty outside the years 1 to 9999.
std::string ListingEndText(const ShopDateTime& t);
// The listing-end cell for the itemEnds text of an item module answer:
// empty when it holds no number.
std::string ListingEndCell(std::string_view itemEndsText);

// The (name, value) pairs of an item package answer, as the pattern
// (?!.*\[){"k":"([\S\s]*?)","v":"([\S\s]*?)"} finds them, in linear time.
using AttributePair = std::pair<std::string, std::string>;
std::vector<AttributePair> AttributePairs(std::string_view answer);
// name：value；name：value； (full-width colon and semicolon).
std::string AttributeText(const std::vector<AttributePair>& pairs);

// An item id goes into a request only when it is all digits.
bool IsItemIdForRequest(std::string_view itemId);

struct StockAnswer {
  std::string sold;
  std::string stock;
};
StockAnswer ReadStockAnswer(std::string_view answer);
std::string ReadRating(std::string_view answer);

// The requests; each returns the answer bytes, empty on failure.
std::string FetchStockAnswer(const std::string& itemId);
std::string FetchItemPackage(const std::string& itemId);
std::string FetchRatingAnswer(const std::string& itemId);

}  // namespace quillark
