/*
 * Turns command-line text into SearchRequest fields: source and sort names through fixed lookup
 * tables, and bounded numbers and collection ids through digit checks made before conversion.
 * AddSearchOptions binds the keyword-search options to a SearchGiven. ReadSearchGiven is called
 * after parsing and checks keyword, source, sort and pages in that order, returning the first
 * reason. It then copies the lookup flags and clamps the sort to the source.
 */
#include "cli/cli_options.h"

#include <map>
#include <string>

#include "core/text/charset.h"
#include "core/text/keyword_limit.h"

namespace quillark::cli {

// The table is built once and matched exactly, so "PC-ALL" is unknown; on an unknown name
// `request` is left as it was.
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

// The length check caps the digits at those of `high`: with high 10, "05" gives 5, but "010" is
// refused although its value is in range.
bool ReadWholeNumber(const std::string& text, int low, int high, int& value) {
  if (text.empty() || text.size() > std::to_string(high).size() ||
      text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int number = std::stoi(text);
  if (number < low || number > high) return false;
  value = number;
  return true;
}

// At most 18 digits keeps stoll inside the int64 range; "0" or "000" passes the digit check, sets
// `id` to 0 and then returns false.
bool ReadCollectionId(const std::string& text, std::int64_t& id) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  id = std::stoll(text);
  return id > 0;
}

// Callers run this after both source and sort are read, so "--sort sales --source app-tmall" ends
// with the default order and no error.
void ClampSortToSource(SearchRequest& request) {
  if (request.source == SearchSource::AppTaobao || request.source == SearchSource::AppTmall)
    request.sort = SearchSort::Default;
}

void AddSearchOptions(CLI::App& command, SearchGiven& given) {
  given.keywordOption = command.add_option("KEYWORD", given.keyword, "the search keyword (quote a keyword with blanks)");
  given.sourceOption = command.add_option("--source", given.source, "list source (default pc-all)")
                           ->type_name("pc-all|pc-tmall-card|app-taobao|app-tmall");
  given.sortOption =
      command.add_option("--sort", given.sort, "order (default popularity; the app sources know only default)")
          ->type_name("popularity|sales|default");
  given.pagesOption =
      command.add_option("--pages", given.pages, "how many pages to collect (default 3)")->type_name("1..10");
  command.add_flag("--listing-end", given.listingEnd, "look up each item's listing-end time");
  command.add_flag("--shop-address", given.shopAddress, "look up each item's shop address");
}

std::string ReadSearchGiven(const SearchGiven& given, SearchRequest& request, LookupChoices& lookups) {
  if (given.keywordOption->count() == 0) return "KEYWORD is missing";
  // A keyword given as "" counts as given but is refused here, apart from a missing one.
  if (given.keyword.empty()) return "KEYWORD must not be empty";
  request.keyword = Utf8ToGbk(given.keyword);
  // The limit is checked after conversion, on GBK characters rather than bytes, so two-byte
  // Chinese characters count once each.
  if (GbkCharCount(request.keyword) > kMaxKeywordChars)
    return "KEYWORD is longer than " + std::to_string(kMaxKeywordChars) + " characters";
  if (given.sourceOption->count() > 0) {
    if (std::string e = ReadSearchSource(given.source, request); !e.empty()) return e;
  }
  if (given.sortOption->count() > 0) {
    if (std::string e = ReadSearchSort(given.sort, request); !e.empty()) return e;
  }
  // ReadWholeNumber writes only on success, so without --pages pageCount keeps the request's
  // default.
  if (given.pagesOption->count() > 0 && !ReadWholeNumber(given.pages, 1, 10, request.pageCount))
    return "--pages must be a whole number from 1 to 10";
  lookups.collectListingEnd = given.listingEnd;
  lookups.collectShopAddress = given.shopAddress;
  // The lookup flags are copied first and the clamp comes last, after any --source or --sort has
  // been applied.
  ClampSortToSource(request);
  return {};
}

}  // namespace quillark::cli
