/*
 * Turns a watch run's alerts into digests in the outbox table of the history database and sends
 * them over the loaded channels. Attach installs a callback that the run calls with its database
 * inside the alerts' transaction; it updates the failure streak and writes one outbox row per
 * served channel per watch, all tagged with this Delivery's run name. Send first merges each
 * channel's rows of one run into a single row. It then walks pending rows in id order, leasing
 * each before sending so that two processes do not send the same row, and records the outcome.
 * Per-channel send times and time spent live in the object, so later Send calls on it keep
 * counting them.
 */
#include "core/notify/delivery.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "core/history/sqlite_statement.h"

namespace quillark {

namespace {

// A digest being sent is leased this long: far beyond a channel's time in a run.
constexpr std::int64_t kLeaseSeconds = 120;

// all serves every channel; otherwise the channel must appear exactly in the watch's list of
// names.
bool Serves(const Watch& watch, const std::string& channel) {
  return watch.channels.all ||
         std::find(watch.channels.names.begin(), watch.channels.names.end(), channel) != watch.channels.names.end();
}

// Only SQLITE_OK counts as success; the error message is not collected.
bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// The streak rule, in the transaction of the run's alerts: whether this
// run's failure is news (the first of a streak), and whether this run ends
// one (恢复正常).
bool FollowStreak(sqlite3* db, const Watch& watch, WatchResult result, std::int64_t now, bool& tellFailure,
                  bool& recovered) {
  // Both flags are reset first, so a result that is neither Failed nor Finished or Partial reports
  // neither.
  tellFailure = recovered = false;
  if (result == WatchResult::Failed) {
    // The row exists while a streak lasts: the first failure inserts it and changes is 1, later
    // failures are ignored with changes 0, so only the first failure of a streak is news.
    SqlStatement s(db, "INSERT OR IGNORE INTO watch_failing(watch_id, since) VALUES(?, ?)");
    if (!s.Ok()) return false;
    s.Int(1, watch.id);
    s.Int(2, now);
    if (s.Step() != SQLITE_DONE) return false;
    tellFailure = sqlite3_changes(db) > 0;
  } else if (result == WatchResult::Finished || result == WatchResult::Partial) {  // fetched again: the streak ends
    SqlStatement s(db, "DELETE FROM watch_failing WHERE watch_id = ?");
    if (!s.Ok()) return false;
    s.Int(1, watch.id);
    if (s.Step() != SQLITE_DONE) return false;
    // Only a success that deletes an existing row ends a streak; a success after another success
    // deletes nothing.
    recovered = sqlite3_changes(db) > 0;
  }
  return true;
}

bool WritePart(sqlite3* db, const std::string& run, const std::vector<NotifyChannel>& channels, const Watch& watch,
               const WatchRunResult& r, std::int64_t now) {
  bool tellFailure = false, recovered = false;
  if (!FollowStreak(db, watch, r.result, now, tellFailure, recovered)) return false;
  std::vector<DigestItem> items;
  std::string ids;
  for (const Alert& a : r.alerts) {
    // Failure alerts after the first failure of a streak are left out; all other alerts pass.
    if (a.kind == AlertKind::Failed && !tellFailure) continue;
    items.push_back({watch.id, watch.kind, false, a});
    ids += (ids.empty() ? "" : ",") + std::to_string(a.id);
  }
  if (recovered) {
    DigestItem back{watch.id, watch.kind, true, {}};
    // The recovery item takes the time of the run's first alert, or now when the run raised none,
    // and carries only the watch and its query.
    back.alert.at = r.alerts.empty() ? now : r.alerts.front().at;
    back.alert.watchId = watch.id;
    back.alert.query = WatchQuery(watch);
    items.push_back(std::move(back));
  }
  // A run with nothing to tell writes no row, though the streak update above still stands.
  if (items.empty()) return true;
  const std::string packed = PackDigestItems(items);
  SqlStatement s(db, "INSERT INTO outbox(channel, run, created_at, alert_ids, items) VALUES(?,?,?,?,?)");
  if (!s.Ok()) return false;
  // One packed payload goes to every served channel, and a channel the watch does not serve gets
  // no row; the statement is reset after each row so it can be bound again.
  for (const NotifyChannel& c : channels) {
    if (!Serves(watch, c.name)) continue;
    s.Text(1, c.name);
    s.Text(2, run);
    s.Int(3, now);
    s.Text(4, ids);
    s.Blob(5, packed);
    if (s.Step() != SQLITE_DONE) return false;
    s.Reset();
  }
  return true;
}

// One digest per channel and run: the parts a run wrote for a channel (one
// per watch) become one, before any of them was tried.
void MergeParts(sqlite3* db, std::int64_t now) {
  std::vector<std::pair<std::string, std::string>> groups;
  {
    // Only untried, unleased pending rows are merged, and only where one channel and run have two
    // or more of them.
    SqlStatement s(db,
                   "SELECT channel, run FROM outbox WHERE state = 'pending' AND attempts = 0 AND lease_until <= ? "
                   "GROUP BY channel, run HAVING COUNT(*) > 1");
    if (!s.Ok()) return;
    s.Int(1, now);
    while (s.Step() == SQLITE_ROW) groups.emplace_back(s.ColumnText(0), s.ColumnText(1));
  }
  for (const auto& [channel, run] : groups) {
    // Each group gets its own immediate transaction; if one cannot start, the remaining groups
    // wait for a later call.
    if (!Exec(db, "BEGIN IMMEDIATE")) return;
    bool ok = true;
    {
      // The conditions are checked again inside the transaction, since another process may have
      // claimed or sent a row after the grouping query.
      SqlStatement read(db,
                        "SELECT id, alert_ids, items FROM outbox WHERE channel = ? AND run = ? AND state = 'pending' "
                        "AND attempts = 0 AND lease_until <= ? ORDER BY id");
      SqlStatement drop(db, "DELETE FROM outbox WHERE id = ?");
      SqlStatement keep(db, "UPDATE outbox SET alert_ids = ?, items = ? WHERE id = ?");
      ok = read.Ok() && drop.Ok() && keep.Ok();
      std::int64_t first = 0;
      std::string ids, items;
      if (ok) {
        read.Text(1, channel);
        read.Text(2, run);
        read.Int(3, now);
      }
      while (ok && read.Step() == SQLITE_ROW) {
        const std::string more = read.ColumnText(1);
        if (!more.empty()) ids += (ids.empty() ? "" : ",") + more;
        items += read.ColumnText(2);
        // The row with the lowest id is kept and receives the joined ids and items, and each later
        // row is deleted; e.g. rows 7, 9 and 12 with ids "1", "4,5" and "" leave row 7 with
        // "1,4,5" and all three item blobs in id order.
        if (first == 0) {
          first = read.ColumnInt(0);
          continue;
        }
        drop.Int(1, read.ColumnInt(0));
        ok = drop.Step() == SQLITE_DONE;
        drop.Reset();
      }
      if (ok && first != 0) {
        keep.Text(1, ids);
        keep.Blob(2, items);
        keep.Int(3, first);
        ok = keep.Step() == SQLITE_DONE;
      }
    }
    // Any failed step, or a failed commit, rolls the whole group back.
    if (!(ok && Exec(db, "COMMIT"))) Exec(db, "ROLLBACK");
  }
}

// A pending outbox row as Send reads it.
struct Pending {
  std::int64_t id = 0;
  std::string channel;
  std::string items;
  int attempts = 0;
  std::int64_t firstAttempt = 0;
};

bool Claim(sqlite3* db, std::int64_t id, const std::string& holder, std::int64_t now) {
  // A row is taken when its lease has run out or this holder already has it; changes being 1 is
  // the proof, so of two processes only one gets a free row.
  SqlStatement s(db,
                 "UPDATE outbox SET lease_holder = ?1, lease_until = ?2 WHERE id = ?3 AND state = 'pending' "
                 "AND (lease_until <= ?4 OR lease_holder = ?1)");
  if (!s.Ok()) return false;
  s.Text(1, holder);
  s.Int(2, now + kLeaseSeconds);
  s.Int(3, id);
  s.Int(4, now);
  return s.Step() == SQLITE_DONE && sqlite3_changes(db) == 1;
}

void Record(sqlite3* db, const Pending& p, const char* state, int attempts, std::int64_t first, std::int64_t now,
            const std::string& error) {
  // Writes the outcome and clears the lease in one update; sent_at is set only for "sent" and is 0
  // otherwise.
  SqlStatement s(db,
                 "UPDATE outbox SET state = ?, attempts = ?, first_attempt_at = ?, last_attempt_at = ?, last_error = ?, "
                 "sent_at = ?, lease_holder = '', lease_until = 0 WHERE id = ?");
  if (!s.Ok()) return;
  s.Text(1, state);
  s.Int(2, attempts);
  s.Int(3, first);
  s.Int(4, now);
  s.Text(5, error);
  s.Int(6, std::string(state) == "sent" ? now : 0);
  s.Int(7, p.id);
  s.Step();
}

void GiveUp(sqlite3* db, std::int64_t id, const std::string& why) {
  // Touches only a row that is still pending, so a row sent or failed meanwhile keeps its state.
  SqlStatement s(db, "UPDATE outbox SET state = 'failed', last_error = ? WHERE id = ? AND state = 'pending'");
  if (!s.Ok()) return;
  s.Text(1, why);
  s.Int(2, id);
  s.Step();
}

// The services' own limits on one robot: DingTalk and WeCom 20 messages a
// minute, Feishu 5 a second.
bool RateAllows(ChannelKind kind, const std::vector<std::int64_t>& sentAt, std::int64_t nowMs) {
  std::int64_t window = 0;
  std::size_t most = 0;
  switch (kind) {
    case ChannelKind::DingTalk:
    case ChannelKind::WeCom: window = 60000, most = 20; break;
    case ChannelKind::Feishu: window = 1000, most = 5; break;
    // Email has no rate limit here.
    case ChannelKind::Email: return true;
  }
  // Counts sends newer than the window; e.g. a WeCom robot with 20 sends in the last 60000 ms is
  // refused until the oldest one leaves the window.
  const auto recent = std::count_if(sentAt.begin(), sentAt.end(), [&](std::int64_t t) { return t > nowMs - window; });
  return static_cast<std::size_t>(recent) < most;
}

}  // namespace

Delivery::Delivery(std::string channelsPath, DeliveryOptions options) : options_(std::move(options)) {
  // Channels are read once per Delivery; a read error leaves no channels and is kept, so Send can
  // tell a missing channel from an unread file.
  ChannelsRead read = LoadChannels(channelsPath);
  channels_ = std::move(read.channels);
  channelsError_ = std::move(read.error);
  // The run name tags every row this object's callback writes, and SendRun selects rows by it.
  run_ = options_.holder + "@" + std::to_string(NowMs());
}

// clockMs, when set, replaces the system clock for every time this object uses, including the
// callback's.
std::int64_t Delivery::NowMs() const { return options_.clockMs ? options_.clockMs() : quillark::NowMs(); }

void Delivery::Attach(WatchRunOptions& options) const {
  // The lambda copies the run name, the channels and the clock, so it does not depend on this
  // object staying alive.
  options.alongAlerts = [run = run_, channels = channels_, clock = options_.clockMs](
                            sqlite3* db, const Watch& watch, const WatchRunResult& result) {
    // Rows store seconds, while the clock gives milliseconds.
    const std::int64_t now = (clock ? clock() : quillark::NowMs()) / 1000;
    return WritePart(db, run, channels, watch, result, now);
  };
}

std::vector<DeliveryProblem> Delivery::SendPending(WatchStore& store) { return Send(store, false); }

std::vector<DeliveryProblem> Delivery::SendRun(WatchStore& store) { return Send(store, true); }

std::vector<DeliveryProblem> Delivery::Send(WatchStore& store, bool thisRunOnly) {
  std::vector<DeliveryProblem> problems;
  sqlite3* db = store.History().Connection();
  if (db == nullptr) return problems;
  // Merging runs before the pending rows are read, so merged rows are sent as one message.
  MergeParts(db, NowMs() / 1000);
  std::vector<Pending> pending;
  {
    SqlStatement s(db,
                   "SELECT id, channel, items, attempts, first_attempt_at FROM outbox WHERE state = 'pending' "
                   "AND (?1 = '' OR run = ?1) ORDER BY id");
    if (!s.Ok()) return problems;
    s.Text(1, thisRunOnly ? run_ : std::string());
    while (s.Step() == SQLITE_ROW)
      pending.push_back({s.ColumnInt(0), s.ColumnText(1), s.ColumnText(2), static_cast<int>(s.ColumnInt(3)),
                         s.ColumnInt(4)});
  }
  const std::int64_t budgetMs = std::int64_t{options_.channelSeconds} * 1000;
  std::set<std::string> resting;  // channels done for this pass
  for (const Pending& p : pending) {
    // A channel rests for the rest of this pass once its budget or rate is used up, or once a send
    // to it has failed.
    if (resting.count(p.channel) != 0) continue;
    const NotifyChannel* channel = FindChannel(channels_, p.channel);
    if (channel == nullptr) {
      // Only a file that was read says the channel is gone.
      if (channelsError_.empty()) GiveUp(db, p.id, "no channel named " + p.channel + " any more");
      continue;
    }
    const std::int64_t nowMs = NowMs();
    // Seeded once per channel per object from the last attempt times of the past 60 seconds,
    // converted to ms; after that, only this object's own sends are added.
    if (sentAt_.find(p.channel) == sentAt_.end()) {
      // Sends of the last minute by any process count against the robot's limit.
      std::vector<std::int64_t>& seen = sentAt_[p.channel];
      SqlStatement s(db, "SELECT last_attempt_at FROM outbox WHERE channel = ? AND last_attempt_at > ?");
      if (s.Ok()) {
        s.Text(1, p.channel);
        s.Int(2, nowMs / 1000 - 60);
        while (s.Step() == SQLITE_ROW) seen.push_back(s.ColumnInt(0) * 1000);
      }
    }
    // channelSeconds is a budget per channel over this object's life, since spentMs_ is a member;
    // with under 1000 ms left the channel rests, e.g. a 30 s budget with 29.5 s spent leaves 500
    // ms.
    const std::int64_t left = budgetMs - spentMs_[p.channel];
    if (left < 1000 || !RateAllows(channel->kind, sentAt_[p.channel], nowMs)) {
      resting.insert(p.channel);
      continue;
    }
    // A claim lost to another process just skips the row.
    if (!Claim(db, p.id, options_.holder, nowMs / 1000)) continue;  // another process sends it

    const auto start = std::chrono::steady_clock::now();
    // The timeout is the budget left in whole seconds; e.g. 4700 ms left gives 4.
    const SendOutcome outcome = SendMessage(*channel, DigestMessage(channel->kind, UnpackDigestItems(p.items)),
                                            static_cast<int>(left / 1000), nowMs);
    // Time spent is measured on the steady clock, so clockMs does not affect the budget.
    spentMs_[p.channel] +=
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    const std::int64_t now = NowMs() / 1000;
    // Every attempt counts against the rate limit, failed ones too.
    sentAt_[p.channel].push_back(NowMs());
    const int attempts = p.attempts + 1;
    // The first attempt time is kept from the row once set, so the give-up age runs from the first
    // try.
    const std::int64_t first = p.firstAttempt != 0 ? p.firstAttempt : now;
    if (outcome.state == SendState::Accepted) {
      Record(db, p, "sent", attempts, first, now, "");
      continue;
    }
    // A refusal is final at once; other failures become final only when both the attempt count and
    // the age since the first try reach their limits, and otherwise the row stays pending.
    const bool final = outcome.state == SendState::Refused ||
                       (attempts >= kMaxAttempts && now - first >= kGiveUpAfterSeconds);
    Record(db, p, final ? "failed" : "pending", attempts, first, now, outcome.reason);
    problems.push_back({p.channel, outcome.reason, final});
    // One failure says enough of the channel for now; its other digests wait.
    resting.insert(p.channel);
  }
  return problems;
}

std::string ChannelsFileBeside(const std::string& historyPath) {
  const std::size_t slash = historyPath.rfind('/');
  // E.g. "/data/h.db" gives "/data/notify.ini", and "h.db" gives "./notify.ini".
  return (slash == std::string::npos ? std::string(".") : historyPath.substr(0, slash)) + "/notify.ini";
}

std::string LastDeliveryText(const LastDelivery& d) {
  std::string text;
  switch (d.state) {
    case LastDelivery::State::None: text = "-"; break;
    case LastDelivery::State::Sent: text = "ok"; break;
    case LastDelivery::State::Pending: text = "待重发：" + d.reason; break;
    case LastDelivery::State::Failed: text = "失败：" + d.reason; break;
  }
  // The waiting count is added to every state but Pending.
  if (d.waiting > 0 && d.state != LastDelivery::State::Pending) text += "（" + std::to_string(d.waiting) + "条待发）";
  return text;
}

std::string WatchesServed(const std::vector<Watch>& watches, const std::string& channel) {
  std::string ids;
  for (const Watch& w : watches)
    if (w.channels.all || std::find(w.channels.names.begin(), w.channels.names.end(), channel) != w.channels.names.end())
      ids += (ids.empty() ? "" : ",") + std::to_string(w.id);
  // Returns the served watch ids joined by commas, or "-" when none is served.
  return ids.empty() ? "-" : ids;
}

LastDelivery LastDeliveryTo(WatchStore& store, const std::string& channel) {
  LastDelivery out;
  sqlite3* db = store.History().Connection();
  if (db == nullptr) return out;
  // The latest attempted row wins, by attempt time and then id; untried rows are ignored, and any
  // state but sent or failed reads as pending.
  SqlStatement last(db,
                    "SELECT state, last_attempt_at, last_error FROM outbox WHERE channel = ? AND attempts > 0 "
                    "ORDER BY last_attempt_at DESC, id DESC LIMIT 1");
  if (last.Ok()) {
    last.Text(1, channel);
    if (last.Step() == SQLITE_ROW) {
      const std::string state = last.ColumnText(0);
      out.state = state == "sent"     ? LastDelivery::State::Sent
                  : state == "failed" ? LastDelivery::State::Failed
                                      : LastDelivery::State::Pending;
      out.at = last.ColumnInt(1);
      out.reason = last.ColumnText(2);
    }
  }
  // Counts every pending row of the channel, tried or not.
  SqlStatement waiting(db, "SELECT COUNT(*) FROM outbox WHERE channel = ? AND state = 'pending'");
  if (waiting.Ok()) {
    waiting.Text(1, channel);
    if (waiting.Step() == SQLITE_ROW) out.waiting = static_cast<int>(waiting.ColumnInt(0));
  }
  return out;
}

std::string AddChannel(const std::string& channelsPath, const NotifyChannel& channel) {
  // The new channel is checked before the file is read, and a file that fails to load is never
  // rewritten.
  if (std::string problem = ChannelProblem(channel); !problem.empty()) return problem;
  ChannelsRead read = LoadChannels(channelsPath);
  if (!read.error.empty()) return read.error;
  if (FindChannel(read.channels, channel.name) != nullptr) return "a channel named " + channel.name + " exists already";
  read.channels.push_back(channel);
  std::string error;
  if (!SaveChannels(channelsPath, read.channels, &error)) return error;
  return {};
}

std::string RemoveChannel(const std::string& channelsPath, const std::string& name, WatchStore* store) {
  ChannelsRead read = LoadChannels(channelsPath);
  if (!read.error.empty()) return read.error;
  const auto it = std::find_if(read.channels.begin(), read.channels.end(),
                               [&](const NotifyChannel& c) { return c.name == name; });
  if (it == read.channels.end()) return "no channel is named " + name;
  read.channels.erase(it);
  std::string error;
  if (!SaveChannels(channelsPath, read.channels, &error)) return error;
  // The file is saved first; the store is updated only when one is given and open, and its pending
  // rows for the name are failed so Send does not keep them.
  if (store != nullptr && store->Ok()) {
    store->DropChannel(name);
    SqlStatement s(store->History().Connection(),
                   "UPDATE outbox SET state = 'failed', last_error = 'channel removed' WHERE channel = ? AND "
                   "state = 'pending'");
    if (s.Ok()) {
      s.Text(1, name);
      s.Step();
    }
  }
  return {};
}

SendOutcome TestChannel(const NotifyChannel& channel, int timeoutSeconds) {
  // Sent directly with the current time, with no outbox row and no rate or budget check.
  return SendMessage(channel, TestMessage(), timeoutSeconds, quillark::NowMs());
}

}  // namespace quillark
