// Delivering a run's alerts: the outbox in the history file and the
// sending of what waits there. Every `watch run` and every cycle of the
// window's background watches does the same three steps:
//
//   Delivery delivery;                      // reads notify.ini
//   delivery.SendPending(store);            // what earlier runs left, oldest first
//   delivery.Attach(runOptions);            // each RunWatch writes its outbox part
//   ... RunWatch / RunWatchNow for each watch ...
//   delivery.SendRun(store);                // this run's digests, one per channel
//
// A run's part for a channel is written in the transaction that stores its
// alerts, so an alert is never without its way out; a digest is marked sent
// only once the service took it, and leased while it is being sent, so two
// processes never send it both. Delivery is at least once: a crash between
// the service's answer and the mark may send one digest twice, never none.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/notify/channels.h"
#include "core/notify/services.h"
#include "core/watch/watch_run.h"
#include "core/watch/watch_store.h"

struct sqlite3;

namespace quillark {

// A digest that did not reach its channel in this pass.
struct DeliveryProblem {
  std::string channel;
  std::string reason;   // UTF-8, no secret in it
  bool final = false;   // marked failed for good (else it waits in the outbox)
};

struct DeliveryOptions {
  // The longest one channel's sending may take in one run (both passes);
  // what is left waits in the outbox.
  int channelSeconds = 30;
  // Milliseconds since the epoch (signatures, rate limits, the outbox's
  // times); tests move time.
  std::function<std::int64_t()> clockMs;
  std::string holder = LeaseHolderName();
};

// After this many failed attempts, the last at least kGiveUpAfterSeconds
// after the first, a digest is marked failed.
inline constexpr int kMaxAttempts = 5;
inline constexpr std::int64_t kGiveUpAfterSeconds = 3600;

class Delivery {
 public:
  // Reads the channels from `channelsPath` (notify.ini in the data folder).
  explicit Delivery(std::string channelsPath = NotifyFilePath(), DeliveryOptions options = {});

  // Why the channels file could not be read (nothing is delivered then);
  // empty when it could.
  const std::string& ChannelsError() const { return channelsError_; }
  const std::vector<NotifyChannel>& Channels() const { return channels_; }

  // Makes every RunWatch run with `options` write its outbox part: one per
  // channel the watch goes to, carrying its alerts. 采集失败 goes out on the
  // first failed run of a streak only, and the first good run after it
  // tells "恢复正常".
  void Attach(WatchRunOptions& options) const;
  // Sends every digest waiting from earlier runs, oldest first.
  std::vector<DeliveryProblem> SendPending(WatchStore& store);
  // Sends the digests of the runs attached to this delivery.
  std::vector<DeliveryProblem> SendRun(WatchStore& store);

 private:
  std::vector<DeliveryProblem> Send(WatchStore& store, bool thisRunOnly);
  std::int64_t NowMs() const;

  std::vector<NotifyChannel> channels_;
  std::string channelsError_;
  DeliveryOptions options_;
  std::string run_;                                 // this run's mark on its outbox parts
  std::map<std::string, std::int64_t> spentMs_;     // per channel, this run
  std::map<std::string, std::vector<std::int64_t>> sentAt_;  // per channel: sends seen, ms
};

// notify.ini in the folder of the history file `historyPath`: the channels
// of the watches kept there.
std::string ChannelsFileBeside(const std::string& historyPath);

// The last delivery to a channel, for `notify list` and the window.
struct LastDelivery {
  enum class State { None, Sent, Pending, Failed } state = State::None;
  std::int64_t at = 0;  // seconds since the epoch
  std::string reason;   // UTF-8: why it failed (Pending: the last attempt's error)
  int waiting = 0;      // digests still waiting for it
};
LastDelivery LastDeliveryTo(WatchStore& store, const std::string& channel);
// As `notify list` and the window show it: "-", "ok", "待重发：…" or
// "失败：…", with the digests still waiting (UTF-8).
std::string LastDeliveryText(const LastDelivery& last);
// The ids of the watches that deliver to `channel`, "1,4", or "-" for none.
std::string WatchesServed(const std::vector<Watch>& watches, const std::string& channel);

// Channel management shared by the command line and the window. Each reads
// the file, changes it and saves it whole. Messages are English (UTF-8).
//
// Adds `channel`; the problem when it is invalid or its name is taken.
std::string AddChannel(const std::string& channelsPath, const NotifyChannel& channel);
// Removes the channel, takes it off every watch (when `store` is given) and
// gives up the digests still waiting for it. The problem when there is no such channel.
std::string RemoveChannel(const std::string& channelsPath, const std::string& name, WatchStore* store);
// Sends "Quillark 通知测试" to the channel, now.
SendOutcome TestChannel(const NotifyChannel& channel, int timeoutSeconds = 30);

}  // namespace quillark
