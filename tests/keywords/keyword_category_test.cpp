/*
 * Checks the keyword category lookup: how the keyword is escaped into the nick= query, how the
 * first marked table cell is taken from the reply, and that a whole query returns that cell's text
 * even when the service answers with an error status.
 */
#include "core/keywords/keyword_category.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text/charset.h"
#include "tests/support/demo_keywords.h"
#include "tests/support/fake_marketplace.h"

namespace quillark {
namespace {

using testing::FakeMarketplace;
using testing::Ok;

// Chinese characters become %u with four hex digits, a space becomes %20, and + and / are sent as
// they are. The request must go to the keyword category host.
TEST(QueryKeywordCategory, SendsTheKeywordScriptEscaped) {
  struct Case {
    const char* keyword;
    const char* nick;
  } cases[] = {
      {"连衣裙", "%u8FDE%u8863%u88D9"},
      {"a b+c/d", "a%20b+c/d"},
      {"it's", "it%u2019s"},
      {"", ""},  // nothing after "nick="
  };
  for (const Case& c : cases) {
    FakeMarketplace market;
    market.Serve(HostRole::KeywordCategoryHost, "/OtherSearch/AJAX_kfirstcategory.aspx", Ok("x"));
    EXPECT_EQ(QueryKeywordCategory(G(c.keyword)), "");
    const auto requests = market.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, std::string("/OtherSearch/AJAX_kfirstcategory.aspx?nick=") + c.nick);
    EXPECT_EQ(requests[0].host, market.Host(HostRole::KeywordCategoryHost));
  }
}

// A cell counts only if its style text matches exactly, blanks included, and it has a closing tag;
// otherwise the answer is empty. When two marked cells exist, the first one wins.
TEST(KeywordCategoryOf, TakesTheFirstMarkedCell) {
  struct Case {
    const char* name;
    std::string reply;
    std::string answer;
  } cases[] = {
      {"marked cell", testing::KeywordCategoryReply("女装/女士精品>>连衣裙"), G("女装/女士精品>>连衣裙")},
      {"first of two",
       testing::KeywordCategoryReply("女装>>T恤") + testing::KeywordCategoryReply("男装"), G("女装>>T恤")},
      {"no closing tag", R"(<td style="font-size:medium ; color:Blue;" >连衣裙)", ""},
      {"blanks differ", R"(<td style="font-size:medium; color:Blue;" >连衣裙</td>)", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(KeywordCategoryOf(c.reply), c.answer) << c.name;
}

TEST(QueryKeywordCategory, ReadsTheAnswerOfTheService) {
  FakeMarketplace market;
  testing::ServeKeywordRoutes(market, 0, 1);
  EXPECT_EQ(GbkToUtf8(QueryKeywordCategory(G("雪纺连衣裙"))), "女装/女士精品>>连衣裙");
  // An empty keyword gives an empty answer.
  EXPECT_EQ(QueryKeywordCategory(""), "");
  market.Serve(HostRole::KeywordCategoryHost, "/OtherSearch/AJAX_kfirstcategory.aspx",
               testing::Status(500, testing::KeywordCategoryReply("x")));
  // The routine keeps an error page's body; a marked cell in it is read like any other.
  EXPECT_EQ(QueryKeywordCategory(G("连衣裙")), "x");
}

}  // namespace
}  // namespace quillark
