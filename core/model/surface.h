// The few effects of core procedures that belong to a window. The window
// implements this; tests use RecordingSurface. Callable from any thread:
// implementations marshal to their own thread and never block the caller
// on user input.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace quillark {

class Surface {
 public:
  virtual ~Surface() = default;
  // Texts are GBK. An empty title means the program's default caption.
  virtual void ShowMessage(const std::string& text, const std::string& title = {}) = 0;
  virtual void SetClipboard(const std::string& text) = 0;
  virtual void OpenUrl(const std::string& url) = 0;
};

// Records every effect in order, for tests.
class RecordingSurface : public Surface {
 public:
  struct Event {
    std::string kind;   // "message", "clipboard", "url"
    std::string title;  // the message title
    std::string text;   // GBK text or url
  };
  void ShowMessage(const std::string& text, const std::string& title = {}) override;
  void SetClipboard(const std::string& text) override;
  void OpenUrl(const std::string& url) override;

  std::vector<Event> Events() const;
  std::vector<std::string> Messages() const;  // texts of ShowMessage, in order
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace quillark
