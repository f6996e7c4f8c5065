/*
 * Builds the item module and category service addresses, fetches their answers with the item-page
 * request profile, and cuts fields out of them. An item's path takes two requests: the id
 * LeafCategoryIdOf reads from FetchItemModule's answer goes to FetchCategoryPath. That answer is
 * decoded by DecodeCategoryInfo before CategoryPathOf takes the full category name from it.
 */
#include "core/catalog/item_category.h"

#include "core/text/encoding.h"
#include "core/text/text.h"
#include "core/web/hosts.h"

namespace quillark {

std::string ItemModuleAddress(std::string_view itemId) {
  std::string path = "/modulet/jsonp.do?id=";
  path.append(itemId);
  path.append("&name=itemSalesProperties");
  return UrlFor(HostRole::ItemModuleHost, "http", path);
}

std::string CategoryInfoAddress(std::string_view leafCategoryId) {
  std::string path = "/catinfo?cat_ids=";
  path.append(leafCategoryId);
  return UrlFor(HostRole::CategoryInfoHost, "https", path);
}

std::string FetchItemModule(std::string_view itemId, RequestResult* result) {
  return PlainGet(ItemModuleAddress(itemId), RequestProfile::ItemPage, result);
}

std::string LeafCategoryIdOf(std::string_view itemModuleAnswer) {
  return TextBetween(itemModuleAnswer, "\"leafCategoryId\":", ",");
}

std::string DecodeCategoryInfo(std::string_view answer) {
  std::string lines;
  lines.reserve(answer.size() + 16);
  for (std::size_t i = 0; i < answer.size(); ++i) {
    const char c = answer[i];
    if (c == '\r') {
      lines.append("\r\n");
      // A CR followed by an LF counts as one line end, so the LF is skipped: "a\r\nb" stays
      // "a\r\nb" rather than gaining a second CR LF, and a lone "a\nb" also becomes "a\r\nb".
      if (i + 1 < answer.size() && answer[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      lines.append("\r\n");
    } else {
      lines.push_back(c);
    }
  }
  return JsUnescape(lines);
}

std::string CategoryPathOf(std::string_view categoryInfoAnswer) {
  return TextBetween(DecodeCategoryInfo(categoryInfoAnswer), "\"full_cname\": \"", "\"");
}

std::string FetchCategoryPath(std::string_view leafCategoryId, RequestResult* result) {
  const std::string answer = PlainGet(CategoryInfoAddress(leafCategoryId), RequestProfile::ItemPage, result);
  // An empty answer skips decoding and yields an empty path.
  if (answer.empty()) return {};
  return CategoryPathOf(answer);
}

}  // namespace quillark
