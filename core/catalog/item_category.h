// An item's leaf category and category path, shared by the shop collection's
// details and the single-item category query: both ask the item module for the
// leaf category id and the category service for its path.
#pragma once

#include <string>
#include <string_view>

#include "core/web/http.h"

namespace quillark {

// "http://" + item module host + "/modulet/jsonp.do?id=" + id + "&name=itemSalesProperties".
std::string ItemModuleAddress(std::string_view itemId);
// "https://" + category host + "/catinfo?cat_ids=" + leaf id (sent even when empty).
std::string CategoryInfoAddress(std::string_view leafCategoryId);

// The item module's answer for one item, bytes as text (empty on failure).
std::string FetchItemModule(std::string_view itemId, RequestResult* result = nullptr);

// The text between "\"leafCategoryId\":" and "," of an item module answer.
std::string LeafCategoryIdOf(std::string_view itemModuleAnswer);

// The category service's answer decoded as one text. Real answers end in a
// line feed, which on its own would send the decoder to its fallback and keep
// "\/" and "\u" escapes, so every line end is made CR LF first (the decoder
// keeps CR LF as it stands).
std::string DecodeCategoryInfo(std::string_view answer);

// The text between "\"full_cname\": \"" and "\"" of the decoded answer.
std::string CategoryPathOf(std::string_view categoryInfoAnswer);

// Asks the category service for a leaf category's path; empty when the
// request fails or the answer has no path.
std::string FetchCategoryPath(std::string_view leafCategoryId, RequestResult* result = nullptr);

}  // namespace quillark
