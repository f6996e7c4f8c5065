#include "core/keywords/suggestions.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "core/text/charset.h"
#include "core/threads/threads.h"
#include "tests/support/demo_keywords.h"
#include "tests/support/fake_marketplace.h"

namespace quillark {
namespace {

using testing::FakeMarketplace;
using testing::Ok;
using testing::RecordedRequest;
using S = SuggestionSource;
using H = HostRole;

std::vector<std::string> Gbk(std::initializer_list<const char*> utf8) {
  std::vector<std::string> out;
  for (const char* s : utf8) out.push_back(G(s));
  return out;
}

constexpr const char* kDesktop =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/39.0.2171.99 Safari/537.36 "
    "LBBROWSER";
constexpr const char* kPhone =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 5_0 like Mac OS X) AppleWebKit/534.46 (KHTML, like Gecko) Version/5.1 "
    "Mobile/9A334 Safari/7534.48.3";

// Each source asked once for a word with a blank, "-", "." and "_": what is
// sent (host, target, agent) and what its answer gives.
TEST(QuerySuggestionSource, SendsEachSourcesRequestAndParsesItsAnswer) {
  const std::string word = G("连衣裙 a-b.c_d");
  const std::string encoded = "%E8%BF%9E%E8%A1%A3%E8%A3%99%20a-b.c%5Fd";
  const std::string bold = R"(jsonp({"result":[["<b>连衣裙<\/b>女","9"],["<B>裙<\/b>>夏","3"]]}))";
  struct Case {
    S source;
    H host;
    std::string path;
    std::string target;
    const char* agent;
    std::string body;
    std::vector<std::string> words;
  } cases[] = {
      // Tags go, and then every remaining "<" and ">".
      {S::TaobaoSearch, H::TaobaoSuggestHost, "/sug",
       "/sug?code=utf-8&q=" + encoded + "&k=1&area=c2c&bucketid=6&callback=jsonp", kDesktop, bold,
       Gbk({"连衣裙女", "裙夏"})},
      // The other Taobao sources keep the markup.
      {S::TmallSearch, H::TaobaoSuggestHost, "/sug",
       "/sug?code=utf-8&q=" + encoded +
           "&area=b2c&code=utf-8&k=1&bucketid=3&isg2=Mz7Ks2PqYv9LtXw4NbHd6RcJf3GuEa8T&callback=jsonp",
       kDesktop, bold, Gbk({"<b>连衣裙<\\/b>女", "<B>裙<\\/b>>夏"})},
      {S::TaobaoApp, H::TaobaoSuggestHost, "/sug", "/sug?q=" + encoded + "&code=utf-8&nick=&sid=null&callback=",
       kDesktop, R"({"result":[["连衣裙女","1"],["","2"],["a\"b","3"]]})", Gbk({"连衣裙女", "", "a\\"})},
      // Without "]]" there is nothing to match in.
      {S::TmallApp, H::TaobaoSuggestHost, "/sug",
       "/sug?code=utf-8&q=" + encoded + "&area=b2c&code=utf-8&k=1&isg2=Wd5Hn8TcQz2VrLm6JyBk9SfXp4GaUe7N&callback=jsonp",
       kPhone, R"(jsonp({"result":[["连衣裙女","1"]}))", {}},
      // Only the keyword; the amount is dropped.
      {S::JdSearch, H::JdSuggestHost, "/", "/?&key=" + encoded + "&callback=jQuery", kPhone,
       R"(jQuery([{"amount":12,"keyword":"连衣裙女"},{"amount":3,"keyword":"裙"}]))", Gbk({"连衣裙女", "裙"})},
      // The first word loses "jsonp('", the text after the last "*" is never taken.
      {S::JdRelated, H::JdRelatedHost, "/relationalSearch", "/relationalSearch?keyword=" + encoded + "&callback=jsonp",
       kPhone, "jsonp('连衣裙女*it's*裙')", Gbk({"连衣裙女", "s"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GbkToUtf8(SuggestionSourceCaption(c.source)));
    FakeMarketplace market;
    market.Serve(c.host, c.path, Ok(c.body, "application/javascript"));
    EXPECT_EQ(QuerySuggestionSource(c.source, word), c.words);
    const auto requests = market.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].host, market.Host(c.host));
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, c.target);
    EXPECT_EQ(requests[0].HeaderValues("User-Agent"), std::vector<std::string>{c.agent});
  }
}

