#pragma once
// The four request routines called the same way with one address, for
// tests whose rule holds for all of them.
#include <functional>
#include <string>
#include <vector>

#include "core/web/http.h"

namespace quillark::testing {

struct RoutineCall {
  const char* name;
  std::function<std::string()> call;
};

inline std::vector<RoutineCall> EveryRoutine(const std::string& url) {
  return {
      {"com", [url] { return HttpComRequest(url); }},
      {"api", [url] { return HttpApiRequest(url); }},
      {"inet", [url] { return HttpInetRequest(url); }},
      {"plain", [url] { return PlainGet(url); }},
  };
}

}  // namespace quillark::testing
