#include "app/globals.h"

#include "app/update_download.h"
#include "core/threads/threads.h"

namespace quillark {

namespace {
std::unique_ptr<Globals>& Storage() {
  static std::unique_ptr<Globals> globals;
  return globals;
}
}  // namespace

void CreateGlobals() {
  auto& g = Storage();
  if (g) return;
  g = std::make_unique<Globals>();
}

Globals& AppGlobals() {
  if (!Storage()) CreateGlobals();
  return *Storage();
}

bool ReleaseGlobals(int waitMs) {
  auto& g = Storage();
  if (!g) return true;
  RequestStop();
  // The update transfer belongs to its own thread; destroying it aborts and joins.
  g->UpdateDownloadTask.reset();
  if (!WaitForWorkers(waitMs)) return false;
  g.reset();
  return true;
}

}  // namespace quillark