TEST(QuerySuggestionSource, AFailedOrEmptyAnswerGivesNoWordsAndIsNotAskedAgain) {
  struct Case {
    const char* name;
    testing::Response answer;
  } cases[] = {
      {"server error", testing::Status(500, "Internal Server Error")},
      {"empty body", Ok("")},
      {"no opening bracket", Ok(R"({"result":"a"]]})")},
  };
  for (const Case& c : cases) {
    FakeMarketplace market;
    market.Serve(H::TaobaoSuggestHost, "/sug", c.answer);
    SuggestionSourceSet sources{};
    Tick(sources, S::TmallSearch);
    std::vector<std::string> words;
    EXPECT_TRUE(CollectSuggestions(G("a\r\nb"), sources, 1, {[&](const std::string& w) { words.push_back(w); }, {}}));
    EXPECT_TRUE(words.empty()) << c.name;
    EXPECT_EQ(market.Requests().size(), 2u) << c.name;
  }
}

TEST(SplitSeedText, EveryLineBreakEndsOneWordEmptyOrNot) {
  struct Case {
    std::string text;
    std::vector<std::string> seeds;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"\r\n", {""}},
      {"\r\na", {"", "a"}},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"a\r\n\r\n", {"a", ""}},
      {"a\r\n\r\n\r\n", {"a", "", ""}},
      {"a\nb\rc", {"a\nb\rc"}},  // only CR LF breaks a line
      {" a \r\nb", {" a ", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitSeedText(c.text), c.seeds) << ::testing::PrintToString(c.text);
}

// Two passes: the empty seed is asked like any other, sources run in table
// order whatever the seeds, and the JD words seed the next pass too.
TEST(CollectSuggestions, RunsPassesSourceBySourceWithEveryFoundWordAsTheNextSeeds) {
  FakeMarketplace market;
  testing::ServeKeywordRoutes(market, 0, 1);
  SuggestionSourceSet sources{};
  Tick(sources, S::JdRelated);
  Tick(sources, S::TaobaoSearch);
  Tick(sources, S::JdSearch);
  std::vector<std::string> words;
  std::vector<std::string> reports;
  SuggestionCallbacks callbacks{[&](const std::string& w) { words.push_back(GbkToUtf8(w)); },
                                [&](const SuggestionRequestReport& r) {
                                  reports.push_back(std::to_string(r.pass) + "/" + std::to_string(r.passCount) + " " +
                                                    std::to_string(r.seedIndex + 1) + "/" +
                                                    std::to_string(r.seedCount) + " " + std::to_string(r.words));
                                }};
  ASSERT_TRUE(CollectSuggestions(G("a\r\n\r\nb\r\n"), sources, 2, callbacks));

  std::vector<std::string> asked;
  for (const RecordedRequest& r : market.Requests()) asked.push_back(r.host.substr(0, r.host.find('.')) + " " + r.target);
  // An empty word gets no suggestions from the fake services.
  const std::vector<std::string> expected = {
      "taobaosuggesthost /sug?code=utf-8&q=a&k=1&area=c2c&bucketid=6&callback=jsonp",
      "taobaosuggesthost /sug?code=utf-8&q=&k=1&area=c2c&bucketid=6&callback=jsonp",
      "taobaosuggesthost /sug?code=utf-8&q=b&k=1&area=c2c&bucketid=6&callback=jsonp",
      "jdsuggesthost /?&key=a&callback=jQuery",
      "jdsuggesthost /?&key=&callback=jQuery",
      "jdsuggesthost /?&key=b&callback=jQuery",
      "jdrelatedhost /relationalSearch?keyword=a&callback=jsonp",
      "jdrelatedhost /relationalSearch?keyword=&callback=jsonp",
      "jdrelatedhost /relationalSearch?keyword=b&callback=jsonp",
      // Pass 2: the four words of pass 1 in the order found, for each source.
      "taobaosuggesthost /sug?code=utf-8&q=a%E5%A5%B3&k=1&area=c2c&bucketid=6&callback=jsonp",
      "taobaosuggesthost /sug?code=utf-8&q=b%E5%A5%B3&k=1&area=c2c&bucketid=6&callback=jsonp",
      "taobaosuggesthost /sug?code=utf-8&q=a%E5%A5%B3&k=1&area=c2c&bucketid=6&callback=jsonp",
      "taobaosuggesthost /sug?code=utf-8&q=b%E5%A5%B3&k=1&area=c2c&bucketid=6&callback=jsonp",
      "jdsuggesthost /?&key=a%E5%A5%B3&callback=jQuery",
  };
  ASSERT_GE(asked.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(asked.begin(), asked.begin() + static_cast<long>(expected.size())), expected);
  EXPECT_EQ(asked.size(), 9u + 3 * 4);
  // JD related answers with its one word and nothing after a "*", so it adds no word.
  EXPECT_EQ(std::vector<std::string>(words.begin(), words.begin() + 4),
            (std::vector<std::string>{"a女", "b女", "a女", "b女"}));
  EXPECT_EQ(words.size(), 4u + 4 + 4);
  ASSERT_EQ(reports.size(), asked.size());
  EXPECT_EQ(reports[1], "1/2 2/3 0");
  EXPECT_EQ(reports[9], "2/2 1/4 1");
}

