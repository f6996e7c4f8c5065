// The scraping patterns (and one address) that the maker can change without a
// release: read once per run from the pattern file on the maker's site, with
// built-in defaults when that file cannot be read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillark {

struct PatternTable {
  std::string tmallShopItems;       // 天猫店铺数据采集
  std::string lossReport;           // 魔方流失顾客分析
  std::string taobaoCategory;       // 淘宝类目匹配
  std::string tmallCategory;        // 天猫类目匹配
  std::string tmallDefault;         // 天猫默认匹配
  std::string tmallShopNameSearch;  // 天猫搜索店铺名
  std::string taobaoApp;            // 淘宝APP综合匹配
  std::string tmallApp;             // 天猫APP综合匹配
  std::string campaignUrl;          // 大促提报网址

  // The entry whose key (GBK) is `key`; nullptr for an unknown key.
  const std::string* Find(std::string_view key) const;
};

// The nine keys (GBK) in table order; they double as the file's markers.
const std::vector<std::string>& PatternTableKeys();

PatternTable DefaultPatternTable();

// Bytes of the pattern file (GBK). Empty bytes give the defaults; otherwise
// every entry is the text between the first two occurrences of its key, so a
// key missing from the file leaves its entry empty.
PatternTable ParsePatternFile(std::string_view bytes);

// Fetches http://MakerSiteHost/zhengzhe.txt once with a plain GET.
PatternTable LoadPatternTable();

}  // namespace quillark
