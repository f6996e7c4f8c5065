#include "core/collect/collection_runs.h"

#include <algorithm>

namespace quillark {
namespace {

bool Ended(const CollectionRun& run) {
  const RunState state = run.State();
  return state == RunState::Finished || state == RunState::Stopped;
}

}  // namespace

std::shared_ptr<CollectionRun> CollectionRuns::Newest() const {
  std::lock_guard lock(mutex_);
  return runs_.empty() ? nullptr : runs_.back();
}

// States are read outside the lock: a run's observer may ask for the newest
// run while the run holds its own lock.
std::vector<std::shared_ptr<CollectionRun>> CollectionRuns::Running() const {
  std::vector<std::shared_ptr<CollectionRun>> runs;
  {
    std::lock_guard lock(mutex_);
    runs = runs_;
  }
  std::erase_if(runs, [](const std::shared_ptr<CollectionRun>& r) { return Ended(*r); });
  return runs;
}

void CollectionRuns::Add(std::shared_ptr<CollectionRun> run) {
  std::vector<std::shared_ptr<CollectionRun>> ended;
  {
    std::lock_guard lock(mutex_);
    ended = runs_;
  }
  std::erase_if(ended, [](const std::shared_ptr<CollectionRun>& r) { return !Ended(*r); });
  std::lock_guard lock(mutex_);
  std::erase_if(runs_, [&ended](const std::shared_ptr<CollectionRun>& r) {
    return std::find(ended.begin(), ended.end(), r) != ended.end();
  });
  runs_.push_back(std::move(run));
}

}  // namespace quillark
