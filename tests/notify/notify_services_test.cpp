// The services' protocols against fake robots and a mail server on
// loopback: signatures checked byte for byte on both sides, the answers
// that mean success, wait or never, and mail's two parts.
#include "core/notify/services.h"

#include <gtest/gtest.h>

#include <string>

#include "core/notify/delivery.h"
#include "core/web/http.h"
#include "tests/support/fake_marketplace.h"
#include "tests/support/fake_robots.h"
#include "tests/support/fake_smtp.h"

namespace quillark {
namespace {

using testing::FakeMarketplace;
using testing::FakeRobots;
using testing::FakeSmtp;

// WeCom keeps its credential in key and the other robots in token. The channel's name is its
// kind's name.
NotifyChannel Robot(ChannelKind kind, std::string token, std::string secret = {}) {
  NotifyChannel c;
  c.name = ChannelKindName(kind);
  c.kind = kind;
  (kind == ChannelKind::WeCom ? c.secrets.key : c.secrets.token) = std::move(token);
  c.secrets.secret = std::move(secret);
  return c;
}

TEST(NotifySignatures, MatchKnownValues) {
  // Computed apart (Python's hmac and base64) for these inputs.
  EXPECT_EQ(DingTalkSign("SEC0123456789abcdef", 1700000000000), "TSZbRFUuvaSQaRKUpF970OPCb2/LcQAP3wOvwZIzBZk=");
  // Feishu signs a timestamp in seconds, while DingTalk signs one in milliseconds.
  EXPECT_EQ(FeishuSign("feishu-secret", 1700000000), "OrPvO6K95Uu+EqJct+7KhBbEKbw1DgcuaNx8pzRrmmB=");
  const RobotRequest ding =
      BuildRobotRequest(Robot(ChannelKind::DingTalk, "tok", "SEC0123456789abcdef"), TestMessage(), 1700000000000);
  // In the URL the signature is percent-encoded: / becomes %2F and = becomes %3D, matching the
  // value above.
  EXPECT_EQ(ding.url.substr(ding.url.find('?')),
            "?access_token=tok&timestamp=1700000000000&sign=TSZbRFUuvaSQaRKUpF970OPCb2%2FLcQAP3wOvwZIzBZk%3D");
  // 1700000000999 ms is cut to 1700000000 s, the same input FeishuSign was given above, so the
  // sign in the body matches.
  const RobotRequest feishu = BuildRobotRequest(Robot(ChannelKind::Feishu, "hook", "feishu-secret"), TestMessage(), 1700000000999);
  EXPECT_EQ(feishu.body,
            "{\"timestamp\":\"1700000000\",\"sign\":\"OrPvO6K95Uu+EqJct+7KhBbEKbw1DgcuaNx8pzRrmmB=\",\"msg_type\":\"text\","
            "\"content\":{\"text\":\"Quillark 通知测试\"}}");
}

TEST(NotifyJson, TopLevelMembersOnly) {
  const std::string answer = R"({"data":{"errcode":7},"msg":"a \"q\" \u4e2d","errcode" : -1, "x":[1,{"y":"}"}]})";
  // Only top-level members count: the nested errcode 7 is ignored, and blanks around the colon are
  // allowed. A number comes back as its text.
  EXPECT_EQ(JsonMember(answer, "errcode"), "-1");
  EXPECT_EQ(JsonMember(answer, "msg"), "a \"q\" 中");
  // "y" sits inside an array, and the "}" inside its string must not end the object early.
  EXPECT_EQ(JsonMember(answer, "y"), std::nullopt);
  for (const char* broken : {"", "[1]", "{\"errcode\":", "{\"errcode\"", "<html>502</html>"})
    EXPECT_EQ(JsonMember(broken, "errcode"), std::nullopt) << broken;
}

class NotifyRobots : public ::testing::Test {
 protected:
  // market_ is declared before robots_, so it exists by the time ServeRobots receives it.
  NotifyRobots() : robots_(testing::ServeRobots(market_)) {}
  FakeMarketplace market_;
  std::shared_ptr<FakeRobots> robots_;
};

