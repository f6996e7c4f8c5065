// Regular expressions in the ECMAScript dialect over GBK texts:
// case ignored, multiline, global; matches and groups numbered from 1.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quillark {

class RegexObject {
 public:
  RegexObject();
  ~RegexObject();
  RegexObject(const RegexObject&) = delete;
  RegexObject& operator=(const RegexObject&) = delete;

  // False when the pattern does not compile. A search that hits the engine's
  // match limit keeps the matches found so far and stops there.
  bool Search(std::string_view pattern, std::string_view subject);
  int MatchCount() const;
  std::string MatchText(int n) const;
  std::string SubMatchText(int n, int k) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quillark
