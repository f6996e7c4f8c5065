// The channels file: what it keeps and how (private, whole), what it
// refuses, how secrets are shown, and the request log's masking of the
// robots' credentials.
#include "core/notify/channels.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/web/request_log.h"
#include "tests/watch/watch_test_support.h"

namespace quillark {
namespace {

using NotifyChannels = testing::WatchFolder;

// Each call builds a fresh list with one channel of every kind, so the saved copy and the expected
// copy never share state. The fields that hold secrets differ by kind: token for DingTalk and
// Feishu, key for WeCom, password for mail, and secret for signing.
std::vector<NotifyChannel> EveryKind() {
  NotifyChannel ding{"team-ding", ChannelKind::DingTalk, {}, {}, {}, {}, {}};
  ding.secrets.token = "0123456789abcdef0123456789abcdef";
  ding.secrets.secret = "SEC0123456789abcdef";
  NotifyChannel wecom{"wecom_1", ChannelKind::WeCom, {}, {}, {}, {}, {}};
  wecom.secrets.key = "693a91f6-7xxx-4bc4-97a0-0ec2sifa5aaa";
  NotifyChannel feishu{"fs", ChannelKind::Feishu, {}, {}, {}, {}, {}};
  feishu.secrets.token = "2c3d4e5f-aaaa-bbbb-cccc-1234567890ab";
  NotifyChannel mail{"mail", ChannelKind::Email, "smtps://smtp.example.com", "me@example.com", "me@example.com",
                     {"a@example.com", "b@example.com"}, {}};
  // The = and # inside the value check that the reader keeps everything after the key's first = as
  // the value, trailing blanks included.
  mail.secrets.password = "pass word with = and # ";  // blanks at the end are part of it
  return {ding, wecom, feishu, mail};
}

TEST_F(NotifyChannels, SavedPrivateAndReadBackAsTheyWere) {
  const std::string path = (dir_ / "data" / "notify.ini").string();
  ASSERT_TRUE(SaveChannels(path, EveryKind()));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Masking with 0777 keeps only the permission bits and drops the file-type bits of st_mode, so
  // 0600 means read and write for the owner and nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const ChannelsRead read = LoadChannels(path);
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.channels.size(), 4u);
  const std::vector<NotifyChannel> want = EveryKind();
  // The loaded list keeps the file's order, so index i of the read list matches index i of
  // EveryKind.
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(read.channels[i].name, want[i].name);
    EXPECT_EQ(read.channels[i].kind, want[i].kind);
    EXPECT_EQ(read.channels[i].to, want[i].to);
    EXPECT_EQ(read.channels[i].secrets.token, want[i].secrets.token);
    EXPECT_EQ(read.channels[i].secrets.key, want[i].secrets.key);
    EXPECT_EQ(read.channels[i].secrets.secret, want[i].secrets.secret);
    EXPECT_EQ(read.channels[i].secrets.password, want[i].secrets.password);
  }

  // Made readable by others by hand: private again once read.
  ::chmod(path.c_str(), 0644);
  // The result is ignored here; only the side effect on the file's mode is checked.
  LoadChannels(path);
  ::stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(NotifyChannels, MalformedFilesAreErrorsNamingTheLine) {
  const std::string path = (dir_ / "notify.ini").string();
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"[a]\nkind=slack\ntoken=x\n", ":2: unknown kind"},
      {"kind=dingtalk\n", ":1: expected [NAME]"},
      {"[bad name]\n", ":1: not a channel name"},
      {"[a]\nkind=wecom\nkey=k\n[a]\nkind=wecom\nkey=k\n", ":4: a second channel named a"},
      {"[a]\nkind=dingtalk\n", "channel a: --token is missing"},
      {"[a]\nkind=wecom\nkey=k\ncolour=red\n", ":4: unknown key colour"},
  };
  // Opening with trunc replaces the whole file each time, so no text from the case before can leak
  // into this one.
  for (const auto& c : cases) {
    std::ofstream(path, std::ios::trunc) << c.text;
    const ChannelsRead read = LoadChannels(path);
    // Only a substring is matched, so whatever comes before ":N:" in the message (such as the
    // path) does not matter. The missing-token case has no line number because it is a fault of a
    // whole channel and is named by the channel instead.
    EXPECT_NE(read.error.find(c.says), std::string::npos) << c.text << " -> " << read.error;
    // Any error yields no channels at all, not the ones read before the fault; in the duplicate
    // case the first [a] is valid, yet the list is still empty.
    EXPECT_TRUE(read.channels.empty()) << c.text;
  }
  // A file that does not exist is not an error; it only means there are no channels.
  EXPECT_EQ(LoadChannels((dir_ / "none.ini").string()).error, "");
}