TEST_F(NotifyRobots, EachRobotTakesSignedAndUnsignedMessages) {
  robots_->SetSecret("ding-signed", "SECding");
  robots_->SetSecret("fs-signed", "fs-secret");
  const NotifyChannel channels[] = {
      Robot(ChannelKind::DingTalk, "ding-plain"), Robot(ChannelKind::DingTalk, "ding-signed", "SECding"),
      Robot(ChannelKind::WeCom, "wecom-key"),     Robot(ChannelKind::Feishu, "fs-plain"),
      Robot(ChannelKind::Feishu, "fs-signed", "fs-secret")};
  for (const NotifyChannel& c : channels) {
    // The second argument is a timeout in seconds: the slow case below sets 2 against a 4000 ms
    // delay and times out.
    const SendOutcome r = TestChannel(c, 10);
    EXPECT_EQ(r.state, SendState::Accepted) << c.secrets.token << c.secrets.key << ": " << r.reason;
  }
  const auto inbox = robots_->Inbox();
  ASSERT_EQ(inbox.size(), 5u);
  // Indices 1 and 4 are the two channels that were given secrets.
  EXPECT_TRUE(inbox[1].signedRequest);
  EXPECT_TRUE(inbox[4].signedRequest);
  for (const auto& got : inbox) EXPECT_EQ(got.text, "Quillark 通知测试");
  EXPECT_EQ(inbox[0].title, "Quillark 通知测试");
  EXPECT_EQ(market_.Requests()[0].Header("Content-Type"), "application/json; charset=utf-8");
}

// A case with no queued answer lets the fake robot answer on its own, checking the signature or
// key itself.
TEST_F(NotifyRobots, AnswersMeanSuccessWaitOrNever) {
  robots_->SetSecret("signed", "right-secret");
  const struct {
    NotifyChannel channel;
    std::optional<testing::Response> answer;
    SendState state;
    const char* reason;
  } cases[] = {
      {Robot(ChannelKind::DingTalk, "signed", "wrong-secret"), {}, SendState::Refused, "errcode 310000: sign not match"},
      {Robot(ChannelKind::Feishu, "signed", "wrong-secret"), {}, SendState::Refused, "code 19021: sign match fail"},
      {Robot(ChannelKind::WeCom, "wrong-key"), {}, SendState::Refused, "errcode 93000: invalid webhook url"},
      {Robot(ChannelKind::DingTalk, "ding-token-0123"), testing::Ok(R"({"errcode":130101,"errmsg":"send too fast"})"), SendState::Retry,
       "errcode 130101: send too fast"},
      {Robot(ChannelKind::WeCom, "wecom-key-0123"), testing::Ok(R"({"errcode":45009,"errmsg":"api freq out of limit"})"),
       SendState::Retry, "errcode 45009"},
      {Robot(ChannelKind::Feishu, "feishu-token-0123"), testing::Ok(R"({"code":11232,"msg":"frequency limited"})"), SendState::Retry,
       "code 11232"},
      {Robot(ChannelKind::Feishu, "feishu-token-0123"), testing::Ok(R"({"StatusCode":0,"StatusMessage":"success"})"),
       SendState::Accepted, ""},
      {Robot(ChannelKind::DingTalk, "ding-token-0123"), testing::Status(429, "slow down"), SendState::Retry, "HTTP 429"},
      {Robot(ChannelKind::DingTalk, "ding-token-0123"), testing::Status(502, "bad gateway"), SendState::Retry, "HTTP 502"},
      {Robot(ChannelKind::DingTalk, "ding-token-0123"), testing::Status(404, "gone"), SendState::Refused, "HTTP 404"},
      {Robot(ChannelKind::DingTalk, "ding-token-0123"), testing::Ok("<html>portal</html>"), SendState::Retry, "no result code"},
  };
  for (const auto& c : cases) {
    if (c.answer) robots_->Queue(*c.answer);
    const SendOutcome r = TestChannel(c.channel, 10);
    EXPECT_EQ(r.state, c.state) << c.reason << " / " << r.reason;
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
  }
  // A robot that never answers in time is a transfer error to try again.
  testing::Response slow = testing::Ok("{}");
  slow.delayMs = 4000;
  robots_->Queue(slow);
  const SendOutcome late = TestChannel(Robot(ChannelKind::DingTalk, "ding-token-0123"), 2);
  EXPECT_EQ(late.state, SendState::Retry);
  // libcurl's code 28 is a timeout, and it is treated as worth another try.
  EXPECT_EQ(late.reason.rfind("curl 28", 0), 0u) << late.reason;
}

