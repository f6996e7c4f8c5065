// Internal to core/web: the request header texts of the routines that take
// one, and turning them into curl's header list.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <string_view>

namespace quillark::web {

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// A line as given ("Expect:" switches a curl default off).
void AppendRaw(Slist& list, const std::string& line);
// One request header. An empty value goes out as "Name:".
void AppendHeader(Slist& list, std::string_view name, std::string_view value);

// A header line split as the request object does: name before the first
// ":", value after it, both trimmed; a line without ":" gives two empty texts.
struct HeaderLine {
  std::string name, value;
};
HeaderLine SplitHeaderLine(std::string_view line);

// A line break inside a name or value would smuggle in another header.
bool HasBareLineBreak(std::string_view s);
bool SameNameIgnoreCase(std::string_view a, std::string_view b);

// Completes a request's header text with the defaults both request routines
// add, each unless the text already names it (case-sensitive). An empty
// `userAgent` adds none.
void AddDefaultHeaders(std::string& text, const std::string& url, std::string_view userAgent);

}  // namespace quillark::web
