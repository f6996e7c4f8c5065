// quillark-cli price-history (tab 8), bundle-links and coupon-link (tab 9) run as
// processes against the fake marketplace.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/support/demo_prices.h"
#include "tests/support/fake_marketplace.h"

namespace quillark {
namespace {

using testing::FakeMarketplace;
using testing::ReadFile;
using testing::RunShell;

constexpr long long kJune1 = 1496246400;  // 2017-06-01 00:00 at UTC+8 (the tests' zone)
constexpr long long kDay = 24 * 3600;

// status keeps -1 when the shell's process did not exit normally, as RunShell reports it.
struct Outcome {
  int status = -1;
  std::string out, err;
};

class CliPrices : public ::testing::Test {
 protected:
  // The hosts file is written before any test body runs, and every Run passes it, so the command's
  // requests reach the fake marketplace.
  CliPrices() : dir_(testing::PrivateTempDir()) { hosts_ = market_.WriteHostsFile(dir_ + "/cli_prices_hosts.txt"); }

  // Runs `quillark-cli COMMAND` with `args` (UTF-8, each single-quoted for the shell).
  Outcome Run(const std::string& command, const std::vector<std::string>& args) {
    std::string line = "QUILLARK_HOSTS='" + hosts_ + "' '" + QUILLARK_CLI + "' " + command;
    for (const auto& a : args) line += " '" + a + "'";
    // Output goes through two fixed files that each Run reuses. The shell's redirection truncates
    // them, so an Outcome holds only its own call's output.
    const std::string out = dir_ + "/cli_prices_out", err = dir_ + "/cli_prices_err";
    line += " >'" + out + "' 2>'" + err + "'";
    Outcome o;
    o.status = RunShell(line);
    o.out = ReadFile(out);
    o.err = ReadFile(err);
    return o;
  }