// One seed for which two sources suggest the same word: pass 2 asks it twice
// per source, and its suggestions appear twice.
TEST(CollectSuggestions, KeepsDuplicatesAndAsksThemAgain) {
  FakeMarketplace market;
  testing::ServeKeywordRoutes(market, 0, 1);
  SuggestionSourceSet sources{};
  Tick(sources, S::TaobaoSearch);  // its bold markup is removed, so both give the same word
  Tick(sources, S::TmallSearch);
  std::vector<std::string> words;
  ASSERT_TRUE(CollectSuggestions(G("裙"), sources, 2, {[&](const std::string& w) { words.push_back(GbkToUtf8(w)); }, {}}));
  EXPECT_EQ(words, (std::vector<std::string>{"裙女", "裙女", "裙女女", "裙女女", "裙女女", "裙女女"}));
  const auto requests = market.Requests();
  ASSERT_EQ(requests.size(), 6u);
  const std::string twice = "q=%E8%A3%99%E5%A5%B3&";
  for (int i : {2, 3, 4, 5}) EXPECT_NE(requests[i].target.find(twice), std::string::npos) << i;
  EXPECT_NE(requests[3].target.find("area=c2c"), std::string::npos);
  EXPECT_NE(requests[4].target.find("area=b2c"), std::string::npos);
}

TEST(CollectSuggestions, MakesNoRequestWithoutSourcesOrSeeds) {
  FakeMarketplace market;
  testing::ServeKeywordRoutes(market, 0, 3);
  SuggestionSourceSet all{};
  all.fill(true);
  EXPECT_TRUE(CollectSuggestions(G("a\r\nb"), SuggestionSourceSet{}, 3, {}));
  EXPECT_TRUE(CollectSuggestions(std::string_view(), all, 3, {}));
  EXPECT_TRUE(market.Requests().empty());
}

// The user's stop during a request: the request ends at once, the words
// already handed on stay, nothing is asked after it.
TEST(CollectSuggestions, EndsWhenItsRunIsStopped) {
  FakeMarketplace market;
  testing::ServeKeywordRoutes(market, 0, 2);
  market.Serve(H::JdSuggestHost, "/", [] {
    testing::Response slow = Ok("jQuery([])");
    slow.delayMs = 30000;
    return slow;
  }());
  SuggestionSourceSet sources{};
  Tick(sources, S::TaobaoSearch);
  Tick(sources, S::JdSearch);
  auto token = std::make_shared<CancelToken>();
  std::vector<std::string> words;
  bool completed = true;
  std::thread run([&] {
    CancelScope scope(token);
    completed = CollectSuggestions(G("a\r\nb"), sources, 2, {[&](const std::string& w) { words.push_back(w); }, {}});
  });
  ASSERT_TRUE(market.WaitForRequests(3, 10000));
  token->Cancel();
  run.join();
  EXPECT_FALSE(completed);
  EXPECT_EQ(words.size(), 4u);
  EXPECT_EQ(market.Requests().size(), 3u);
}