TEST(NotifyMail, TextAndHtmlPartsWithAnEncodedSubject) {
  FakeSmtp smtp;
  // PLAIN login is NUL, user, NUL, password. The length is given because the literal holds NUL
  // bytes, which would end a C-string constructor: 1 + 14 + 1 + 9 = 25.
  smtp.RequireLogin(Base64Of(std::string("\0me@example.com\0mail-pass", 25)));
  NotifyChannel c{"mail", ChannelKind::Email, smtp.Url(), "me@example.com", "me@example.com",
                  {"a@example.com", "b@example.com"}, {}};
  c.secrets.password = "mail-pass";
  DigestItem i;
  i.watchId = 1;
  i.alert.kind = AlertKind::NewItem;
  i.alert.query = "q";
  i.alert.itemId = "12345";
  // In SMTP DATA a line that starts with '.' must be doubled, or the server would read it as the
  // end of the message.
  i.alert.title = ".line starting with a dot";
  const SendOutcome r = SendMessage(c, DigestMessage(ChannelKind::Email, {i}), 10, NowMs());
  ASSERT_EQ(r.state, SendState::Accepted) << r.reason;
  const auto mails = smtp.Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].from, "<me@example.com>");
  EXPECT_EQ(mails[0].to, (std::vector<std::string>{"<a@example.com>", "<b@example.com>"}));
  const std::string& data = mails[0].data;
  // A non-ASCII subject goes out as a UTF-8 encoded word in base64.
  EXPECT_NE(data.find("Subject: =?UTF-8?B?" + Base64Of("Quillark 监控提醒：1条") + "?="), std::string::npos) << data;
  EXPECT_NE(data.find("multipart/alternative"), std::string::npos);
  EXPECT_NE(data.find("Content-Type: text/plain; charset=utf-8"), std::string::npos);
  EXPECT_NE(data.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
  EXPECT_EQ(data.find("mail-pass"), std::string::npos);

  // A refused recipient can never succeed; a busy server may later.
  smtp.RefuseRecipients("550 5.1.1 no such user");
  EXPECT_EQ(TestChannel(c, 10).state, SendState::Refused);
  smtp.RefuseRecipients("451 4.3.0 try again later");
  const SendOutcome busy = TestChannel(c, 10);
  EXPECT_EQ(busy.state, SendState::Retry);
  EXPECT_EQ(busy.reason.rfind("SMTP 451", 0), 0u) << busy.reason;
  smtp.RefuseRecipients("");
  c.secrets.password = "wrong";
  EXPECT_EQ(TestChannel(c, 10).state, SendState::Refused);
}

TEST(NotifyMail, PlainSmtpOnlyToThisMachine) {
  const struct {
    const char* url;
    const char* sent;
    bool tls;
  } cases[] = {
      {"smtps://smtp.qq.com", "smtps://smtp.qq.com:465/", true},
      {"smtp://smtp.example.com", "smtp://smtp.example.com:587/", true},
      {"smtp://smtp.example.com:25", "smtp://smtp.example.com:25/", true},
      {"smtp://127.0.0.1:2525", "smtp://127.0.0.1:2525/", false},
      {"smtp://localhost", "smtp://localhost:587/", false},
      {"smtp://127.0.0.1.evil.example", "smtp://127.0.0.1.evil.example:587/", true},
      {"smtp://localhost.evil.example", "smtp://localhost.evil.example:587/", true},
  };
  for (const auto& c : cases) {
    const MailServer s = MailServerOf(c.url);
    EXPECT_EQ(s.problem, "") << c.url;
    EXPECT_EQ(s.url, c.sent);
    EXPECT_EQ(s.requireTls, c.tls) << c.url;
  }
  EXPECT_NE(MailServerOf("http://smtp.example.com").problem, "");
}

}  // namespace
}  // namespace quillark