  std::string dir_, hosts_;
  FakeMarketplace market_;
};

TEST_F(CliPrices, PriceHistoryWritesTheLabelTheBarsAndTheAxis) {
  // The reply carries a base picture path. The command asks for it with _240x240.jpg appended,
  // which is why that path is served below.
  const std::string picture = market_.Url(HostRole::PriceHistoryHost, "/pic/item");
  market_.Serve(HostRole::PriceHistoryHost, "/ext/productLinkSearch",
                testing::Ok(testing::PriceHistoryReply("雪纺裙", "小店", "★★★", picture,
                                                       {{kJune1, "120"}, {kJune1 + 9 * kDay, "99.5"},
                                                        {kJune1 + 19 * kDay, "120"}})));
  market_.Serve(HostRole::PriceHistoryHost, "/pic/item_240x240.jpg", testing::Ok("JPEGBYTES", "image/jpeg"));

  // --today closes the last bar. Points on June 1, June 10 and June 20 give 06/01至06/09,
  // 06/10至06/19 and 06/20至07/02, each bar ending the day before the next point.
  Outcome o = Run("price-history", {"https://item.taobao.com/item.htm?id=1", "--today", "2017-07-02"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "店铺：小店\n原价：299.00\n促销价：199.00\n★★★\n标题：雪纺裙\n"
            "06/01至06/09\t120\n06/10至06/19\t99.5\n06/20至07/02\t120\n"
            "axis-maximum\t160\naxis-step\t10\n");
  EXPECT_EQ(market_.RequestsTo(HostRole::PriceHistoryHost).size(), 1u) << "no picture request without --picture";

  const std::string file = dir_ + "/picture.jpg";
  // A bare id stands in for the item link. --picture adds a second request, and its body is
  // written to the file as it is.
  o = Run("price-history", {"1", "--today", "2017-07-02", "--picture", file});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadFile(file), "JPEGBYTES");
}

// The service's texts stay on their own line of the block, without control characters.
TEST_F(CliPrices, PriceHistoryPrintsTheServersTextsWithoutControlCharacters) {
  market_.Serve(HostRole::PriceHistoryHost, "/ext/productLinkSearch",
                testing::Ok(testing::PriceHistoryReply("裙\x1b]0;t\x07\r\n店铺：假", "小\x7f店", "\x1b[2J★", "", {})));
  const Outcome o = Run("price-history", {"1", "--today", "2017-07-02"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string block = "店铺：小?店\n原价：299.00\n促销价：199.00\n?[2J★\n标题：裙?]0;t???店铺：假\n";
  EXPECT_EQ(o.out.substr(0, block.size()), block);
}

TEST_F(CliPrices, PriceHistoryWithoutPointsOrAnswer) {
  // An empty body counts as an answer with no fields and no points. Every label line is printed
  // empty, and both axis values are 0.
  market_.Serve(HostRole::PriceHistoryHost, "/ext/productLinkSearch", testing::Ok(""));
  const std::string file = dir_ + "/none.jpg";
  const Outcome o = Run("price-history", {"1", "--today", "2017-07-02", "--picture", file});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "店铺：\n原价：\n促销价：\n\n标题：\naxis-maximum\t0\naxis-step\t0\n");
  EXPECT_EQ(market_.Requests().size(), 1u) << "an answer without a picture asks for none";
  // ReadFile gives "" whether the file is missing or empty, so this shows only that nothing was
  // written to it.
  EXPECT_EQ(ReadFile(file), "");
}

TEST_F(CliPrices, PriceHistorySaysWhatFailedAndExitsOne) {
  const std::string picture = market_.Url(HostRole::PriceHistoryHost, "/pic/item");
  market_.Serve(HostRole::PriceHistoryHost, "/ext/productLinkSearch",
                testing::Ok(testing::PriceHistoryReply("雪纺裙", "小店", "★★★", picture, {{kJune1, "120"}})));
  market_.Serve(HostRole::PriceHistoryHost, "/pic/item_240x240.jpg",
                testing::Status(500, "<html>500 ERROR PAGE</html>"));
  const std::string file = dir_ + "/good.jpg";
  // The file is filled beforehand so the test can see that a failed picture fetch leaves it as it
  // was, not replaced by the error page.
  std::ofstream(file, std::ios::binary) << "GOOD JPEG";
  Outcome o = Run("price-history", {"1", "--today", "2017-07-02", "--picture", file});
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(ReadFile(file), "GOOD JPEG");
  EXPECT_NE(o.err.find("could not be fetched (status 500)"), std::string::npos) << o.err;
  // A failed picture still prints the block, yet the status is 1.
  EXPECT_NE(o.out.find("标题：雪纺裙"), std::string::npos) << "the block is still printed";

  // The service does not answer, or answers more than its cap: no block that
  // would pass for an item without data.
  testing::Response huge;
  huge.fault = testing::Response::Fault::Large;
  // 17 << 20 is 17,825,792 bytes, which the expected message reports as larger than the command's
  // cap.
  huge.largeBytes = 17u << 20;
  market_.Serve(HostRole::PriceHistoryHost, "/ext/productLinkSearch", huge);
  o = Run("price-history", {"1", "--today", "2017-07-02"});
  EXPECT_EQ(o.status, 1) << o.err;
  // When the search request itself fails, no block is printed at all, unlike the picture failure
  // above.
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("the price-history service could not be asked (answer larger than"), std::string::npos)
      << o.err;
  market_.Serve(HostRole::PriceHistoryHost, "/ext/productLinkSearch", testing::Status(503, "busy"));
  o = Run("price-history", {"1", "--today", "2017-07-02"});
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("could not be asked (status 503)"), std::string::npos) << o.err;
}

TEST_F(CliPrices, BundleLinksOfBothKinds) {
  // The item module's answer supplies the seller id written into the links; it is the only request
  // a run makes.
  market_.Handle(HostRole::ItemModuleHost, "/modulet/jsonp.do", &testing::ItemModuleAnswerWithSeller);
  const std::string h5 = market_.Url(HostRole::TaobaoH5Host, "/detailplugin/mix.html?");
  // A 15-digit bundle id gives the Tmall meal link and two H5 links, one with comboId and one
  // without.
  Outcome o = Run("bundle-links", {"123456789012345", "42"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, market_.Url(HostRole::TmallMealHost, "/meal_detail.htm?meal_id=123456789012345&seller_id=725677994") +
                       "\n" + h5 + "comboId=123456789012345&itemId=42&sellerId=725677994\n" + h5 +
                       "&itemId=42&sellerId=725677994\n");
  EXPECT_EQ(market_.Requests().size(), 1u);

  // Eight Chinese characters are 16 GBK bytes (24 in UTF-8): a Tmall bundle.
  o = Run("bundle-links", {"一二三四五六七八", "42"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The search for '\n' starts just before the final newline, so it finds the end of the
  // second-to-last line; the substring after it is the last line alone.
  EXPECT_EQ(o.out.substr(o.out.rfind('\n', o.out.size() - 2) + 1), h5 + "&itemId=42&type=tmall\n");
  // Requests are never cleared, so the count still being 1 means this Tmall bundle made no request
  // at all.
  EXPECT_EQ(market_.Requests().size(), 1u);

  // A seller id followed by more than digits gives only its digits; one
  // without digits gives links without it, a message and status 1.
  const struct {
    const char* sellerId;
    int status;
    const char* link;
  } cases[] = {{"725677994&redirect=http://evil.example/", 0, "&itemId=42&sellerId=725677994\n"},
               {"&redirect=http://evil.example/", 1, "&itemId=42&sellerId=\n"}};
  for (const auto& c : cases) {
    // The seller id is spliced raw into the JSONP, so it can carry text after its digits.
    market_.Serve(HostRole::ItemModuleHost, "/modulet/jsonp.do",
                  testing::Ok(std::string(R"(jsonp1({"itemSalesProperties":{"sellerId":)") + c.sellerId + ",\"a\":1}})"));
    o = Run("bundle-links", {"123456789012345", "42"});
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_TRUE(o.out.ends_with(h5 + c.link)) << o.out;
    // In both cases nothing after the digits reaches the output.
    EXPECT_EQ(o.out.find("evil"), std::string::npos) << o.out;
    EXPECT_EQ(o.err.find("the seller id could not be read") != std::string::npos, c.status == 1) << o.err;
  }
}

TEST_F(CliPrices, CouponLinkBothWays) {
  const std::string desktop = market_.Host(HostRole::TaobaoCouponHost) + "/coupon/unify_apply.htm?";
  const std::string mobile = market_.Host(HostRole::TaobaoShopMobileHost) + "/shop/coupon.htm?";
  // --desktop turns the desktop coupon link into the mobile one and --mobile does the reverse.
  // Only the host and path change; the sellerId query passes through.
  Outcome o = Run("coupon-link", {"--desktop", "https://" + desktop + "sellerId=9"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "https://" + mobile + "sellerId=9\n");
  o = Run("coupon-link", {"--mobile", "https://" + mobile + "sellerId=9"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "https://" + desktop + "sellerId=9\n");
}

TEST_F(CliPrices, BadArgumentsExitWithTwo) {
  struct Case {
    const char* command;
    std::vector<std::string> args;
  } cases[] = {
      {"price-history", {}},
      {"price-history", {"1", "--today", "tomorrow"}},
      {"price-history", {"1", "2"}},
      {"bundle-links", {"1"}},
      {"coupon-link", {}},
      {"coupon-link", {"--desktop", "a", "--mobile", "b"}},
      {"coupon-link", {"--desktop", ""}},
  };
  // Each case must exit 2 with its command named in the message. The check after the loop shows
  // that no case reached the fake marketplace.
  for (const Case& c : cases) {
    const Outcome o = Run(c.command, c.args);
    EXPECT_EQ(o.status, 2) << c.command << " " << c.args.size();
    EXPECT_NE(o.err.find(std::string("quillark-cli ") + c.command), std::string::npos) << o.err;
  }
  EXPECT_TRUE(market_.Requests().empty());
}

}  // namespace
}  // namespace quillark
