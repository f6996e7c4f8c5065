// Option values the search and analysis commands share: the tab 1 choices
// of list source and sort order.
#pragma once

#include <string>

#include "core/model/search_options.h"

namespace quillark::cli {

// Each returns an empty string and sets `request` when `name` is known,
// otherwise the message that lists the accepted names.
std::string ReadSearchSource(const std::string& name, SearchRequest& request);
std::string ReadSearchSort(const std::string& name, SearchRequest& request);

// A page count of 1 to `maxPages` (digits only) into `pages`; false for
// anything else.
bool ReadPageCount(const std::string& text, int maxPages, int& pages);

// The app searches know only their default order, as on the window.
void ClampSortToSource(SearchRequest& request);

}  // namespace quillark::cli
