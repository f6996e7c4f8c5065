// The runs one collection context has started. 停止 and the progress pane
// follow the newest; runs of a context that allows overlap (a shop's) go on
// beside it, so those still under way are kept until they end.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "core/collect/collection_run.h"

namespace quillark {

class CollectionRuns {
 public:
  // The newest run, ended or not (null before the first).
  std::shared_ptr<CollectionRun> Newest() const;
  // Every run started and not yet ended, oldest first.
  std::vector<std::shared_ptr<CollectionRun>> Running() const;
  // `run` becomes the newest; runs that have ended are forgotten.
  void Add(std::shared_ptr<CollectionRun> run);

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<CollectionRun>> runs_;  // oldest first
};

}  // namespace quillark
