#include "cli/cli_options.h"

#include <map>

namespace quillark::cli {

std::string ReadSearchSource(const std::string& name, SearchRequest& request) {
  static const std::map<std::string, SearchSource> kSources = {{"pc-all", SearchSource::PcAll},
                                                               {"pc-tmall-card", SearchSource::PcTmallCard},
                                                               {"app-taobao", SearchSource::AppTaobao},
                                                               {"app-tmall", SearchSource::AppTmall}};
  auto it = kSources.find(name);
  if (it == kSources.end()) return "--source must be pc-all, pc-tmall-card, app-taobao or app-tmall";
  request.source = it->second;
  return {};
}

std::string ReadSearchSort(const std::string& name, SearchRequest& request) {
  static const std::map<std::string, SearchSort> kSorts = {
      {"popularity", SearchSort::Popularity}, {"sales", SearchSort::Sales}, {"default", SearchSort::Default}};
  auto it = kSorts.find(name);
  if (it == kSorts.end()) return "--sort must be popularity, sales or default";
  request.sort = it->second;
  return {};
}

void ClampSortToSource(SearchRequest& request) {
  if (request.source == SearchSource::AppTaobao || request.source == SearchSource::AppTmall)
    request.sort = SearchSort::Default;
}

bool ReadPageCount(const std::string& text, int maxPages, int& pages) {
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const int n = std::stoi(text);
  if (n < 1 || n > maxPages) return false;
  pages = n;
  return true;
}

}  // namespace quillark::cli
