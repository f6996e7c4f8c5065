/*
 * Tests how the update page is read and which window opens first. ParseUpdatePage gets fixture
 * pages converted to GBK and must return the version, the MD5 text and the download link.
 * DecideFirstWindow turns a version string into Main or Update. CheckForUpdate is run after
 * CreateGlobals against a FakeMarketplace; each run must return the right window, store the
 * version in AppGlobals, and make exactly one GET for /295.html.
 */
#include <gtest/gtest.h>

#include "app/globals.h"
#include "app/update_check.h"
#include "core/text/charset.h"
#include "tests/support/fake_marketplace.h"

namespace quillark {
namespace {

using testing::FakeMarketplace;
using testing::Fixture;
using testing::Response;

TEST(UpdateCheck, ParsesTheThreeTextsOfTheUpdatePage) {
  // The fixture is kept as UTF-8, and Utf8ToGbk turns it into the GBK bytes that ParseUpdatePage
  // is given.
  const UpdatePage page = ParseUpdatePage(Utf8ToGbk(Fixture("makersitehost/295.html")));
  EXPECT_EQ(page.latestVersion, "3.96");
  EXPECT_EQ(page.latestMd5, "9E107D9D372BB6826BD81D3542A419D6");
  EXPECT_EQ(page.downloadLink, "https://makersitehost.localhost/download/Quillark3.96.exe");
}

// A link in single quotes is not picked up, but the version on the same page still is, so a
// missing link does not stop the other texts from being read.
TEST(UpdateCheck, SingleQuotedLinkGivesAnEmptyLink) {
  const UpdatePage page = ParseUpdatePage(Utf8ToGbk(Fixture("makersitehost/295-single-quotes.html")));
  EXPECT_EQ(page.downloadLink, "");
  EXPECT_EQ(page.latestVersion, "3.96");
}

TEST(UpdateCheck, DecidesWhichWindowOpens) {
  struct Case {
    const char* version;
    FirstWindow expected;
  };
  // The boundary is at 3.95, which opens Main. "3.950000001" is 1e-9 above it, inside the 1e-7
  // tolerance, so it counts as equal. "3.9500002" is 2e-7 above, outside the tolerance, so Update
  // opens. "3.9" is lower and "10" is higher.
  const Case cases[] = {
      {"3.95", FirstWindow::Main},
      {"3.950000001", FirstWindow::Main},  // within 1e-7
      {"3.9500002", FirstWindow::Update},
      {"3.96", FirstWindow::Update},
      {"10", FirstWindow::Update},
      {"3.9", FirstWindow::Main},
      {"", FirstWindow::Main},
      {"v3.96", FirstWindow::Main},
      // The version becomes part of a file name: anything but digits and dots is refused.
      {"3.96 beta", FirstWindow::Main},
      {"3.96/../../bin/sh", FirstWindow::Main},
      {"3.96\\..\\x", FirstWindow::Main},
      {".5", FirstWindow::Main},
  };
  // The version is printed in quotes on failure, so an empty string or one with blanks is still
  // visible.
  for (const Case& c : cases) EXPECT_EQ(DecideFirstWindow(c.version), c.expected) << '"' << c.version << '"';
}

// One served answer, with the window CheckForUpdate must return and the LatestVersion it must
// store. The version is empty when no page text could be read.
struct CheckCase {
  const char* name;
  Response answer;
  FirstWindow expected;
  const char* version;
};

TEST(UpdateCheck, FetchesThePageOverHttpsAndStoresItsTexts) {
  const CheckCase cases[] = {
      {"newer", testing::Ok(Fixture("makersitehost/295.html")), FirstWindow::Update, "3.96"},
      {"same", testing::Ok(Fixture("makersitehost/295-current.html")), FirstWindow::Main, "3.95"},
      {"missing page", testing::Status(404, "not here"), FirstWindow::Main, ""},
      {"empty page", testing::Ok(""), FirstWindow::Main, ""},
  };
  for (const CheckCase& c : cases) {
    // A new market and new globals for each case, so no request log or stored version carries over
    // from the previous case.
    FakeMarketplace m;
    m.Serve(HostRole::MakerSiteHost, "/295.html", c.answer);
    CreateGlobals();
    EXPECT_EQ(CheckForUpdate(), c.expected) << c.name;
    EXPECT_EQ(AppGlobals().LatestVersion, c.version) << c.name;
    const auto requests = m.RequestsTo(HostRole::MakerSiteHost);
    // Exactly one request per check, even when the answer is a 404 or an empty body.
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/295.html");
  }
  EXPECT_EQ(UpdatePageFetchUrl().rfind("https://", 0), 0u);
}

}  // namespace
}  // namespace quillark
