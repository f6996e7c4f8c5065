/*
 * Fetches a URL straight into an AtomicFile and commits that file only after a complete,
 * successful transfer. Every refusal is recorded in the RequestRecord. The steps run in a fixed
 * order: scheme check, temporary file, transfer, write-error check, commit, then one last progress
 * call.
 */
#include "core/web/download.h"

#include "core/io/atomic_file.h"
#include "core/text/text.h"
#include "core/web/transfer.h"

namespace quillark {

bool DownloadToFile(const std::string& url, const std::string& path, const DownloadOptions& options,
                    RequestResult* result) {
  web::RequestRecord record(HttpMethod::Get, result);
  const std::string lowered = AsciiLowered(url.substr(0, 8));
  const bool https = lowered.rfind("https://", 0) == 0;
  const bool http = lowered.rfind("http://", 0) == 0;
  if (!https && !(options.allowPlainHttp && http)) {
    record.SetUrl(url);
    record.Refuse(CURLE_UNSUPPORTED_PROTOCOL, options.allowPlainHttp ? "not an http or https address"
                                                                     : "not an https address");
    return false;
  }
  // The temporary file first: no request goes out when it cannot be written.
  AtomicFile file(path);
  if (!file.Ok()) {
    record.SetUrl(url);
    record.Refuse(CURLE_WRITE_ERROR, "cannot write " + path + ": " + file.Error());
    return false;
  }

  web::Transfer t;
  t.settings = DownloadSettings();
  t.cap = static_cast<std::size_t>(options.maxBytes);
  t.file = &file;
  t.progress = options.progress;
  web::Easy easy = web::NewEasy(url, t, record);
  if (!easy) return false;
  CURL* h = easy.get();
  const char* protocols = options.allowPlainHttp ? "http,https" : "https";
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
  // A download that starts on https may only be redirected to https; one that starts on http may
  // follow to either scheme when plain http is allowed.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : protocols);
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  const web::Outcome outcome = web::Perform(t, record);
  // Checked before the outcome: a failed write also fails the transfer, and this check reports the
  // file's own error instead.
  if (t.writeFailed) {
    record.Refuse(CURLE_WRITE_ERROR, "cannot write " + path + ": " + file.Error());
    return false;
  }
  if (outcome != web::Outcome::Done) return false;
  if (!file.Commit()) {
    record.Refuse(CURLE_WRITE_ERROR, "cannot write " + path + ": " + file.Error());
    return false;
  }
  if (options.progress) {
    const auto received = static_cast<std::int64_t>(t.bodyBytes);
    curl_off_t total = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    // curl reports -1 for an unknown length, so any value not above 0 is passed on as 0.
    options.progress(received, total > 0 ? static_cast<std::int64_t>(total) : 0);
  }
  return true;
}

}  // namespace quillark
