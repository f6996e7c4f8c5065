// What the collecting commands share: the surface that prints messages and
// labels on standard error, and the end of every worker before the list is
// written.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "core/model/surface.h"
#include "core/text/charset.h"
#include "core/threads/threads.h"

namespace quillark::cli {

// Messages and labels go to standard error as UTF-8; the clipboard and the
// button have no terminal counterpart.
class TerminalSurface : public Surface {
 public:
  void ShowMessage(const std::string& text, const std::string&) override { Print(GbkToUtf8(text)); }
  void SetClipboard(const std::string&) override {}
  void SetLabel(const std::string&, const std::string& text) override { Print(GbkToUtf8(text)); }
  void OpenUrl(const std::string&) override {}

  void Print(const std::string& line) {
    std::lock_guard lock(mutex_);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }

 private:
  std::mutex mutex_;
};

// Ends every worker of the collection (idle pool workers hold references to
// the list and options) before they go, also when an exception leaves.
class WorkersEnd {
 public:
  ~WorkersEnd() { Now(); }
  void Now() {
    if (done_) return;
    done_ = true;
    RequestStop();
    WaitForWorkers(5000);
  }

 private:
  bool done_ = false;
};

}  // namespace quillark::cli
