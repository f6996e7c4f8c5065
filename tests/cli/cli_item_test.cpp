// quillark-cli item-pictures, item-category and item-listing-end run as
// processes against the fake marketplace.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/child_process.h"
#include "tests/item/item_scratch.h"
#include "tests/support/demo_item.h"
#include "tests/support/fake_marketplace.h"

namespace quillark {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::ChildResult;
using testing::ChildSpec;
using H = HostRole;

// Each test gets a fresh fake marketplace serving the item demo, a scratch folder and a hosts file
// that points the CLI at that marketplace; Run passes the child only QUILLARK_HOSTS and TZ.
class CliItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ServeItemDemo(market, 0);
    // The hosts file is written after the demo routes are served. Tests that call Serve later
    // change one answer for the runs that follow.
    hosts = market.WriteHostsFile(scratch / "hosts.txt");
  }
  ChildResult Run(std::vector<std::string> args) {
    ChildSpec spec;
    spec.args = std::move(args);
    // TZ is fixed because the listing-end time is printed in local time: 1452345678000 ms is
    // 2016-01-09 13:21:18 UTC, which at UTC+8 is the expected Saturday 21:21:18.
    spec.env = {"QUILLARK_HOSTS=" + hosts, "TZ=Asia/Shanghai"};
    Child child(QUILLARK_CLI, spec);
    // A child still running after 60 seconds is reported through the result, not left to hang the
    // suite.
    return child.Wait(std::chrono::seconds(60));
  }
  // The id in this link, 524375412093, names the subfolder the pictures are saved in under --dir.
  std::string TaobaoLink() const { return market.Url(H::TaobaoItemHost, "/pictures/item.htm?id=524375412093"); }

  testing::FakeMarketplace market;
  testing::ScratchFolder scratch;
  std::string hosts;
};

TEST_F(CliItemTest, PicturesListsEachFileWithItsSize) {
  const std::string dir = scratch / "out";
  fs::create_directories(dir + "/524375412093");
  // A good earlier picture whose download now comes back empty keeps its bytes.
  testing::WriteWholeFile(dir + "/524375412093/首图1.jpg", "kept");
  // A 200 answer with an empty body counts as a failed download, so the existing "kept" file must
  // not be replaced by zero bytes.
  market.Serve(H::TaobaoItemHost, "/bao/main1.jpg", testing::Ok(""));
  const ChildResult r = Run({"item-pictures", TaobaoLink(), "--dir", dir});
  ASSERT_TRUE(r.exited) << r.err;
  // The empty answer is a failed picture: named, and the run fails.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("item-pictures: 下载失败 1 个：524375412093/首图1.jpg\n"), std::string::npos) << r.err;
  const auto size = [](const std::string& path) { return std::to_string(testing::ReadWholeFile(path).size()); };
  std::string want;
  // This order is the order the command is expected to print the files in, with each file on its
  // own tab-separated line.
  for (const char* name : {"首图1.jpg", "首图2.png", "颜色图1.jpg", "颜色图2.jpg", "颜色图3.gif", "详情页描述代码.txt",
                           "详情图1.jpg", "详情图2.jpg"})
    want += std::string("524375412093/") + name + "\t" + size(dir + "/524375412093/" + name) + "\n";
  EXPECT_EQ(r.out, want);
  EXPECT_NE(r.out.find("524375412093/首图1.jpg\t4\n"), std::string::npos);
  EXPECT_NE(r.err.find("main pictures 2, colour pictures 3, description pictures 2"), std::string::npos) << r.err;
}

TEST_F(CliItemTest, PicturesSaysWhatFailedAndExitsOne) {
  const std::string dir = scratch / "out";
  fs::create_directories(dir + "/524375412093");
  testing::WriteWholeFile(dir + "/524375412093/首图1.jpg", "good");
  // The body of a 500 answer must not land in the picture file; the earlier "good" bytes stay.
  market.Serve(H::TaobaoItemHost, "/bao/main1.jpg", testing::Status(500, "<html>500 ERROR PAGE</html>"));
  ChildResult r = Run({"item-pictures", TaobaoLink(), "--dir", dir});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(testing::ReadWholeFile(dir + "/524375412093/首图1.jpg"), "good");
  EXPECT_NE(r.err.find("下载失败 1 个：524375412093/首图1.jpg"), std::string::npos) << r.err;

  // The item page cannot be reached: said, not a quiet empty description.
  r = Run({"item-pictures", "http://127.0.0.1:1/taobao/item.htm?id=7", "--dir", dir});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("item-pictures: 商品页面未能获取（"), std::string::npos) << r.err;

  // Everything arrived: nothing to say, exit 0.
  testing::ServeItemDemo(market, 0);
  r = Run({"item-pictures", TaobaoLink(), "--dir", dir});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("下载失败"), std::string::npos) << r.err;
}

TEST_F(CliItemTest, PicturesFailsOnAnUnwritableFolderAndBadArguments) {
  const std::string plain = scratch / "plain";
  testing::WriteWholeFile(plain, "x");
  // --dir names a plain file, so the item's subfolder cannot be created there, and the error names
  // that path.
  ChildResult r = Run({"item-pictures", TaobaoLink(), "--dir", plain});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(plain + "/524375412093"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");

  // Argument mistakes (a missing link, an extra word, an unknown option, a command without a link)
  // exit 2, while failures at run time exit 1.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"item-pictures"}, {"item-pictures", TaobaoLink(), "extra"}, {"item-pictures", TaobaoLink(), "--bogus"},
           {"item-category"}, {"item-listing-end"}}) {
    r = Run(args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2) << args.size() << " " << r.err;
  }
}

TEST_F(CliItemTest, CategoryAndListingEndPrintTheirLine) {
  ChildResult r = Run({"item-category", "https://detail.tmall.com/item.htm?spm=1&id=524375412093"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "女装/女士精品>>连衣裙\n");

  market.Serve(H::ItemModuleHost, "/modulet/jsonp.do",
               testing::Ok("jsonp129({\"itemSalesProperties\":{\"itemEnds\":1452345678000,\"quantity\":3}})"));
  r = Run({"item-listing-end", "https://item.taobao.com/item.htm?id=524375412093"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "下架时间：星期六 2016/1/9 21:21:18\n");

  // A link with no id is refused as a bad address with status 2, before any request is made.
  r = Run({"item-listing-end", "https://item.taobao.com/item.htm?spm=1"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("请检查网址是否正确！"), std::string::npos) << r.err;

  // With both services answering 500 there is no listing end to print, so the run exits 1 with an
  // empty standard output.
  market.Serve(H::ItemModuleHost, "/modulet/jsonp.do", testing::Status(500, ""));
  market.Serve(H::CategoryInfoHost, "/catinfo", testing::Status(500, ""));
  r = Run({"item-listing-end", "https://item.taobao.com/item.htm?id=524375412093"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("没有找到下架时间，请检查地址是否正确。"), std::string::npos) << r.err;

  r = Run({"item-category", "https://item.taobao.com/item.htm?id=524375412093"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
}

// A category path holding control characters (as \u escapes, which the
// answer's decoding turns into the characters) is printed with "?" for each.
TEST_F(CliItemTest, CategoryIsPrintedWithoutControlCharacters) {
  market.Serve(H::CategoryInfoHost, "/catinfo",
               testing::Ok(R"({"result":{"1":{"full_cname": "A\u001b]0;t\u0007B\u007fC\r\nD"}}})", "application/json"));
  const ChildResult r = Run({"item-category", "https://detail.tmall.com/item.htm?id=524375412093"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "A?]0;t?B?C??D\n");
}

}  // namespace
}  // namespace quillark
