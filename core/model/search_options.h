// The options of tab 1 as the window holds them right now. Workers read them
// at the moment they need them (a radio change during a collection affects
// lookups that start afterwards), so the window writes every change here.
#pragma once

#include <mutex>
#include <string>

namespace quillark {

enum class SearchSource { None, PcAll, PcTmallCard, AppTaobao, AppTmall };
enum class SearchSort { None, Popularity, Sales, Default };

struct SearchRequest {
  std::string keyword;  // GBK, as typed
  int pageCount = 3;    // 1..10
  SearchSource source = SearchSource::PcAll;
  SearchSort sort = SearchSort::Popularity;
};

// The two radio pairs of tab 1 that the listing-end lookup reads per row.
struct LookupChoices {
  bool collectListingEnd = false;    // 下架时间: 采集 (default 不采集)
  bool collectShopAddress = false;   // 店铺地址: 采集 (default 不采集)
};

class SearchOptions {
 public:
  SearchRequest Request() const {
    std::lock_guard lock(mutex_);
    return request_;
  }
  void SetRequest(SearchRequest request) {
    std::lock_guard lock(mutex_);
    request_ = std::move(request);
  }
  LookupChoices Lookup() const {
    std::lock_guard lock(mutex_);
    return lookup_;
  }
  void SetLookup(LookupChoices choices) {
    std::lock_guard lock(mutex_);
    lookup_ = choices;
  }

 private:
  mutable std::mutex mutex_;
  SearchRequest request_;
  LookupChoices lookup_;
};

}  // namespace quillark