// A pass asks only its first kMaxSeedsPerPass seeds, whether they came from
// the input or from the pass before, and says how many it left out. The run
// is stopped at the first request of pass 2: what it asks there is known by then.
TEST(CollectSuggestions, APassAsksAtMostItsFirstTenThousandSeeds) {
  const std::size_t over = 3;
  {
    std::vector<std::string> seeds(kMaxSeedsPerPass + over, "x");
    std::vector<std::pair<int, std::size_t>> leftOut;
    SuggestionCallbacks callbacks;
    callbacks.seedsLeftOut = [&](int pass, std::size_t n) { leftOut.emplace_back(pass, n); };
    EXPECT_TRUE(CollectSuggestions(std::move(seeds), SuggestionSourceSet{}, 1, callbacks));
    EXPECT_EQ(leftOut, (std::vector<std::pair<int, std::size_t>>{{1, over}}));
  }
  FakeMarketplace market;
  // One answer of 10,003 words: pass 2 has 10,003 seeds.
  testing::ServeKeywordRoutes(market, 0, static_cast<int>(kMaxSeedsPerPass + over));
  SuggestionSourceSet sources{};
  Tick(sources, S::TmallSearch);
  auto token = std::make_shared<CancelToken>();
  CancelScope scope(token);
  std::size_t words = 0;
  std::vector<std::pair<int, std::size_t>> leftOut;
  std::vector<SuggestionRequestReport> reports;
  std::vector<std::string> seedsAsked;
  SuggestionCallbacks callbacks{[&](const std::string&) { ++words; },
                                [&](const SuggestionRequestReport& r) {
                                  reports.push_back(r);
                                  seedsAsked.push_back(GbkToUtf8(*r.seed));
                                  if (r.pass == 2) token->Cancel();
                                },
                                [&](int pass, std::size_t n) { leftOut.emplace_back(pass, n); }};
  EXPECT_FALSE(CollectSuggestions(G("a"), sources, 3, callbacks));
  EXPECT_EQ(leftOut, (std::vector<std::pair<int, std::size_t>>{{2, over}}));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].seedCount, 1u);
  EXPECT_EQ(reports[1].seedCount, kMaxSeedsPerPass);
  EXPECT_EQ(seedsAsked, (std::vector<std::string>{"a", "a女"}));
  // Every word still goes out: only the seeds are bounded.
  EXPECT_EQ(words, kMaxSeedsPerPass + over + kMaxSeedsPerPass + over);
}

// The rule as first stated: compare each line with every later one and
// remove the later copies.
std::string PairwiseDedupe(const std::string& text) {
  std::vector<std::string> lines = SplitSeedText(text);
  for (std::size_t i = 0; i < lines.size(); ++i)
    for (std::size_t j = lines.size(); j-- > i + 1;)
      if (lines[j] == lines[i]) lines.erase(lines.begin() + static_cast<long>(j));
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

TEST(DedupeLines, KeepsTheFirstOfEveryLine) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"a\r\nb\r\na\r\nc\r\nb\r\n", "a\r\nb\r\nc\r\n"},
      {"a\r\n\r\nb\r\n\r\n\r\nc", "a\r\n\r\nb\r\nc\r\n"},  // empty lines shrink to the first
      {"", ""},
      {"a", "a\r\n"},
      {"\r\n", "\r\n"},
      {"A\r\na\r\na \r\n", "A\r\na\r\na \r\n"},  // exact bytes, case kept apart
      {"a\nb\r\na\nb", "a\nb\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(DedupeLines(c.text), c.expected) << ::testing::PrintToString(c.text);

  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int lines = static_cast<int>(random() % 12);
    for (int k = 0; k < lines; ++k) {
      const int pick = static_cast<int>(random() % 5);
      text += pick == 4 ? std::string() : std::string(1, static_cast<char>('a' + pick));
      if (k + 1 < lines || random() % 2 == 0) text += "\r\n";
    }
    EXPECT_EQ(DedupeLines(text), PairwiseDedupe(text)) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace quillark
