/*
 * Builds and reads the requests that carry a message to DingTalk, WeCom and Feishu robots, and
 * routes mail to SendMail. SendMessage picks the path. For a robot, SendRobot builds and signs the
 * request with BuildRobotRequest and posts it. ReadRobotAnswer then turns the status and the JSON
 * answer into Accepted, Retry or Refused. DigestLimitsFor and DigestMessage render a digest in
 * each kind's form, and a small JSON reader looks only at the answer's top-level members.
 */
#include "core/notify/services.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <chrono>

#include "core/text/encoding.h"
#include "core/web/hosts.h"
#include "core/web/http.h"

namespace quillark {

namespace {

// Answers that can never turn into success as the channel is set up: a bad
// signature, a token or key the service does not know, a robot that refuses
// this sender.
bool Permanent(ChannelKind kind, long code) {
  switch (kind) {
    // Email always answers false: SMTP replies are classified in SendMail.
    case ChannelKind::DingTalk: return code == 310000 || code == 300001;
    case ChannelKind::WeCom: return code == 93000;
    case ChannelKind::Feishu: return code == 19021 || code == 19022 || code == 19024;
    case ChannelKind::Email: break;
  }
  return false;
}

// A server's words in a reason: one line, no control character, bounded.
std::string ServerWords(std::string_view text) {
  std::string out;
  // Only the first 200 bytes are kept, and each control byte is replaced by a space.
  for (char c : text.substr(0, 200)) out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c);
  return out;
}

std::size_t SkipSpace(std::string_view j, std::size_t at) {
  while (at < j.size() && (j[at] == ' ' || j[at] == '\t' || j[at] == '\r' || j[at] == '\n')) ++at;
  return at;
}

// Writes a code point as one to four UTF-8 bytes, chosen by its range: U+00E9, under 0x800,
// becomes the two bytes C3 A9.
void AppendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Reads the string starting at j[at] == '"'; returns the index after it, or
// npos when it never ends.
std::size_t ReadString(std::string_view j, std::size_t at, std::string* out) {
  for (++at; at < j.size(); ++at) {
    const char c = j[at];
    if (c == '"') return at + 1;
    if (c != '\\') {
      if (out) out->push_back(c);
      continue;
    }
    // An escape needs a following character; a backslash at the very end leaves the string
    // unterminated.
    if (++at >= j.size()) return std::string_view::npos;
    const char e = j[at];
    if (e == 'u') {
      if (at + 4 >= j.size()) return std::string_view::npos;
      unsigned cp = 0;
      for (int k = 1; k <= 4; ++k) {
        const char h = j[at + k];
        cp = cp * 16 + static_cast<unsigned>(h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                                                  : h >= 'A' && h <= 'F' ? h - 'A' + 10 : 0);
      }
      at += 4;
      if (out) AppendUtf8(*out, cp >= 0xD800 && cp < 0xE000 ? 0xFFFD : cp);
    } else if (out) {
      // \n, \t, \r, \b and \f map to control characters; any other escaped character, such as \"
      // or \/, stands for itself.
      out->push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == 'b' ? '\b' : e == 'f' ? '\f' : e);
    }
  }
  return std::string_view::npos;
}

