/*
 * Records each surface effect as a kind-tagged event in call order, under a mutex so any thread
 * may call; readers get copies of the events.
 */
#include "core/model/surface.h"

namespace quillark {

void RecordingSurface::ShowMessage(const std::string& text, const std::string& title) {
  std::lock_guard lock(mutex_);
  events_.push_back({"message", title, text});
}
void RecordingSurface::SetClipboard(const std::string& text) {
  std::lock_guard lock(mutex_);
  events_.push_back({"clipboard", {}, text});
}
void RecordingSurface::OpenUrl(const std::string& url) {
  std::lock_guard lock(mutex_);
  events_.push_back({"url", {}, url});
}
std::vector<RecordingSurface::Event> RecordingSurface::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}
std::vector<std::string> RecordingSurface::Messages() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  // Keeps only message events, in recorded order; clipboard and url events are skipped.
  for (const auto& e : events_)
    if (e.kind == "message") out.push_back(e.text);
  return out;
}
void RecordingSurface::Clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

}  // namespace quillark