TEST(NotifyChannelRules, NamesAddressesAndFieldsEachKindNeeds) {
  // The longest good name has 26 letters and 6 digits, which is 32 characters; the first bad one
  // is 33. Blanks, commas, slashes and non-ASCII letters are refused.
  for (const char* good : {"a", "Team-1_x", "abcdefghijklmnopqrstuvwxyz012345"}) EXPECT_TRUE(ValidChannelName(good)) << good;
  for (const char* bad : {"", "abcdefghijklmnopqrstuvwxyz0123456", "a b", "a,b", "团队", "a/b"})
    EXPECT_FALSE(ValidChannelName(bad)) << bad;
  for (const char* good : {"a@b.c", "first.last+tag@example.com"}) EXPECT_TRUE(ValidMailAddress(good)) << good;
  // An address needs exactly one @ with text on both sides, and no blanks, angle brackets or
  // commas. CR LF is refused because it would end the SMTP command line early and start another.
  for (const char* bad : {"", "a", "@b", "a@", "a@b@c", "a b@c", "<a@b>", "a@b,c@d", "a@b\r\nRCPT TO:<x@y>"})
    EXPECT_FALSE(ValidMailAddress(bad)) << bad;

  NotifyChannel c{"x", ChannelKind::Feishu, {}, {}, {}, {}, {}};
  EXPECT_EQ(ChannelProblem(c), "--token is missing");
  // The Feishu token becomes a segment of the webhook path (see the log cases below), so dots and
  // slashes in it are refused.
  c.secrets.token = "../../evil";
  EXPECT_NE(ChannelProblem(c), "");
  c.secrets.token = "tok";
  c.secrets.secret = "line\nbreak";
  EXPECT_NE(ChannelProblem(c).find("control character"), std::string::npos);
  // Problem texts name the command-line flags (--token, --smtp, --to). An http scheme is not
  // accepted as a mail server.
  NotifyChannel m{"m", ChannelKind::Email, "http://smtp.example.com", "a@b.c", {}, {"d@e.f"}, {}};
  EXPECT_NE(ChannelProblem(m).find("--smtp"), std::string::npos);
  m.smtpUrl = "smtps://smtp.example.com";
  EXPECT_EQ(ChannelProblem(m), "");
  m.to.clear();
  EXPECT_EQ(ChannelProblem(m), "--to is missing");
}

TEST(NotifyChannelRules, SecretsShowOnlyTheirLastFourAndOnlyWhenLong) {
  EXPECT_EQ(MaskSecret(""), "");
  EXPECT_EQ(MaskSecret("short-pass"), "****");  // the last 4 of 10 would be too much of it
  // 20 characters are long enough to show the last four behind four stars, while the 10 of
  // "short-pass" show none of them.
  EXPECT_EQ(MaskSecret("0123456789abcdefWXYZ"), "****WXYZ");
  for (const NotifyChannel& c : EveryKind()) {
    const std::string shown = MaskedTarget(c);
    // No raw secret of any field may appear anywhere in the text that is shown for a channel.
    for (const std::string* s : {&c.secrets.token, &c.secrets.key, &c.secrets.secret, &c.secrets.password})
      if (!s->empty()) {
        EXPECT_EQ(shown.find(*s), std::string::npos) << shown;
      }
  }
  // Both the 32-character token and the 19-character signing secret end in cdef, so each one shows
  // as ****cdef. A 19-character secret is therefore already long enough to show its last four.
  EXPECT_EQ(MaskedTarget(EveryKind()[0]),
            "https://oapi.dingtalk.com/robot/send?access_token=****cdef secret ****cdef");
  // In free text a whole secret becomes a bare ****, without its last four.
  EXPECT_EQ(WithoutSecrets("token 0123456789abcdef0123456789abcdef is wrong", EveryKind()[0]), "token **** is wrong");
}

TEST(NotifyRequestLog, RobotCredentialsAreMasked) {
  const struct {
    const char* url;
    const char* logged;
  } cases[] = {
      {"https://oapi.dingtalk.com/robot/send?access_token=abc123&timestamp=1700000000000&sign=x%2By%3D",
       "https://oapi.dingtalk.com/robot/send?access_token=****&timestamp=1700000000000&sign=****"},
      {"https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=693a91f6",
       "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=****"},
      {"https://open.feishu.cn/open-apis/bot/v2/hook/2c3d4e5f-aaaa", "https://open.feishu.cn/open-apis/bot/v2/hook/****"},
      // A marketplace keyword named key stays readable.
      {"http://dd-search.jd.com/?&key=%E8%BF%9E&callback=jQuery", "http://dd-search.jd.com/?&key=%E8%BF%9E&callback=jQuery"},
  };
  // Masking depends on host and path, not only on the parameter name: access_token and sign are
  // hidden, while timestamp stays. The WeCom key and the Feishu hook segment are hidden too, yet a
  // key parameter on a shop's search host stays readable. The encoded sign value x%2By%3D is
  // replaced in full.
  for (const auto& c : cases) EXPECT_EQ(MaskedForLog(c.url), c.logged);
}

}  // namespace
}  // namespace quillark
