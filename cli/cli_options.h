// Option values the commands share: the tab 1 choices of list source and
// sort order, and whole numbers in a range.
#pragma once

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

}  // namespace quillark::cli
