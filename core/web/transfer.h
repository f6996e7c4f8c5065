// Internal to core/web: one libcurl transfer with the limits every routine
// shares (connect, silence, overall deadline, body cap), the stop and cancel
// checks, and the record of what happened (RequestResult and the log line).
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/web/http.h"
#include "core/web/request_profile.h"

namespace quillark {

class AtomicFile;

namespace web {

void EnsureCurl();

struct Transfer {
  RoutineSettings settings{};
  std::size_t cap = 0;     // largest body read
  CURL* easy = nullptr;
  std::size_t moved = 0;   // bytes received so far, headers included
  std::size_t bodyBytes = 0;
  std::string body;        // unless `file` takes the body
  std::string headers;     // the last response's header lines, CR LF separated
  bool gotHeaders = false; // the last response's header block was complete
  bool tooBig = false;
  AtomicFile* file = nullptr;  // downloads write here instead of `body`
  bool writeFailed = false;
  // Called between waits with bytes received and the announced total (0 when
  // unknown); false cancels the transfer.
  std::function<bool(std::int64_t received, std::int64_t total)> progress;
  // Sets one request's headers: called before the first request and before
  // each redirect the transfer follows, with that request's address and
  // whether it still goes to the first one's origin (scheme, host, port).
  // Cookies are matched for each request on its own, and the caller's own
  // cookies and credentials stay with the first origin. Returns whether the
  // request carried the user's session: its answer then renews it.
  std::function<bool(CURL* easy, const std::string& url, bool firstOrigin)> beforeRequest;
  std::string url;          // the address of the request under way
  long answerStatus = 0;    // of the answer under way
  bool answerHasLocation = false;
  bool skippingBody = false;  // the answer is a redirect to follow: its body is not kept
  std::size_t skipped = 0;
  char errorBuffer[CURL_ERROR_SIZE] = {};
};

enum class Outcome { Done, Failed, Stopped };

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// The record of one request: filled as it goes; when it goes out of scope it
// takes the elapsed time, writes the log line and hands the result to the
// caller's RequestResult.
class RequestRecord {
 public:
  RequestRecord(HttpMethod method, RequestResult* out);
  ~RequestRecord();
  RequestRecord(const RequestRecord&) = delete;
  RequestRecord& operator=(const RequestRecord&) = delete;

  // The address as requested (for the log).
  void SetUrl(std::string url) { url_ = std::move(url); }
  // The request never went out.
  void Refuse(int curlCode, std::string why);

  RequestResult result;

 private:
  const char* method_;
  RequestResult* out_;
  std::string url_;
  std::chrono::steady_clock::time_point start_;
};

// Percent-encodes the bytes a URL must not carry raw (controls, space, not
// ASCII): they would be refused or split the request line. The request log
// writes addresses the same way.
std::string EscapeUrlBytes(std::string_view url);

// A handle for `url` with the settings every routine shares; null when the
// address cannot be requested (the reason goes into `record`).
Easy NewEasy(const std::string& url, Transfer& t, RequestRecord& record);

// Runs the transfer to its end, a failure, the limits in t.settings, or a
// stop, and fills record.result. Redirects (at most 10, never from https to
// http) are followed here, one request at a time, so that each carries only
// what belongs to its own address.
Outcome Perform(Transfer& t, RequestRecord& record);

}  // namespace web
}  // namespace quillark
