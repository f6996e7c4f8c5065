// Mail through an SMTP server with libcurl: TLS from the start (smtps://) or
// STARTTLS required (smtp://), plain only to a mail relay on this machine.
// The message has a text/plain and a text/html part.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>

#include "core/notify/services.h"
#include "core/text/text.h"
#include "core/threads/threads.h"
#include "core/web/http.h"
#include "core/web/request_log.h"

namespace quillark {

namespace {

bool IsLoopback(std::string host) {
  host = AsciiLowered(host);
  if (host == "localhost" || host == "[::1]" || host == "::1") return true;
  // 127.0.0.0/8, written as a dotted quad of numbers only.
  if (host.rfind("127.", 0) != 0) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return false;
  }
  return dots == 3;
}

// "=?UTF-8?B?...?=": a subject in Chinese, as RFC 2047 writes it.
std::string EncodedWord(std::string_view utf8) { return "=?UTF-8?B?" + Base64Of(utf8) + "?="; }

// The Date header is made from the system clock in UTC, which is why the offset is written as a
// fixed +0000.
std::string DateHeader() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buf[64];
  std::strftime(buf, sizeof buf, "Date: %a, %d %b %Y %H:%M:%S +0000", &utc);
  return buf;
}

// These deleters let unique_ptr free libcurl's lists, MIME trees and handles on every return path.
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

// A non-zero return makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK, which
// SendMail reports as "stopped".
int OnProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return CancelRequested() ? 1 : 0; }

void AddTextPart(curl_mime* mime, const std::string& body, const char* type) {
  curl_mimepart* part = curl_mime_addpart(mime);
  curl_mime_data(part, body.data(), body.size());
  curl_mime_type(part, type);
  // Base64 keeps long lines and any byte safe on the way.
  curl_mime_encoder(part, "base64");
}

}  // namespace

MailServer MailServerOf(const std::string& smtpUrl) {
  MailServer out;
  CURLU* u = curl_url();
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  // On any parse failure the problem is set and url stays empty; the libcurl strings are freed
  // below either way, and curl_free accepts null.
  if (u == nullptr || curl_url_set(u, CURLUPART_URL, smtpUrl.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK ||
      curl_url_get(u, CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    out.problem = "not an smtps:// or smtp:// address";
  } else {
    const std::string s = AsciiLowered(scheme);
    if (s != "smtps" && s != "smtp") {
      out.problem = "not an smtps:// or smtp:// address";
    } else {
      const bool hasPort = curl_url_get(u, CURLUPART_PORT, &port, 0) == CURLUE_OK;
      if (!hasPort) curl_url_set(u, CURLUPART_PORT, s == "smtps" ? "465" : "587", 0);
      out.requireTls = s == "smtps" || !IsLoopback(host);
      char* full = nullptr;
      if (curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK) out.url = full;
      curl_free(full);
    }
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(u);
  return out;
}

// An address that MailServerOf rejects is Refused before any connection is made; otherwise the
// transfer's result is classified as Accepted, Refused or Retry.
SendOutcome SendMail(const NotifyChannel& c, const OutgoingMessage& m, int timeoutSeconds) {
  SendOutcome out;
  const MailServer server = MailServerOf(c.smtpUrl);
  if (!server.problem.empty()) {
    out.state = SendState::Refused;
    out.reason = server.problem;
    return out;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    out.reason = "no transfer handle";
    return out;
  }
  CURL* h = easy.get();
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_URL, server.url.c_str());
  // Only the two mail protocols are allowed, and the empty proxy string keeps libcurl from using
  // any proxy, including one from environment variables.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(server.requireTls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  // Connecting may take half the time-out, at least one second, and the whole send the full
  // time-out: 30 gives 15 and 30, while 1 gives 1 and 1.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(std::max(1, timeoutSeconds / 2)));
  curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(std::max(1, timeoutSeconds)));
  // Progress reports must be switched on, or the cancel callback is never called.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  if (!c.user.empty()) {
    curl_easy_setopt(h, CURLOPT_USERNAME, c.user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, c.secrets.password.c_str());
  }
  const std::string from = "<" + c.from + ">";
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.c_str());
  std::unique_ptr<curl_slist, SlistDeleter> rcpt;
  std::string toHeader = "To: ";
  for (const std::string& to : c.to) {
    // release hands the list to curl_slist_append, and reset takes back the head it returns, so
    // the pointer owns the whole list.
    rcpt.reset(curl_slist_append(rcpt.release(), ("<" + to + ">").c_str()));
    // "To: " is four characters, so a longer header already holds an address and the next one is
    // comma-separated.
    toHeader += (toHeader.size() > 4 ? ", " : "") + to;
  }
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  // For SMTP, libcurl sends the CURLOPT_HTTPHEADER list as the mail's own headers.
  for (const std::string& line :
       {DateHeader(), "From: " + c.from, toHeader, "Subject: " + EncodedWord(m.title), std::string("MIME-Version: 1.0")})
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  // multipart/mixed holding one multipart/alternative: the text, then the HTML.
  std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(h));
  curl_mime* alternative = curl_mime_init(h);
  AddTextPart(alternative, m.text, "text/plain; charset=utf-8");
  AddTextPart(alternative, m.html, "text/html; charset=utf-8");
  curl_mimepart* part = curl_mime_addpart(mime.get());
  curl_mime_subparts(part, alternative);  // the part owns it from here
  curl_mime_type(part, "multipart/alternative");
  std::unique_ptr<curl_slist, SlistDeleter> inline_(curl_slist_append(nullptr, "Content-Disposition: inline"));
  // The final 1 hands the list to the part, which frees it with the MIME tree.
  curl_mime_headers(part, inline_.release(), 1);
  curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());

  const auto start = std::chrono::steady_clock::now();
  const CURLcode code = curl_easy_perform(h);
  long reply = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply);
  RequestResult logged;
  logged.status = reply;
  logged.curlCode = code;
  logged.curlError = code == CURLE_OK ? "" : (error[0] != '\0' ? error : curl_easy_strerror(code));
  logged.elapsedMs = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  LogRequest("MAIL", server.url, logged);
  if (code == CURLE_OK) {
    out.state = SendState::Accepted;
    return out;
  }
  // Failures that a later run cannot change count as final: a rejected login, missing TLS, a bad
  // address or protocol, a certificate that fails verification, or any 5xx SMTP reply. Everything
  // else waits for a retry.
  const bool final = code == CURLE_LOGIN_DENIED || code == CURLE_USE_SSL_FAILED || code == CURLE_URL_MALFORMAT ||
                     code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_PEER_FAILED_VERIFICATION ||
                     (reply >= 500 && reply < 600);
  out.state = final ? SendState::Refused : SendState::Retry;
  // The reason starts with the SMTP reply when one was read, else the curl code; the error text
  // goes through WithoutSecrets with the channel.
  out.reason = (reply != 0 ? "SMTP " + std::to_string(reply) + ": " : "curl " + std::to_string(code) + ": ") +
               WithoutSecrets(logged.curlError, c);
  // A cancelled send reports only "stopped", replacing the reason built above.
  if (code == CURLE_ABORTED_BY_CALLBACK) out.reason = "stopped";
  return out;
}

}  // namespace quillark
