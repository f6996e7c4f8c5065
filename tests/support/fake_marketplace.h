// The fake marketplace: one in-process HTTP server on loopback that answers
// for every host role at "<role>.localhost:<port>" (role name lowercased;
// libcurl resolves every *.localhost name to loopback). It routes by the Host
// header and the path, serves fixtures and programmable answers, records every
// request, and can misbehave on purpose (empty body, error status, delay,
// reset mid-body, slow trickle, trickle forever, huge answer, redirect).
//
// Only one FakeMarketplace should live at a time: it points the process-wide
// host table at itself and resets it when destroyed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/web/hosts.h"

namespace quillark::testing {

struct RecordedRequest {
  std::string method;  // "GET", "POST", "HEAD"
  std::string host;    // the Host header as sent, e.g. "taobaosearchhost.localhost:41234"
  std::string target;  // the request target as sent: path and query
  std::string path;    // target up to "?"
  std::string body;
  // Every header line as received, in order, names as the client spelled them.
  std::vector<std::pair<std::string, std::string>> headers;

  // Value of the first header of that name (case ignored), "" if absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // Every value of that name (case ignored), in order.
  std::vector<std::string> HeaderValues(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::string body;
  std::string contentType = "text/html";
  // Extra response headers, names spelled as given (e.g. {"set-cookie", "a=1"});
  // headers of the same name (case ignored) go out in this order.
  std::vector<std::pair<std::string, std::string>> headers;
  int delayMs = 0;  // wait before answering at all
  enum class Fault {
    None,
    EmptyBody,    // status as given, no body bytes
    ResetMidBody, // announce the whole body, send the first half, then reset the connection
    Trickle,      // send the body trickleBytesPerChunk bytes at a time, trickleDelayMs apart
    Redirect,     // status 302 (or `status` when it is 3xx) to redirectTo
    // The body, then one byte every trickleDelayMs (chunked, no length) until
    // the client goes away or the server stops: never silent, never done.
    TrickleForever,
    // An answer of largeBytes bytes (Content-Length announced), made on the
    // fly by repeating the body ('x' when empty), never held in memory.
    Large,
  } fault = Fault::None;
  std::string redirectTo;  // absolute URL, or a path on the same host
  int trickleBytesPerChunk = 1;
  int trickleDelayMs = 50;
  std::size_t largeBytes = 0;
};

// Convenience builders for the usual answers.
Response Ok(std::string body, std::string contentType = "text/html");
Response Status(int status, std::string body);
Response RedirectTo(std::string location, int status = 302);

class FakeMarketplace {
 public:
  // Starts on 127.0.0.1 at an ephemeral port and points every host role at
  // "http://<lowercased role>.localhost:<port>". `workers` answers are
  // served at once (a benchmark with many concurrent clients asks for more).
  explicit FakeMarketplace(int workers = 16);
  // Stops the server (cutting delayed and trickling answers short) and resets
  // the host table.
  ~FakeMarketplace();
  FakeMarketplace(const FakeMarketplace&) = delete;
  FakeMarketplace& operator=(const FakeMarketplace&) = delete;

  int Port() const;
  // "<lowercased role>.localhost:<port>"
  std::string Host(HostRole role) const;
  // "http://" + Host(role) + pathAndQuery
  std::string Url(HostRole role, std::string_view pathAndQuery) const;

  // Routes are keyed by role and exact path; the query is ignored. A path
  // ending in "/*" answers every path of that folder without a route of its
  // own (a token in the path, say). A later
  // route for the same role and path replaces the earlier one. Subdomains of
  // a role's host ("shop1.<role>.localhost") route as that role.
  void Serve(HostRole role, std::string path, Response r);
  void Handle(HostRole role, std::string path, std::function<Response(const RecordedRequest&)> h);
  void ServeFixture(HostRole role, std::string path, std::string fixture,
                    std::string contentType = "text/html");
  // The handler now routed at `role` and `path`, empty when none: a route
  // that answers only some requests hands the rest to the one it replaces.
  std::function<Response(const RecordedRequest&)> HandlerOf(HostRole role, const std::string& path) const;

  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> RequestsTo(HostRole role) const;
  void ClearRequests();
  // True once at least `n` requests were recorded (since the last
  // ClearRequests); false when `timeoutMs` passed first.
  bool WaitForRequests(std::size_t n, int timeoutMs) const;

  // Writes "Role=http://<role>.localhost:<port>" lines for every role, for
  // QUILLARK_HOSTS. Returns `path`.
  std::string WriteHostsFile(const std::string& path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Bytes of tests/fixtures/<relPath>; throws std::runtime_error when missing.
std::string Fixture(const std::string& relPath);

}  // namespace quillark::testing
