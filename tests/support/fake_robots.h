// Fake group robots of DingTalk, WeCom and Feishu on the fake marketplace:
// they answer as the services do, check each signature byte for byte with
// their own computation (a token given a secret must come signed by it,
// within an hour of their clock), keep what they received, and answer
// errors and throttling on demand. The demo shows their inbox at
// /demo/robot-inbox on the maker's site host.
#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/fake_marketplace.h"

namespace quillark::testing {

struct RobotReceived {
  HostRole role = HostRole::DingTalkRobotHost;
  std::string token;  // access_token, key, or the hook's path token
  std::string title;  // DingTalk's markdown title
  std::string text;   // DingTalk's markdown text, WeCom's content, Feishu's text
  bool signedRequest = false;
  std::string body;
};

inline std::string RobotBase64(const unsigned char* bytes, std::size_t n) {
  std::string out(4 * ((n + 2) / 3), '\0');
  out.resize(static_cast<std::size_t>(
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(n))));
  return out;
}

inline std::string RobotHmac(const std::string& key, const std::string& message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), digest, &n);
  return RobotBase64(digest, n);
}

// '+', '/' and '=' of Base64 percent-encoded, as a query value carries them.
inline std::string RobotUrlEncoded(const std::string& b64) {
  std::string out;
  for (char c : b64) out += c == '+' ? "%2B" : c == '/' ? "%2F" : c == '=' ? "%3D" : std::string(1, c);
  return out;
}

// The raw value of a query parameter as sent ("" when absent).
inline std::string RobotQueryValue(const std::string& target, const std::string& name) {
  const auto q = target.find('?');
  if (q == std::string::npos) return {};
  std::size_t at = q + 1;
  while (at <= target.size()) {
    auto end = target.find('&', at);
    if (end == std::string::npos) end = target.size();
    const std::string param = target.substr(at, end - at);
    if (param.rfind(name + "=", 0) == 0) return param.substr(name.size() + 1);
    at = end + 1;
  }
  return {};
}

// The string value of the first "name": "..." in a JSON text, unescaped.
inline std::string RobotJsonText(const std::string& json, const std::string& name) {
  const std::string lead = "\"" + name + "\":\"";
  const auto at = json.find(lead);
  if (at == std::string::npos) return {};
  std::string out;
  for (std::size_t i = at + lead.size(); i < json.size(); ++i) {
    if (json[i] == '"') break;
    if (json[i] != '\\' || i + 1 >= json.size()) {
      out.push_back(json[i]);
      continue;
    }
    const char e = json[++i];
    if (e == 'n') out.push_back('\n');
    else if (e == 'u' && i + 4 < json.size()) {
      out.push_back(static_cast<char>(std::strtol(json.substr(i + 1, 4).c_str(), nullptr, 16)));
      i += 4;
    } else out.push_back(e);
  }
  return out;
}

struct FakeRobots {
  mutable std::mutex mutex;
  std::vector<RobotReceived> inbox;
  std::map<std::string, std::string> secrets;  // token or key -> its signing secret
  std::deque<Response> next;                   // answers to give instead, first to last
  std::function<std::int64_t()> clock;         // the robots' time in ms (empty: this machine's)

