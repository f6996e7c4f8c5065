// The two mobile-app searches: addresses, the cutting of answers with the
// pattern table's expressions, and the sold-count text of the Tmall answer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/search/pc_search.h"

namespace quillark {

// The keyword (GBK) goes out as percent escapes of its UTF-8 bytes.
std::string BuildTaobaoAppSearchUrl(std::string_view keyword, int page);
std::string BuildTmallAppSearchUrl(std::string_view keyword, int page);

constexpr int kTaobaoAppSlots = 20;
constexpr int kTmallAppSlots = 10;

// Items of a Taobao app answer in match order, promoted ones (group 6 other
// than "false") left out. `pattern` is the 淘宝APP综合匹配 entry.
// At most `maxItems` items are kept.
std::vector<SearchItem> ParseTaobaoAppPage(std::string_view text, const std::string& pattern,
                                           std::size_t maxItems = static_cast<std::size_t>(-1));
// Items of a Tmall app answer, every match kept; sold counts normalised.
// `pattern` is the 天猫APP综合匹配 entry.
std::vector<SearchItem> ParseTmallAppPage(std::string_view text, const std::string& pattern);

// "1.5万笔" → "15000", "235笔" → "235", "" → "". A count in 万 is multiplied
// out exactly, whatever its number of decimals ("1.25万" → "12500").
std::string NormalizeSoldText(std::string_view text);

}  // namespace quillark
