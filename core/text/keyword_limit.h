// How long a keyword may be, for every box and command that takes one.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillark {

// The longest keyword a search, a rank query or a seed list takes, in
// characters. The marketplace's box takes far fewer; without a bound one
// pasted file of a single line would be held, sent and saved whole.
constexpr std::size_t kMaxKeywordChars = 200;

// Characters in a GBK text: a double-byte character counts once.
std::size_t GbkCharCount(std::string_view text);

}  // namespace quillark
