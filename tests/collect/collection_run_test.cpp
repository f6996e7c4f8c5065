// How a run's page loop ends: finished only when nothing stopped it. A stop
// of the run, or of the process (which reaches the loop through the run's
// token without anyone calling Stop), ends it as stopped, and a run begun
// after the process stop fetches nothing.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "core/collect/collection_run.h"
#include "core/collect/page_loop.h"
#include "core/model/surface.h"
#include "core/threads/threads.h"

namespace quillark {
namespace {

class States : public RunObserver {
 public:
  void OnRunState(RunState state) override {
    std::lock_guard lock(mutex_);
    states_.push_back(state);
  }
  std::vector<RunState> Seen() const {
    std::lock_guard lock(mutex_);
    return states_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RunState> states_;
};

TEST(CollectionRunEnd, AStopOfTheRunOrTheProcessNeverEndsAsFinished) {
  enum class StopBy { Nothing, Run, Process, ProcessBeforeBegin };
  const struct {
    const char* what;
    StopBy stop;
    int pagesFetched;
    std::vector<RunState> states;
  } cases[] = {
      {"every page fetched", StopBy::Nothing, 3, {RunState::Collecting, RunState::Finished}},
      {"the run's stop at page 2", StopBy::Run, 2, {RunState::Collecting, RunState::Stopped}},
      {"the process stop at page 2", StopBy::Process, 2, {RunState::Collecting, RunState::Stopped}},
      {"the process stop before the run began", StopBy::ProcessBeforeBegin, 0, {RunState::Stopped}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetStopForTests();
    RecordingSurface surface;
    auto states = std::make_shared<States>();
    CollectionRun run(surface, 3, states);
    if (c.stop == StopBy::ProcessBeforeBegin) RequestStop();
    run.Begin();
    int fetched = 0;
    PageSteps steps;
    steps.fetch = [&](int page) {
      ++fetched;
      if (page == 2 && c.stop == StopBy::Run) run.Stop();
      if (page == 2 && c.stop == StopBy::Process) RequestStop();
      return PageAnswer{"items", false, {}};
    };
    steps.take = [](int, const std::string&) { return PageYield{1, true}; };
    RunPageLoop(run, 3, RetryPolicy{1, 0}, steps);
    EXPECT_EQ(fetched, c.pagesFetched);
    EXPECT_EQ(states->Seen(), c.states);
    EXPECT_EQ(run.State(), c.states.back());
    EXPECT_EQ(run.Progress().finished, c.states.back() == RunState::Finished);
    EXPECT_EQ(run.Progress().stopped, c.states.back() == RunState::Stopped);
    EXPECT_TRUE(run.WaitFinished(0));
  }
  ResetStopForTests();
}

}  // namespace
}  // namespace quillark
