#include "app/update_download.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cstdio>
#include <mutex>

#include "core/threads/threads.h"

namespace quillark {

namespace {

std::atomic<bool> g_allowPlainHttp{false};

struct Transfer {
  std::FILE* file = nullptr;
  UpdateDownload::Notify* notify = nullptr;
  std::atomic<double>* done = nullptr;
  std::atomic<bool>* cancel = nullptr;
  std::atomic<bool>* totalReported = nullptr;
  bool writeFailed = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (std::fwrite(data, 1, n, t->file) != n) {
    t->writeFailed = true;
    return 0;
  }
  return n;
}

int Progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (total > 0 && !t->totalReported->exchange(true))
    (*t->notify)(UpdateDownload::Notification::TotalSize, static_cast<double>(total));
  t->done->store(static_cast<double>(now));
  return (t->cancel->load() || StopRequested()) ? 1 : 0;
}

bool IsHttps(const std::string& url) {
  if (url.size() < 8) return false;
  std::string scheme = url.substr(0, 8);
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return scheme == "https://";
}

bool IsHttp(const std::string& url) {
  std::string scheme = url.substr(0, 7);
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return scheme == "http://";
}

}  // namespace

void AllowPlainHttpUpdateForTests(bool allow) { g_allowPlainHttp = allow; }

UpdateDownload::~UpdateDownload() { Cancel(); }

bool UpdateDownload::Start(const std::string& url, const std::string& targetPath, Notify notify) {
  if (thread_.joinable()) return false;
  cancel_ = false;
  totalReported_ = false;
  done_ = 0;
  thread_ = std::thread(&UpdateDownload::Run, this, url, targetPath, std::move(notify));
  return true;
}

void UpdateDownload::Cancel() {
  cancel_ = true;
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void UpdateDownload::Run(std::string url, std::string targetPath, Notify notify) {
  try {
    const bool allowed = IsHttps(url) || (g_allowPlainHttp && IsHttp(url));
    if (!allowed) {
      notify(Notification::Error, 0);
      return;
    }
    static std::once_flag curlInit;
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    Transfer t;
    t.notify = &notify;
    t.done = &done_;
    t.cancel = &cancel_;
    t.totalReported = &totalReported_;
    t.file = std::fopen(targetPath.c_str(), "wb");
    if (!t.file) {
      notify(Notification::Error, 0);
      return;
    }
    CURL* curl = curl_easy_init();
    CURLcode rc = CURLE_FAILED_INIT;
    if (curl) {
      const char* protocols = g_allowPlainHttp ? "http,https" : "https";
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
      curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
      curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
      curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
      // A stalled transfer ends instead of hanging the update window forever.
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
      curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
      curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
      rc = curl_easy_perform(curl);
      curl_easy_cleanup(curl);
    }
    const bool closed = std::fclose(t.file) == 0;
    if (cancel_ || StopRequested()) return;  // aborted on purpose: nobody is waiting for news
    if (rc != CURLE_OK || t.writeFailed || !closed) {
      notify(Notification::Error, 0);
      return;
    }
#ifndef _WIN32
    ::chmod(targetPath.c_str(), 0755);  // the new program must be startable
#endif
    notify(Notification::Finished, 0);
  } catch (...) {
    // Exceptions stop at the thread boundary; the window learns of a failure.
    try {
      notify(Notification::Error, 0);
    } catch (...) {
    }
  }
}

}  // namespace quillark
