// Servers that never finish, answers too large to hold, bodies cut off: each
// routine ends, bounds its memory and returns what its rules say, and its
// RequestResult tells what happened.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>

#include "core/threads/threads.h"
#include "core/web/http.h"
#include "tests/support/fake_marketplace.h"

namespace quillark {
namespace {

using testing::FakeMarketplace;
using testing::Ok;
using testing::Response;

constexpr std::size_t kMiB = 1024 * 1024;

struct Routine {
  const char* name;
  std::function<std::string(const std::string&, RequestProfile, RequestResult*)> call;
  RoutineSettings settings;
  bool keepsCutOffBody;  // a body that breaks off is returned as far as it came
};

std::vector<Routine> Routines() {
  return {
      {"com",
       [](const std::string& url, RequestProfile p, RequestResult* r) {
         return HttpComRequest(url, HttpMethod::Get, {}, nullptr, nullptr, 15, p, r);
       },
       ComSettings(15), false},
      {"api", [](const std::string& url, RequestProfile p, RequestResult* r) { return HttpApiRequest(url, p, r); },
       ApiSettings(), true},
      {"inet",
       [](const std::string& url, RequestProfile p, RequestResult* r) { return HttpInetRequest(url, nullptr, p, r); },
       InetSettings(), true},
      {"plain", [](const std::string& url, RequestProfile p, RequestResult* r) { return PlainGet(url, p, r); },
       PlainSettings(), false},
  };
}

Response Fault(Response::Fault fault, std::string body) {
  Response r = Ok(std::move(body));
  r.fault = fault;
  return r;
}

// Limits short enough for a test: the request object's 15 s become 250 ms of
// silence and a 500 ms deadline, the others scale alike.
class ShortLimits : public ::testing::Test {
 protected:
  void SetUp() override { SetTimeLimitDivisorForTests(60); }
  void TearDown() override { SetTimeLimitDivisorForTests(1); }
};

TEST_F(ShortLimits, AnswerThatTricklesForeverEndsAtTheDeadline) {
  // Longer limits than the others (1 s silence, 2 s deadline): a server
  // thread held back for a quarter second on a loaded machine must not look
  // like silence.
  SetTimeLimitDivisorForTests(15);
  FakeMarketplace m;
  Response forever = Fault(Response::Fault::TrickleForever, "start");
  forever.trickleDelayMs = 40;  // well inside every silence limit
  m.Serve(HostRole::TaobaoSearchHost, "/search", forever);
  const std::string url = m.Url(HostRole::TaobaoSearchHost, "/search");
  for (const Routine& routine : Routines()) {
    RequestResult result;
    auto answer = std::async(std::launch::async, [&] { return routine.call(url, RequestProfile::ListingPage, &result); });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready) << routine.name;
    const std::string body = answer.get();
    EXPECT_EQ(result.curlCode, CURLE_OPERATION_TIMEDOUT) << routine.name;
    EXPECT_NE(result.curlError.find("within"), std::string::npos) << routine.name << ": " << result.curlError;
    EXPECT_GE(result.elapsedMs, routine.settings.deadlineMs) << routine.name;  // not the silence limit
    EXPECT_EQ(result.status, 200) << routine.name;
    EXPECT_GT(result.bytes, 5u) << routine.name;
    EXPECT_FALSE(result.cancelled) << routine.name;
    if (routine.keepsCutOffBody) {
      EXPECT_EQ(body.substr(0, 6), "start ") << routine.name;
      EXPECT_EQ(body.size(), result.bytes) << routine.name;
    } else {
      EXPECT_EQ(body, "") << routine.name;
    }
  }
}

TEST(HostileServer, LargeAnswersAreCutAtTheProfilesCap) {
  FakeMarketplace m;
  Response huge = Fault(Response::Fault::Large, "<p>");
  huge.largeBytes = 150 * kMiB;
  m.Serve(HostRole::TaobaoItemHost, "/huge", huge);
  Response exact = Fault(Response::Fault::Large, "<p>");
  exact.largeBytes = 16 * kMiB;
  m.Serve(HostRole::TaobaoItemHost, "/exact", exact);
  struct Case {
    const char* path;
    RequestProfile profile;
    std::size_t expectedBytes;
    bool cut;
  };
  const Case cases[] = {
      {"/huge", RequestProfile::Default, 64 * kMiB, true},
      {"/huge", RequestProfile::ListingPage, 64 * kMiB, true},
      {"/huge", RequestProfile::Lookup, 16 * kMiB, true},
      {"/huge", RequestProfile::Thumbnail, 8 * kMiB, true},
      {"/huge", RequestProfile::Picture, 64 * kMiB, true},
      {"/exact", RequestProfile::ItemPage, 16 * kMiB, false},  // exactly the cap is not too large
  };
  for (const Case& c : cases) {
    for (const Routine& routine : Routines()) {
      const std::string label = std::string(routine.name) + " " + c.path + " " + std::to_string(c.expectedBytes);
      RequestResult result;
      const std::string body = routine.call(m.Url(HostRole::TaobaoItemHost, c.path), c.profile, &result);
      EXPECT_EQ(result.bytes, c.expectedBytes) << label;
      EXPECT_EQ(result.status, 200) << label;
      EXPECT_EQ(result.curlCode, c.cut ? CURLE_FILESIZE_EXCEEDED : CURLE_OK) << label;
      const bool whole = !c.cut || routine.keepsCutOffBody;
      EXPECT_EQ(body.size(), whole ? c.expectedBytes : 0u) << label;
      if (whole && !body.empty()) {
        std::string tail;
        for (std::size_t i = body.size() - 4; i < body.size(); ++i) tail.push_back("<p>"[i % 3]);
        EXPECT_EQ(body.substr(body.size() - 4), tail) << label;
      }
    }
  }
}

TEST(HostileServer, BodiesCutOffMidwayAndErrorStatusesAreTold) {
  FakeMarketplace m;
  const std::string body(4000, 'r');
  m.Serve(HostRole::TmallItemHost, "/reset", Fault(Response::Fault::ResetMidBody, body));
  m.Serve(HostRole::TmallItemHost, "/empty500", testing::Status(500, ""));
  m.Serve(HostRole::TmallItemHost, "/404", testing::Status(404, "not here"));
  m.Serve(HostRole::TmallItemHost, "/ok", Ok("fine"));
  struct Case {
    const char* name;
    std::string url;
    long status;
    int curlCode;  // -1: any failure
    std::size_t bytes;
    std::string keptBody, droppedBody;  // body of the routines that keep / drop a cut-off body
  };
  const std::string half = body.substr(0, body.size() / 2);
  const Case cases[] = {
      {"answered", m.Url(HostRole::TmallItemHost, "/ok"), 200, CURLE_OK, 4, "fine", "fine"},
      {"error status with a body", m.Url(HostRole::TmallItemHost, "/404"), 404, CURLE_OK, 8, "not here", "not here"},
      {"error status, empty body", m.Url(HostRole::TmallItemHost, "/empty500"), 500, CURLE_OK, 0, "", ""},
      {"cut off midway", m.Url(HostRole::TmallItemHost, "/reset"), 200, -1, half.size(), half, ""},
      {"refused", "http://127.0.0.1:1/", 0, CURLE_COULDNT_CONNECT, 0, "", ""},
      {"name under .invalid", "http://shop.invalid/", 0, CURLE_COULDNT_RESOLVE_HOST, 0, "", ""},
  };
  for (const Case& c : cases) {
    for (const Routine& routine : Routines()) {
      const std::string label = std::string(routine.name) + ": " + c.name;
      RequestResult result;
      result.bytes = 99;  // every field is written, not left as it was
      const std::string got = routine.call(c.url, RequestProfile::ItemPage, &result);
      EXPECT_EQ(result.status, c.status) << label;
      if (c.curlCode >= 0) {
        EXPECT_EQ(result.curlCode, c.curlCode) << label;
      } else {
        EXPECT_NE(result.curlCode, CURLE_OK) << label;
      }
      EXPECT_EQ(result.curlError.empty(), result.curlCode == CURLE_OK) << label << ": " << result.curlError;
      EXPECT_EQ(result.bytes, c.bytes) << label;
      EXPECT_EQ(got, routine.keepsCutOffBody ? c.keptBody : c.droppedBody) << label;
      EXPECT_FALSE(result.cancelled) << label;
    }
  }
}

// An error page is never a picture, and a full-size picture larger than a
// thumbnail's cap still arrives whole under the picture profile.
TEST(HostileServer, APictureIsNeverAnErrorPageNorACutOffAnswer) {
  FakeMarketplace m;
  m.Serve(HostRole::TaobaoItemHost, "/ok.jpg", Ok("JPEG bytes", "image/jpeg"));
  m.Serve(HostRole::TaobaoItemHost, "/404.jpg", testing::Status(404, "<html>404 NOT FOUND</html>"));
  m.Serve(HostRole::TaobaoItemHost, "/500.jpg", testing::Status(500, "<html>500 ERROR PAGE</html>"));
  Response nineMiB = Fault(Response::Fault::Large, "\xFF\xD8");
  nineMiB.largeBytes = 9 * kMiB;
  m.Serve(HostRole::TaobaoItemHost, "/9mb.jpg", nineMiB);
  struct Case {
    const char* path;
    RequestProfile profile;
    std::size_t bytes;  // of the picture returned; 0: it failed
    long status;
    const char* reason;  // RequestFailureReason, "" when it did not fail
  };
  const Case cases[] = {
      {"/ok.jpg", RequestProfile::Thumbnail, 10, 200, ""},
      {"/404.jpg", RequestProfile::Thumbnail, 0, 404, "status 404"},
      {"/500.jpg", RequestProfile::Picture, 0, 500, "status 500"},
      {"/9mb.jpg", RequestProfile::Picture, 9 * kMiB, 200, ""},
      {"/9mb.jpg", RequestProfile::Thumbnail, 0, 200, "answer larger than 8388608 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RequestResult result;
    const std::string got = FetchPicture(m.Url(HostRole::TaobaoItemHost, c.path), c.profile, &result);
    EXPECT_EQ(got.size(), c.bytes);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(RequestFailed(result), c.bytes == 0);
    EXPECT_EQ(RequestFailureReason(result), c.reason);
  }
  // The plain reader keeps an error page's body, as pages need, yet the
  // request counts as failed.
  RequestResult plain;
  EXPECT_EQ(PlainGet(m.Url(HostRole::TaobaoItemHost, "/404.jpg"), RequestProfile::Thumbnail, &plain),
            "<html>404 NOT FOUND</html>");
  EXPECT_TRUE(RequestFailed(plain));
  RequestResult refused;
  EXPECT_EQ(FetchPicture("http://127.0.0.1:1/x.jpg", RequestProfile::Picture, &refused), "");
  EXPECT_TRUE(RequestFailed(refused));
  EXPECT_NE(RequestFailureReason(refused), "");
}

TEST(HostileServer, ACancelledRunIsToldApart) {
  FakeMarketplace m;
  m.Serve(HostRole::TmallItemHost, "/ok", Ok("fine"));
  auto token = std::make_shared<CancelToken>();
  token->Cancel();
  CancelScope scope(token);
  for (const Routine& routine : Routines()) {
    RequestResult result;
    EXPECT_EQ(routine.call(m.Url(HostRole::TmallItemHost, "/ok"), RequestProfile::Default, &result), "")
        << routine.name;
    EXPECT_TRUE(result.cancelled) << routine.name;
    EXPECT_EQ(result.status, 0) << routine.name;
  }
  EXPECT_TRUE(m.Requests().empty());
}

}  // namespace
}  // namespace quillark
