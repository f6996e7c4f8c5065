// Option values the commands share: the tab 1 choices of list source and
// sort order, and whole numbers in a range.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

#include "core/model/search_options.h"

namespace quillark::cli {

// Each returns an empty string and sets `request` when `name` is known,
// otherwise the message that lists the accepted names.
std::string ReadSearchSource(const std::string& name, SearchRequest& request);
std::string ReadSearchSort(const std::string& name, SearchRequest& request);

// The app searches know only their default order, as on the window.
void ClampSortToSource(SearchRequest& request);

// True, with `value` set, when `text` is a whole number from `low` to `high`
// written in decimal digits alone (no sign or blank), with no more digits
// than `high` has.
bool ReadWholeNumber(const std::string& text, int low, int high, int& value);

// A collection id of the history: digits only, not 0.
bool ReadCollectionId(const std::string& text, std::int64_t& id);

// One keyword search as `search` and `watch add search` take it: KEYWORD,
// --source, --sort, --pages, --listing-end and --shop-address.
struct SearchGiven {
  std::string keyword, source, sort, pages;
  bool listingEnd = false, shopAddress = false;
  CLI::Option* keywordOption = nullptr;
  CLI::Option* sourceOption = nullptr;
  CLI::Option* sortOption = nullptr;
  CLI::Option* pagesOption = nullptr;
};
void AddSearchOptions(CLI::App& command, SearchGiven& given);
// Defaults as the window starts: PC--全网, 人气, 3 pages, no lookups. Empty
// when usable, otherwise the reason.
std::string ReadSearchGiven(const SearchGiven& given, SearchRequest& request, LookupChoices& lookups);

}  // namespace quillark::cli
