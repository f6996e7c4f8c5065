// The download facility of the self-update: one DownloadToFile on its own
// thread that reports the total size, completion and failure. Only https
// links are fetched (certificates checked), since the file is run afterwards;
// a failed download leaves an earlier file of the same name as it was.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace quillark {

class UpdateDownload {
 public:
  enum class Notification { TotalSize, Finished, Error };
  // Called on the transfer's thread; value is the size for TotalSize.
  using Notify = std::function<void(Notification kind, double value)>;

  UpdateDownload() = default;
  ~UpdateDownload();  // aborts an unfinished transfer and waits for its thread
  UpdateDownload(const UpdateDownload&) = delete;
  UpdateDownload& operator=(const UpdateDownload&) = delete;

  // Starts fetching `url` into `targetPath` (replacing an existing file). A
  // link that is empty or not https ends in the Error notification. Returns
  // false when a transfer already runs.
  bool Start(const std::string& url, const std::string& targetPath, Notify notify);
  // Bytes received so far.
  double Done() const { return done_.load(); }
  // Aborts an unfinished transfer (no notification follows) and waits.
  void Cancel();

 private:
  void Run(std::string url, std::string targetPath, Notify notify);

  std::thread thread_;
  std::atomic<double> done_{0};
  std::atomic<bool> cancel_{false};
  std::atomic<bool> totalReported_{false};
};

// Tests serve the file from the loopback fake marketplace over plain http.
void AllowPlainHttpUpdateForTests(bool allow);

}  // namespace quillark
