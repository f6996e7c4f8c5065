// The best category for a search keyword, as an outside keyword-category
// service names it.
#pragma once

#include <string>
#include <string_view>

#include "core/web/http.h"

namespace quillark {

// "http://" + keyword-category host + "/OtherSearch/AJAX_kfirstcategory.aspx?nick="
// + JsEscape(keyword); an empty keyword leaves nothing after "nick=".
std::string KeywordCategoryAddress(std::string_view keyword);

// The marked category of a reply (UTF-8 bytes as received), GBK; empty when
// the reply has no marked cell.
std::string KeywordCategoryOf(std::string_view reply);

// Asks the service; empty when the request fails or the reply marks nothing.
std::string QueryKeywordCategory(std::string_view keyword, RequestResult* result = nullptr);

}  // namespace quillark
