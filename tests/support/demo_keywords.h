// Suggestion-word and keyword-category answers in the services' own shapes
// (UTF-8 JSONP, an HTML cell), for the demo server, the keyword tests and the
// suggestion benchmark. Every word is the asked word plus a fixed ending, so
// a run over several passes shows where each word came from.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/text/charset.h"
#include "core/text/encoding.h"
#include "tests/support/fake_marketplace.h"

namespace quillark::testing {

inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of `name` in the query of a request target, percent-decoded
// (bytes as sent); "" when absent.
inline std::string QueryValue(std::string_view target, std::string_view name) {
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=') {
      std::string out;
      const std::string_view v = pair.substr(name.size() + 1);
      for (std::size_t i = 0; i < v.size(); ++i) {
        const int hi = i + 2 < v.size() ? HexDigit(v[i + 1]) : -1;
        const int lo = i + 2 < v.size() ? HexDigit(v[i + 2]) : -1;
        if (v[i] == '%' && hi >= 0 && lo >= 0) {
          out.push_back(static_cast<char>(hi * 16 + lo));
          i += 2;
        } else {
          out.push_back(v[i]);
        }
      }
      return out;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

// The endings of suggested words, in the order an answer lists them.
inline std::string SuggestionEnding(int k) {
  static const char* const endings[] = {"女", "夏", "长款", "2016新款", "蕾丝", "碎花", "雪纺", "中长款", "显瘦", "韩版",
                                        "大码", "小个子"};
  return std::string(k < 12 ? "" : std::to_string(k / 12)) + endings[k % 12];
}

// A Taobao suggestion answer: jsonp({"result":[["word","count"],...]}).
// `bold` marks the asked word as the PC search box does (<b>...<\/b>).
inline std::string TaobaoSuggestAnswer(const std::string& word, int count, bool bold) {
  std::string body = "jsonp({\"result\":[";
  for (int k = 0; k < count; ++k) {
    if (k > 0) body += ",";
    const std::string shown = bold ? "<b>" + word + "<\\/b>" + SuggestionEnding(k) : word + SuggestionEnding(k);
    body += "[\"" + shown + "\",\"" + std::to_string(9000 - 37 * k) + "\"]";
  }
  return body + "]})";
}

// A JD suggestion answer: jQuery([{"amount":n,"keyword":"word"},...]).
inline std::string JdSuggestAnswer(const std::string& word, int count) {
  std::string body = "jQuery([";
  for (int k = 0; k < count; ++k) {
    if (k > 0) body += ",";
    body += "{\"amount\":" + std::to_string(500 - 11 * k) + ",\"keyword\":\"" + word + SuggestionEnding(k) + "\"}";
  }
  return body + "])";
}

// A JD related-words answer: jsonp('w1*w2*...*wn'); the service's last
// word has no "*" after it.
inline std::string JdRelatedAnswer(const std::string& word, int count) {
  std::string body = "jsonp('";
  for (int k = 0; k < count; ++k) body += (k > 0 ? "*" : "") + word + SuggestionEnding(k);
  return body + "')";
}

// The keyword-category service's reply with `category` in its marked cell.
inline std::string KeywordCategoryReply(const std::string& category) {
  return "<table><tr><td>类目</td><td style=\"font-size:medium ; color:Blue;\" >" + category +
         "</td></tr></table>";
}

// Routes for the six suggestion sources and the keyword-category service.
// `wordsPerAnswer` words per answer (the JD related answer gives one fewer,
// its last word having no "*" after it); an empty word gets an empty list.
inline void ServeKeywordRoutes(FakeMarketplace& market, int latencyMs, int wordsPerAnswer) {
  market.Handle(HostRole::TaobaoSuggestHost, "/sug", [=](const RecordedRequest& r) {
    const std::string word = QueryValue(r.target, "q");
    const bool pcSearch = r.target.find("area=c2c") != std::string::npos;
    Response answer = Ok(word.empty() ? "jsonp({\"result\":[]})" : TaobaoSuggestAnswer(word, wordsPerAnswer, pcSearch),
                         "application/javascript; charset=utf-8");
    answer.delayMs = latencyMs;
    return answer;
  });
  market.Handle(HostRole::JdSuggestHost, "/", [=](const RecordedRequest& r) {
    const std::string word = QueryValue(r.target, "key");
    Response answer = Ok(word.empty() ? "jQuery([])" : JdSuggestAnswer(word, wordsPerAnswer), "text/javascript");
    answer.delayMs = latencyMs;
    return answer;
  });
  market.Handle(HostRole::JdRelatedHost, "/relationalSearch", [=](const RecordedRequest& r) {
    const std::string word = QueryValue(r.target, "keyword");
    Response answer = Ok(word.empty() ? "jsonp('')" : JdRelatedAnswer(word, wordsPerAnswer), "text/javascript");
    answer.delayMs = latencyMs;
    return answer;
  });
  market.Handle(HostRole::KeywordCategoryHost, "/OtherSearch/AJAX_kfirstcategory.aspx", [=](const RecordedRequest& r) {
    // The keyword arrives script-escaped (%uXXXX).
    const std::string keyword = GbkToUtf8(JsUnescape(QueryValue(r.target, "nick")));
    std::string reply = "<table><tr><td>没有找到类目</td></tr></table>";
    if (keyword.find("连衣裙") != std::string::npos) reply = KeywordCategoryReply("女装/女士精品>>连衣裙");
    else if (keyword.find("T恤") != std::string::npos) reply = KeywordCategoryReply("女装/女士精品>>T恤");
    else if (!keyword.empty()) reply = KeywordCategoryReply("女装/女士精品>>其他女装");
    Response answer = Ok(reply, "text/html; charset=utf-8");
    answer.delayMs = latencyMs;
    return answer;
  });
}

inline void ServeKeywordsDemo(FakeMarketplace& market, int latencyMs) { ServeKeywordRoutes(market, latencyMs, 10); }

}  // namespace quillark::testing
