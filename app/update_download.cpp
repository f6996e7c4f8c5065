/*
 * Runs one DownloadToFile per Start on a member thread. The progress lambda stores the byte count
 * that Done reads and reports the total once. Cancel sets the flag that lambda returns and joins
 * the thread, and the destructor calls Cancel, so the thread ends before the object does. A
 * transfer that returns with the cancel flag or a process stop set sends neither Error nor
 * Finished.
 */
#include "app/update_download.h"

#include <sys/stat.h>

#include "core/threads/threads.h"
#include "core/web/download.h"

namespace quillark {

namespace {

// Read when Run begins, so a change affects only transfers started afterwards.
std::atomic<bool> g_allowPlainHttp{false};

}  // namespace

void AllowPlainHttpUpdateForTests(bool allow) { g_allowPlainHttp = allow; }

UpdateDownload::~UpdateDownload() { Cancel(); }

bool UpdateDownload::Start(const std::string& url, const std::string& targetPath, Notify notify) {
  // A thread that has finished but was never joined is still joinable, so Start keeps returning
  // false after a completed transfer until Cancel or the destructor joins it.
  if (thread_.joinable()) return false;
  cancel_ = false;
  totalReported_ = false;
  done_ = 0;
  // std::thread copies url and targetPath into Run, so the caller's strings may go away once Start
  // returns.
  thread_ = std::thread(&UpdateDownload::Run, this, url, targetPath, std::move(notify));
  return true;
}

void UpdateDownload::Cancel() {
  cancel_ = true;
  // The id check stops a Cancel made from inside notify, on the transfer's own thread, from
  // joining itself, which would throw.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void UpdateDownload::Run(std::string url, std::string targetPath, Notify notify) {
  try {
    DownloadOptions options;
    options.allowPlainHttp = g_allowPlainHttp;
    options.progress = [&](std::int64_t received, std::int64_t total) {
      // exchange lets TotalSize fire at most once per Start, however often progress is called. A
      // total of zero or less sends nothing.
      if (total > 0 && !totalReported_.exchange(true)) notify(Notification::TotalSize, static_cast<double>(total));
      done_.store(static_cast<double>(received));
      return !cancel_.load();
    };
    RequestResult result;
    const bool ok = DownloadToFile(url, targetPath, options, &result);
    if (result.cancelled || cancel_ || StopRequested()) return;  // aborted on purpose: nobody is waiting for news
    if (!ok) {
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
      // The inner try keeps a notify that throws here from escaping the thread, which would call
      // std::terminate.
      notify(Notification::Error, 0);
    } catch (...) {
    }
  }
}

}  // namespace quillark
