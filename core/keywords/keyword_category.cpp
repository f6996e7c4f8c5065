/*
 * Builds the keyword-category service's address for a keyword, sends one HTTP request to it, and
 * cuts the category cell out of the reply after converting the reply from UTF-8 to GBK.
 * QueryKeywordCategory chains these steps: address, request, then parse.
 */
#include "core/keywords/keyword_category.h"

#include "core/text/charset.h"
#include "core/text/encoding.h"
#include "core/text/text.h"
#include "core/web/hosts.h"

namespace quillark {

std::string KeywordCategoryAddress(std::string_view keyword) {
  return UrlFor(HostRole::KeywordCategoryHost, "http",
                "/OtherSearch/AJAX_kfirstcategory.aspx?nick=" + JsEscape(keyword));
}

std::string KeywordCategoryOf(std::string_view reply) {
  // One blank before and after the ";" and one before the closing ">".
  return TextBetween(Utf8ToGbk(reply), G("<td style=#引号font-size:medium ; color:Blue;#引号 >"), "</td>");
}

std::string QueryKeywordCategory(std::string_view keyword, RequestResult* result) {
  std::string headers;
  const std::string reply =
      HttpInetRequest(KeywordCategoryAddress(keyword), &headers, RequestProfile::Default, result);
  return KeywordCategoryOf(reply);
}

}  // namespace quillark
