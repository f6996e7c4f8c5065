/*
 * Turns a request's header text into curl's header list and fills in default headers. AppendHeader
 * formats one header and hands it to AppendRaw, which grows the owned list. SplitHeaderLine,
 * HasBareLineBreak and SameNameIgnoreCase check the caller's lines before they are added.
 */
#include "core/web/request_headers.h"

#include "core/text/text.h"

namespace quillark::web {
namespace {

bool Contains(std::string_view text, std::string_view marker) { return text.find(marker) != std::string_view::npos; }

}  // namespace

void AppendRaw(Slist& list, const std::string& line) {
  // curl_slist_append returns the list's head, or null on failure, in which case the list is left
  // untouched.
  curl_slist* head = curl_slist_append(list.get(), line.c_str());
  if (head != nullptr) {
    (void)list.release();  // the same list, now one longer
    list.reset(head);
  }
}

// curl reads a bare "Name:" as "suppress this header", so an empty value
// goes out through its "Name;" form.
void AppendHeader(Slist& list, std::string_view name, std::string_view value) {
  std::string line(name);
  if (value.empty()) {
    line += ";";
  } else {
    line += ": ";
    line += value;
  }
  AppendRaw(list, line);
}

HeaderLine SplitHeaderLine(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  // Only the first colon splits, so "Host: a:80" gives "Host" and "a:80".
  return {TrimSpaces(line.substr(0, colon)), TrimSpaces(line.substr(colon + 1))};
}

bool HasBareLineBreak(std::string_view s) {
  return s.find('\r') != std::string_view::npos || s.find('\n') != std::string_view::npos;
}

bool SameNameIgnoreCase(std::string_view a, std::string_view b) {
  // A match at offset 0 between texts of equal length means the whole names are equal.
  return a.size() == b.size() && FindIgnoringAsciiCase(a, b) == 0;
}

void AddDefaultHeaders(std::string& text, const std::string& url, std::string_view userAgent) {
  // An empty text starts with Accept, so the "\r\n" before every later addition never leads the
  // text.
  if (text.empty())
    text = "Accept: */*";
  else if (!Contains(text, "Accept:"))
    text += "\r\nAccept: */*";
  if (!Contains(text, "Referer:")) text += "\r\nReferer: " + url;
  if (!Contains(text, "Accept-Language:")) text += "\r\nAccept-Language: zh-cn";
  if (!userAgent.empty() && !Contains(text, "User-Agent:")) text += "\r\nUser-Agent: " + std::string(userAgent);
  if (!Contains(text, "Content-Type:")) text += "\r\nContent-Type: application/x-www-form-urlencoded";
}

}  // namespace quillark::web
