// Talking to the services: the three group robots (DingTalk, WeCom, Feishu)
// over HTTPS through the web layer, and mail through an SMTP server. Each
// call sends one message and says what became of it; nothing here retries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/notify/channels.h"
#include "core/notify/digest.h"

namespace quillark {

struct RequestResult;

// One message in the forms the services take.
struct OutgoingMessage {
  std::string title;     // DingTalk's title, the mail's subject
  std::string markdown;  // DingTalk, WeCom
  std::string text;      // Feishu, the mail's text/plain part
  std::string html;      // the mail's text/html part
};

// The service's limits for a digest to a channel of `kind`: robots at most
// 50 lines (WeCom also 4096 bytes; DingTalk and Feishu keep well under
// their 20 KB bodies), mail every alert up to 2,000.
DigestLimits DigestLimitsFor(ChannelKind kind);
// The digest of `items` as a channel of `kind` takes it.
OutgoingMessage DigestMessage(ChannelKind kind, const std::vector<DigestItem>& items);
// "Quillark 通知测试" in every form.
OutgoingMessage TestMessage();

enum class SendState {
  Accepted,  // the service took it
  Retry,     // a transfer error, a server error, throttling: may succeed later
  Refused,   // can never succeed as configured (bad signature, wrong key, 4xx)
};

struct SendOutcome {
  SendState state = SendState::Retry;
  // UTF-8, no secret in it: the service's own errcode and errmsg, the HTTP
  // status, the SMTP reply or the transfer error. Empty when accepted.
  std::string reason;
};

std::string Base64Of(std::string_view bytes);
// Base64 of HMAC-SHA256(key, message).
std::string HmacSha256Base64(std::string_view key, std::string_view message);
// DingTalk: Base64 of HMAC-SHA256(key = secret, message = T + "\n" + secret),
// T in milliseconds (the query carries it URL-encoded).
std::string DingTalkSign(std::string_view secret, std::int64_t timestampMs);
// Feishu: Base64 of HMAC-SHA256(key = T + "\n" + secret, message = ""), T in seconds.
std::string FeishuSign(std::string_view secret, std::int64_t timestampSeconds);

// A robot's request: its address (secrets in it) and JSON body.
struct RobotRequest {
  std::string url;
  std::string body;
};
// The request that posts `message` to the robot channel, signed at `nowMs`
// (milliseconds since the epoch) when it has a secret.
RobotRequest BuildRobotRequest(const NotifyChannel& channel, const OutgoingMessage& message, std::int64_t nowMs);
// What a robot's answer means.
SendOutcome ReadRobotAnswer(ChannelKind kind, const RequestResult& result, const std::string& body);

// The member `name` of the JSON object `json` (top level only): a string's
// value unescaped, a number or literal as written; none when absent.
std::optional<std::string> JsonMember(std::string_view json, std::string_view name);
// `utf8` as a JSON string literal, quotes included.
std::string JsonString(std::string_view utf8);

// Where and how a mail channel's server is reached: the address with its
// port ("smtps://host:465", "smtp://host:587" unless given) and whether
// TLS is required (always but for plain smtp:// to a loopback address).
struct MailServer {
  std::string url;
  bool requireTls = true;
  std::string problem;  // why the address cannot be used; empty when it can
};
MailServer MailServerOf(const std::string& smtpUrl);

// Sends `message` through the channel within about `timeoutSeconds`,
// signed (robots) at `nowMs`.
SendOutcome SendMessage(const NotifyChannel& channel, const OutgoingMessage& message, int timeoutSeconds,
                        std::int64_t nowMs);

// Milliseconds since the epoch.
std::int64_t NowMs();

}  // namespace quillark