// Skips one value of any kind; npos when it is malformed or cut off.
std::size_t SkipValue(std::string_view j, std::size_t at) {
  at = SkipSpace(j, at);
  if (at >= j.size()) return std::string_view::npos;
  if (j[at] == '"') return ReadString(j, at, nullptr);
  if (j[at] == '{' || j[at] == '[') {
    // Brackets are counted without telling { from [, and strings are skipped whole so brackets
    // inside them do not count.
    int depth = 0;
    while (at < j.size()) {
      const char c = j[at];
      if (c == '"') {
        at = ReadString(j, at, nullptr);
        if (at == std::string_view::npos) return at;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return at + 1;
      ++at;
    }
    return std::string_view::npos;
  }
  // A number, true, false or null runs until a delimiter or whitespace; its text is not checked.
  while (at < j.size() && j[at] != ',' && j[at] != '}' && j[at] != ']' && j[at] != ' ' && j[at] != '\n' &&
         j[at] != '\r' && j[at] != '\t')
    ++at;
  return at;
}

std::string Base64(const unsigned char* bytes, std::size_t n) {
  // The buffer has room for four characters per three bytes, rounded up, and is then trimmed to
  // what OpenSSL reports written: 32 HMAC bytes give 44 characters.
  std::string out(4 * ((n + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(n));
  out.resize(static_cast<std::size_t>(std::max(written, 0)));
  return out;
}

SendOutcome SendRobot(const NotifyChannel& channel, const OutgoingMessage& message, int timeoutSeconds,
                      std::int64_t nowMs) {
  const RobotRequest request = BuildRobotRequest(channel, message, nowMs);
  std::string headers = "Content-Type: application/json; charset=utf-8";
  RequestResult result;
  // The request object's one time-out bounds each wait; the whole request
  // ends after twice that.
  const std::string answer = HttpComRequest(request.url, HttpMethod::Post, request.body, nullptr, &headers,
                                            std::max(1, timeoutSeconds / 2), RequestProfile::Lookup, &result);
  // The reason is filtered against this channel's secrets with WithoutSecrets before it is
  // returned.
  SendOutcome out = ReadRobotAnswer(channel.kind, result, answer);
  out.reason = WithoutSecrets(std::move(out.reason), channel);
  return out;
}

}  // namespace

// mail.cpp
SendOutcome SendMail(const NotifyChannel& channel, const OutgoingMessage& message, int timeoutSeconds);

std::string Base64Of(std::string_view bytes) {
  return Base64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Wall-clock milliseconds since the epoch, the time the robot signatures are made with.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Starts from DigestLimits' own defaults (50 lines, 9000 bytes, no item limit) and changes only
// what a kind needs; mail is bounded mostly by its 2000 items and 4 MiB.
DigestLimits DigestLimitsFor(ChannelKind kind) {
  DigestLimits l;
  switch (kind) {
    case ChannelKind::WeCom:
      l.maxBytes = 4096;
      break;
    case ChannelKind::Email:
      l.maxLines = 1 << 20;
      l.maxBytes = 4u << 20;
      l.maxItems = 2000;
      break;
    case ChannelKind::DingTalk:
    case ChannelKind::Feishu:
      // The JSON body stays under 20 KB: escaping at most doubles a byte.
      l.maxBytes = 9000;
      break;
  }
  return l;
}

OutgoingMessage DigestMessage(ChannelKind kind, const std::vector<DigestItem>& items) {
  OutgoingMessage m;
  const DigestLimits limits = DigestLimitsFor(kind);
  switch (kind) {
    case ChannelKind::DingTalk:
    case ChannelKind::WeCom: {
      const DigestText d = RenderDigest(items, DigestFormat::Markdown, limits);
      m.title = d.title;
      m.markdown = d.body;
      break;
    }
    case ChannelKind::Feishu: {
      const DigestText d = RenderDigest(items, DigestFormat::Text, limits);
      m.title = d.title;
      m.text = d.body;
      break;
    }
    case ChannelKind::Email: {
      const DigestText d = RenderDigest(items, DigestFormat::Text, limits);
      m.title = d.title;
      m.text = d.body;
      // The HTML is rendered and cut on its own, so its cut can fall at a different line than the
      // text's; the subject comes from the text rendering.
      m.html = RenderDigest(items, DigestFormat::Html, limits).body;
      break;
    }
  }
  return m;
}

OutgoingMessage TestMessage() {
  const std::string words = "Quillark 通知测试";
  return {words, words, words, "<html><body><p>" + words + "</p></body></html>"};
}

// The key and message are raw bytes; the 32-byte SHA-256 HMAC comes back in Base64.
std::string HmacSha256Base64(std::string_view key, std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), digest, &length);
  return Base64(digest, length);
}

std::string DingTalkSign(std::string_view secret, std::int64_t timestampMs) {
  // For DingTalk the secret is the key, and the signed message is the millisecond timestamp, a
  // line break and the secret again.
  return HmacSha256Base64(secret, std::to_string(timestampMs) + "\n" + std::string(secret));
}

std::string FeishuSign(std::string_view secret, std::int64_t timestampSeconds) {
  // Feishu's signature is built the other way round: the key is the timestamp in seconds, a line
  // break and the secret, and the signed message is empty.
  return HmacSha256Base64(std::to_string(timestampSeconds) + "\n" + std::string(secret), "");
}

std::string JsonString(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (ch == '\n') {
      out += "\\n";
    } else if (c < 0x20) {
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out + "\"";
}

std::optional<std::string> JsonMember(std::string_view j, std::string_view name) {
  std::size_t at = SkipSpace(j, 0);
  if (at >= j.size() || j[at] != '{') return std::nullopt;
  at = SkipSpace(j, at + 1);
  // Only top-level members are looked at, in order; the first one with the name wins, and a
  // malformed or cut-off object before it gives nullopt.
  while (at < j.size() && j[at] == '"') {
    std::string key;
    at = ReadString(j, at, &key);
    if (at == std::string_view::npos) return std::nullopt;
    at = SkipSpace(j, at);
    if (at >= j.size() || j[at] != ':') return std::nullopt;
    at = SkipSpace(j, at + 1);
    if (key == name) {
      // A string comes back unescaped, and any other value as its raw text, so "errcode":0 gives
      // "0".
      if (at < j.size() && j[at] == '"') {
        std::string value;
        if (ReadString(j, at, &value) == std::string_view::npos) return std::nullopt;
        return value;
      }
      const std::size_t end = SkipValue(j, at);
      if (end == std::string_view::npos) return std::nullopt;
      return std::string(j.substr(at, end - at));
    }
    at = SkipValue(j, at);
    if (at == std::string_view::npos) return std::nullopt;
    at = SkipSpace(j, at);
    if (at < j.size() && j[at] == ',') at = SkipSpace(j, at + 1);
  }
  return std::nullopt;
}

RobotRequest BuildRobotRequest(const NotifyChannel& c, const OutgoingMessage& m, std::int64_t nowMs) {
  RobotRequest r;
  const ChannelSecrets& s = c.secrets;
  switch (c.kind) {
    case ChannelKind::DingTalk:
      r.url = UrlFor(HostRole::DingTalkRobotHost, "https", "/robot/send?access_token=" + s.token);
      // A signature is added only when a secret is set; its Base64 is URL-encoded because it can
      // hold +, / and =.
      if (!s.secret.empty())
        r.url += "&timestamp=" + std::to_string(nowMs) + "&sign=" + UrlEncodeUtf8(DingTalkSign(s.secret, nowMs), true);
      r.body = "{\"msgtype\":\"markdown\",\"markdown\":{\"title\":" + JsonString(m.title) +
               ",\"text\":" + JsonString(m.markdown) + "}}";
      break;
    case ChannelKind::WeCom:
      r.url = UrlFor(HostRole::WeComRobotHost, "https", "/cgi-bin/webhook/send?key=" + s.key);
      r.body = "{\"msgtype\":\"markdown\",\"markdown\":{\"content\":" + JsonString(m.markdown) + "}}";
      break;
    case ChannelKind::Feishu: {
      r.url = UrlFor(HostRole::FeishuRobotHost, "https", "/open-apis/bot/v2/hook/" + s.token);
      std::string sign;
      if (!s.secret.empty()) {
        // Feishu takes the timestamp in seconds, as a JSON string, next to the signature inside
        // the body rather than in the URL.
        const std::int64_t seconds = nowMs / 1000;
        sign = "\"timestamp\":\"" + std::to_string(seconds) + "\",\"sign\":" + JsonString(FeishuSign(s.secret, seconds)) +
               ",";
      }
      r.body = "{" + sign + "\"msg_type\":\"text\",\"content\":{\"text\":" + JsonString(m.text) + "}}";
      break;
    }
    case ChannelKind::Email:
      // Mail never goes through this request: SendMessage sends Email kinds to SendMail, so the
      // empty url and body are not posted.
      break;
  }
  return r;
}

SendOutcome ReadRobotAnswer(ChannelKind kind, const RequestResult& result, const std::string& body) {
  SendOutcome out;
  // Checks go from the transport to the answer. A cancelled request, or one with no HTTP status or
  // with a curl error but no error status, keeps SendOutcome's default state and gets only a
  // reason.
  if (result.cancelled) {
    out.reason = "stopped";
    return out;
  }
  if (result.status == 0 || (result.curlCode != 0 && result.status < 400)) {
    out.reason = "curl " + std::to_string(result.curlCode) + ": " + ServerWords(result.curlError);
    return out;
  }
  if (result.status >= 400) {
    // Server errors and 429 may pass later and are retried; any other 4xx is refused.
    out.state = result.status >= 500 || result.status == 429 ? SendState::Retry : SendState::Refused;
    out.reason = "HTTP " + std::to_string(result.status);
    return out;
  }
  const bool feishu = kind == ChannelKind::Feishu;
  std::optional<std::string> code = JsonMember(body, feishu ? "code" : "errcode");
  std::optional<std::string> words = JsonMember(body, feishu ? "msg" : "errmsg");
  // Feishu answers with code and msg, or with StatusCode and StatusMessage when code is missing.
  if (!code && feishu) {
    code = JsonMember(body, "StatusCode");
    words = JsonMember(body, "StatusMessage");
  }
  // The result code must be a plain integer; an answer without one is not read as success.
  if (!code || code->empty() || code->find_first_not_of("-0123456789") != std::string::npos) {
    out.reason = "HTTP " + std::to_string(result.status) + ": the answer holds no result code";
    return out;
  }
  const long n = std::strtol(code->c_str(), nullptr, 10);
  // Only code 0 is success, so {"errcode":0,"errmsg":"ok"} is Accepted.
  if (n == 0) {
    out.state = SendState::Accepted;
    return out;
  }
  // Throttling (DingTalk 130101, WeCom 45009, Feishu 11232) and codes not
  // known to be final wait for the next run.
  out.state = Permanent(kind, n) ? SendState::Refused : SendState::Retry;
  // The reason keeps the service's code and, when present, its message shortened by ServerWords.
  out.reason = std::string(feishu ? "code " : "errcode ") + *code + (words ? ": " + ServerWords(*words) : "");
  return out;
}

SendOutcome SendMessage(const NotifyChannel& channel, const OutgoingMessage& message, int timeoutSeconds,
                        std::int64_t nowMs) {
  if (channel.kind == ChannelKind::Email) return SendMail(channel, message, timeoutSeconds);
  return SendRobot(channel, message, timeoutSeconds, nowMs);
}

}  // namespace quillark