  void SetSecret(const std::string& token, const std::string& secret) {
    std::lock_guard lock(mutex);
    secrets[token] = secret;
  }
  void Queue(Response r) {
    std::lock_guard lock(mutex);
    next.push_back(std::move(r));
  }
  std::vector<RobotReceived> Inbox() const {
    std::lock_guard lock(mutex);
    return inbox;
  }
  void SetClock(std::function<std::int64_t()> c) {
    std::lock_guard lock(mutex);
    clock = std::move(c);
  }
  std::int64_t NowMs() const {
    std::function<std::int64_t()> c;
    {
      std::lock_guard lock(mutex);
      c = clock;
    }
    if (c) return c();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  Response Take(HostRole role, const RecordedRequest& r) {
    RobotReceived got;
    got.role = role;
    got.body = r.body;
    std::string secret;
    {
      std::lock_guard lock(mutex);
      if (!next.empty()) {
        Response scripted = next.front();
        next.pop_front();
        return scripted;
      }
    }
    const auto answer = [](const std::string& json) { return Ok(json, "application/json"); };
    switch (role) {
      case HostRole::DingTalkRobotHost: {
        got.token = RobotQueryValue(r.target, "access_token");
        got.title = RobotJsonText(r.body, "title");
        got.text = RobotJsonText(r.body, "text");
        const std::string stamp = RobotQueryValue(r.target, "timestamp");
        const std::string sign = RobotQueryValue(r.target, "sign");
        got.signedRequest = !sign.empty();
        if (got.token.empty()) return answer("{\"errcode\":300001,\"errmsg\":\"token is not exist\"}");
        if (Secret(got.token, secret) &&
            (stamp.empty() || std::llabs(std::atoll(stamp.c_str()) - NowMs()) > 3600000 ||
             sign != RobotUrlEncoded(RobotHmac(secret, stamp + "\n" + secret))))
          return answer("{\"errcode\":310000,\"errmsg\":\"sign not match\"}");
        break;
      }
      case HostRole::WeComRobotHost:
        got.token = RobotQueryValue(r.target, "key");
        got.text = RobotJsonText(r.body, "content");
        if (got.token.empty() || got.token == "wrong-key") return answer("{\"errcode\":93000,\"errmsg\":\"invalid webhook url\"}");
        if (got.text.size() > 4096) return answer("{\"errcode\":40058,\"errmsg\":\"content exceed max length 4096\"}");
        break;
      case HostRole::FeishuRobotHost: {
        got.token = r.path.substr(r.path.rfind('/') + 1);
        got.text = RobotJsonText(r.body, "text");
        const std::string stamp = RobotJsonText(r.body, "timestamp");
        const std::string sign = RobotJsonText(r.body, "sign");
        got.signedRequest = !sign.empty();
        if (r.body.size() >= 20 * 1024) return answer("{\"code\":9499,\"msg\":\"request body too large\"}");
        if (Secret(got.token, secret) &&
            (stamp.empty() || std::llabs(std::atoll(stamp.c_str()) * 1000 - NowMs()) > 3600000 ||
             sign != RobotHmac(stamp + "\n" + secret, "")))
          return answer("{\"code\":19021,\"data\":{},\"msg\":\"sign match fail or timestamp is not within one hour "
                        "from current time\"}");
        std::lock_guard lock(mutex);
        inbox.push_back(std::move(got));
        return answer("{\"StatusCode\":0,\"StatusMessage\":\"success\",\"code\":0,\"data\":{},\"msg\":\"success\"}");
      }
      default:
        return Status(404, "no robot here");
    }
    std::lock_guard lock(mutex);
    inbox.push_back(std::move(got));
    return answer("{\"errcode\":0,\"errmsg\":\"ok\"}");
  }

 private:
  bool Secret(const std::string& token, std::string& secret) const {
    std::lock_guard lock(mutex);
    const auto it = secrets.find(token);
    if (it == secrets.end()) return false;
    secret = it->second;
    return true;
  }
};

// Serves the three robots on `m`; the inbox (kind, token's last 4, title and
// text of every message taken) at /demo/robot-inbox on MakerSiteHost.
inline std::shared_ptr<FakeRobots> ServeRobots(FakeMarketplace& m, int latencyMs = 0) {
  auto robots = std::make_shared<FakeRobots>();
  const auto route = [&m, robots, latencyMs](HostRole role, const std::string& path) {
    m.Handle(role, path, [robots, role, latencyMs](const RecordedRequest& r) {
      Response answer = robots->Take(role, r);
      answer.delayMs = std::max(answer.delayMs, latencyMs);
      return answer;
    });
  };
  route(HostRole::DingTalkRobotHost, "/robot/send");
  route(HostRole::WeComRobotHost, "/cgi-bin/webhook/send");
  route(HostRole::FeishuRobotHost, "/open-apis/bot/v2/hook/*");
  m.Handle(HostRole::MakerSiteHost, "/demo/robot-inbox", [robots](const RecordedRequest&) {
    std::string page;
    for (const RobotReceived& got : robots->Inbox()) {
      const char* kind = got.role == HostRole::DingTalkRobotHost ? "dingtalk"
                         : got.role == HostRole::WeComRobotHost  ? "wecom"
                                                                 : "feishu";
      page += std::string("== ") + kind + " ****" + (got.token.size() > 4 ? got.token.substr(got.token.size() - 4) : "") +
              (got.signedRequest ? " (signed)" : "") + "\n";
      if (!got.title.empty()) page += got.title + "\n";
      page += got.text + "\n\n";
    }
    if (page.empty()) page = "no message yet\n";
    return Ok(page, "text/plain; charset=utf-8");
  });
  return robots;
}

}  // namespace quillark::testing
