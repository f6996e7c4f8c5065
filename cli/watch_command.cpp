// quillark-cli watch: collections repeated on a schedule, and the alerts
// they give. The watches live in the history file; `watch run` runs them
// with the sessions the search, shop and rank commands use.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/watch_runner.h"
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/standard_output.h"
#include "cli/stop_signals.h"
#include "cli/terminal.h"
#include "cli/terminal_text.h"
#include "core/io/atomic_file.h"
#include "core/notify/delivery.h"
#include "core/search/pattern_table.h"
#include "core/text/charset.h"
#include "core/text/text.h"
#include "core/threads/threads.h"
#include "core/watch/watch_store.h"

namespace quillark::cli {
namespace {

constexpr const char* kName = "watch";
constexpr const char* kUsage =
    "usage: quillark-cli watch add search KEYWORD [--source ...] [--sort ...] [--pages 1..10] [--listing-end]\n"
    "                          [--shop-address] (--every DURATION | --daily HH:MM) [--alert-price PCT]\n"
    "                          [--alert-sales PCT] [--no-alert-new] [--notify NAME[,NAME...]|none]\n"
    "       quillark-cli watch add shop ADDRESS [--category] [--stock] [--attributes] [--rating]\n"
    "                          (--every DURATION | --daily HH:MM) [--alert-price PCT] [--alert-sales PCT]\n"
    "                          [--no-alert-new] [--notify NAME[,NAME...]|none]\n"
    "       quillark-cli watch add rank (--item LINK | --seller NICK) KEYWORD... [--pages 1..20]\n"
    "                          (--every DURATION | --daily HH:MM) [--alert-rank N]\n"
    "                          [--notify NAME[,NAME...]|none]\n"
    "       quillark-cli watch list\n"
    "       quillark-cli watch remove|enable|disable ID\n"
    "       quillark-cli watch run (--due | ID...)\n"
    "       quillark-cli watch alerts [--unread] [--since TIME] [--mark-read]\n"
    "       quillark-cli watch install-timer|remove-timer\n";

// Stop signals stop the running watch through its own stop, as 停止 does;
// the watches after it are not started.
std::shared_ptr<CancelToken>& StopToken() {
  // One token for the whole process, made on first use. Its shared_ptr goes into each run's
  // control.stop, so cancelling it from the signal thread reaches whichever watch is running then.
  // The run loop also checks it before it starts the next watch.
  static auto token = std::make_shared<CancelToken>();
  return token;
}
// This is the action handed to WatchStopSignals for the first stop signal, and it runs on the
// signal-waiting thread.
void StopTheWatch() { StopToken()->Cancel(); }

// The values given to one of add's three kinds. target is the shop's ADDRESS and keywords the
// rank's KEYWORD arguments; app is that kind's subcommand, which is asked which options were
// given. Only the fields the kind declared are ever filled.
struct AddGiven {
  CLI::App* app = nullptr;
  std::string target, every, daily, price, sales, rank, pages, item, seller, notify;
  std::vector<std::string> keywords;
  bool noNew = false;
  bool category = false, stock = false, attributes = false, rating = false;
};

// Every watch subcommand's parser plus the values they fill. id is shared by remove, enable and
// disable, because only one of them can be parsed in a call.
struct WatchGiven {
  CLI::App* add = nullptr;
  AddGiven search, shop, rank;
  SearchGiven searchGiven;  // the search's own options, as `search` takes them
  CLI::App* list = nullptr;
  CLI::App* remove = nullptr;
  CLI::App* enable = nullptr;
  CLI::App* disable = nullptr;
  CLI::App* run = nullptr;
  CLI::App* alerts = nullptr;
  CLI::App* installTimer = nullptr;
  CLI::App* removeTimer = nullptr;
  std::string id, since;
  std::vector<std::string> ids;
  bool due = false, unread = false, markRead = false;
};

int Usage(const std::string& message) { return UsageError(kName, message, kUsage); }

// CLI11's get_option throws when the app has no such option. So this is called only for options
// the app declares; the alert options are first looked up with get_option_no_throw.
bool Given(const CLI::App& app, const char* option) { return app.get_option(option)->count() > 0; }

// At most 18 digits keeps stoll inside a 64-bit value, so it cannot throw. "0" and "000" pass the
// form check but are refused by id > 0.
bool ReadId(const std::string& text, std::int64_t& id) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  id = std::stoll(text);
  return id > 0;
}

// A percentage: a positive number up to 1000 with an optional fraction.
bool ReadPercent(const std::string& text, double& value) {
  // Only digits and at most one dot, and the dot may not come first. "12.5" passes; ".5", "1.2.3"
  // and "5%" do not. "5." passes and reads as 5. The range check then refuses "0" and "1000.1".
  if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789.") != std::string::npos ||
      text.front() == '.' || text.find('.') != text.rfind('.'))
    return false;
  value = std::strtod(text.c_str(), nullptr);
  return value > 0 && value <= 1000;
}

// With the error_code overload, a path that cannot be checked counts as missing instead of
// throwing.
bool HistoryExists() {
  std::error_code error;
  return std::filesystem::exists(DefaultHistoryPath(), error);
}

// A note from the store is printed even when the store opens. Only a store that is not Ok gives
// null, which every caller turns into status 1.
std::unique_ptr<WatchStore> OpenStore() {
  auto store = std::make_unique<WatchStore>(DefaultHistoryPath());
  if (!store->Note().empty()) std::fprintf(stderr, "quillark-cli watch: %s\n", GbkToUtf8(store->Note()).c_str());
  if (!store->Ok()) return nullptr;
  return store;
}

// --notify NAME[,NAME...] or none: the channels the watch's alerts go to;
// without it, every channel.
std::string ReadChannels(const AddGiven& g, Watch& w) {
  // Without --notify, w.channels is not touched here. With it, even "none", all is cleared, so
  // "none" leaves an empty name list.
  if (!Given(*g.app, "--notify")) return {};
  w.channels.all = false;
  if (g.notify == "none") return {};
  // Names are checked against the notify file now, so a wrong name fails the add, and so does an
  // unreadable file.
  const ChannelsRead read = LoadChannels(NotifyFilePath());
  if (!read.error.empty()) return "--notify: " + read.error;
  for (std::string_view name : SplitText(g.notify, ",")) {
    // The first unknown name ends the read. Names already added stay in w, but RunAdd stores
    // nothing after an error.
    if (FindChannel(read.channels, name) == nullptr)
      return "--notify: no channel is named '" + std::string(name) + "' (see notify list)";
    w.channels.names.emplace_back(name);
  }
  return {};
}

// The schedule and alert rules every kind takes.
std::string ReadScheduleAndRules(const AddGiven& g, Watch& w) {
  const bool every = Given(*g.app, "--every"), daily = Given(*g.app, "--daily");
  // every == daily refuses both the case where neither is given and the case where both are.
  if (every == daily) return "give exactly one of --every DURATION and --daily HH:MM";
  if (every) {
    const auto s = ParseEvery(g.every);
    if (!s) return "--every must be whole minutes or hours, such as 30m or 2h, from 1m to 168h";
    w.schedule = *s;
  } else {
    const auto s = ParseDaily(g.daily);
    if (!s) return "--daily must be a local time HH:MM from 00:00 to 23:59";
    w.schedule = *s;
  }
  // Search and shop declare --alert-price and --alert-sales, and rank declares --alert-rank (see
  // AddScheduleAndRules). So each is looked up without throwing before Given is asked. A rule not
  // given keeps the value Watch starts with.
  if (g.app->get_option_no_throw("--alert-price") != nullptr && Given(*g.app, "--alert-price") &&
      !ReadPercent(g.price, w.rules.pricePercent))
    return "--alert-price must be a percentage above 0 and at most 1000";
  if (g.app->get_option_no_throw("--alert-sales") != nullptr && Given(*g.app, "--alert-sales") &&
      !ReadPercent(g.sales, w.rules.salesPercent))
    return "--alert-sales must be a percentage above 0 and at most 1000";
  if (g.app->get_option_no_throw("--alert-rank") != nullptr && Given(*g.app, "--alert-rank") &&
      !ReadWholeNumber(g.rank, 1, 99, w.rules.rankPlaces))
    return "--alert-rank must be a whole number of places from 1 to 99";
  // Rank has no --no-alert-new, so noNew stays false and newAndGone is true for rank watches.
  w.rules.newAndGone = !g.noNew;
  return ReadChannels(g, w);
}

std::string ReadSearchWatch(const AddGiven& g, const SearchGiven& search, Watch& w) {
  w.kind = CollectionKind::Search;
  // The search part is read and checked by the same ReadSearchGiven the search command uses,
  // filling w.search and w.lookups.
  if (std::string e = ReadSearchGiven(search, w.search, w.lookups); !e.empty()) return e;
  return ReadScheduleAndRules(g, w);
}

std::string ReadShopWatch(const AddGiven& g, Watch& w) {
  // A missing ADDRESS and one given as "" are both refused. The address is kept in GBK, and no
  // other check of it is made here.
  if (!Given(*g.app, "ADDRESS") || g.target.empty()) return "ADDRESS is missing";
  w.kind = CollectionKind::Shop;
  w.shop.address = Utf8ToGbk(g.target);
  w.shop.category = g.category;
  w.shop.stock = g.stock;
  w.shop.attributes = g.attributes;
  w.shop.rating = g.rating;
  return ReadScheduleAndRules(g, w);
}

std::string ReadRankWatch(const AddGiven& g, Watch& w) {
  const bool item = Given(*g.app, "--item"), seller = Given(*g.app, "--seller");
  if (item == seller) return "give exactly one of --item LINK and --seller NICK";
  // Without --pages the maximum number of pages is used.
  int pages = kRankMaxPages;
  if (Given(*g.app, "--pages") && !ReadWholeNumber(g.pages, 1, kRankMaxPages, pages))
    return "--pages must be a whole number from 1 to 20";
  std::string box;
  // The keywords are joined one per line in GBK, as in a keyword box: "a" and "b" give "a\nb\n".
  for (const std::string& k : g.keywords) box += Utf8ToGbk(k) + "\n";
  w.kind = CollectionKind::Rank;
  const std::string problem = PrepareRankRequest(item ? RankMode::Item : RankMode::Seller, Utf8ToGbk(g.item),
                                                 Utf8ToGbk(g.seller), box, pages, w.rank);
  // Any problem from PrepareRankRequest is a usage error. An empty w.rank.target blames the link
  // or seller, and otherwise the missing keywords are blamed.
  if (!problem.empty()) {
    if (w.rank.target.empty())
      return item ? "--item: no item id in LINK (a link with id=DIGITS, or the id itself)"
                  : "--seller must not be empty";
    return "no KEYWORD given";
  }
  return ReadScheduleAndRules(g, w);
}

int RunAdd(const WatchGiven& o) {
  Watch w;
  std::string error;
  // At most one of the three kind subcommands can be parsed. "add" alone matches none and gets a
  // usage error.
  if (o.search.app->parsed())
    error = ReadSearchWatch(o.search, o.searchGiven, w);
  else if (o.shop.app->parsed())
    error = ReadShopWatch(o.shop, w);
  else if (o.rank.app->parsed())
    error = ReadRankWatch(o.rank, w);
  else
    error = "say what to watch: search, shop or rank";
  if (!error.empty()) return Usage(error);
  auto store = OpenStore();
  if (!store) return 1;
  // Add returns 0 on failure and leaves the reason in Note. A new id is printed alone on standard
  // output so a script can capture it.
  const std::int64_t id = store->Add(w, std::time(nullptr));
  if (id == 0) {
    std::fprintf(stderr, "quillark-cli watch: %s\n", GbkToUtf8(store->Note()).c_str());
    return 1;
  }
  return WriteStandardOutput(std::to_string(id) + "\n") ? 0 : 1;
}

std::string LastResultText(const Watch& w) {
  switch (w.lastResult) {
    case WatchResult::None: return "never run";
    case WatchResult::Stopped: return "stopped";
    case WatchResult::Failed: return "failed: " + GbkToUtf8(w.lastReason);
    case WatchResult::Finished: break;
  }
  return "finished, " + std::to_string(w.lastAlerts) + (w.lastAlerts == 1 ? " alert" : " alerts");
}

int RunList() {
  // With no history file there are no watches: the status is 0 with empty output, and the store is
  // not opened.
  if (!HistoryExists()) return 0;
  auto store = OpenStore();
  if (!store) return 1;
  std::string out;
  // The query and the last result can hold server or user text. SafeColumn keeps their TABs and
  // line breaks from adding columns or lines. A disabled watch shows "disabled" where the next due
  // time would be.
  for (const Watch& w : store->List())
    out += std::to_string(w.id) + "\t" + KindName(w.kind) + "\t" + SafeColumn(GbkToUtf8(WatchQuery(w))) + "\t" +
           ScheduleText(w.schedule) + "\t" + (w.enabled ? LocalTimeText(w.nextDue) : std::string("disabled")) +
           "\t" + SafeColumn(LastResultText(w)) + "\n";
  return WriteStandardOutput(out) ? 0 : 1;
}

// remove, enable, disable: one existing watch.
int RunChange(const WatchGiven& o, const char* what) {
  std::int64_t id = 0;
  // The id is checked in three steps: its form, then that a history exists, then that a watch has
  // it. Each failure is a usage error, and the store is changed only after all three pass.
  if (!ReadId(o.id, id)) return Usage("ID must be a watch id as watch list shows it");
  if (!HistoryExists()) return Usage("no watch has the id " + o.id);
  auto store = OpenStore();
  if (!store) return 1;
  if (!store->Get(id)) return Usage("no watch has the id " + o.id);
  const std::string verb = what;
  // disable calls SetEnabled(id, false). A false return from Remove or SetEnabled gives status 1.
  const bool done = verb == "remove" ? store->Remove(id) : store->SetEnabled(id, verb == "enable");
  if (!done) {
    std::fprintf(stderr, "quillark-cli watch: watch %s could not be changed\n", o.id.c_str());
    return 1;
  }
  return 0;
}

std::string AlertLine(const Alert& a) {
  // The time, the watch id and the kind name come first, then six text fields each escaped by
  // SafeColumn. That makes nine columns, in the order the run subcommand's help lists.
  std::string line = LocalTimeText(a.at) + "\t" + std::to_string(a.watchId) + "\t" + GbkToUtf8(AlertKindName(a.kind));
  for (const std::string* s : {&a.query, &a.itemId, &a.change, &a.oldValue, &a.newValue, &a.title})
    line += "\t" + SafeColumn(GbkToUtf8(*s));
  return line + "\n";
}

std::string ResultName(WatchResult r) {
  switch (r) {
    case WatchResult::Finished: return "finished";
    case WatchResult::Stopped: return "stopped";
    case WatchResult::Failed: return "failed";
    case WatchResult::None: break;
  }
  return "not run";
}

int RunRun(const WatchGiven& o) {
  std::vector<std::int64_t> named;
  for (const std::string& text : o.ids) {
    std::int64_t id = 0;
    if (!ReadId(text, id)) return Usage("ID must be a watch id as watch list shows it");
    named.push_back(id);
  }
  // Exactly one of --due and IDs is accepted. If both or neither are given, the two sides are
  // equal and it is a usage error.
  if (o.due == !named.empty()) return Usage("give either --due or the IDs of the watches to run");
  if (!HistoryExists()) {
    if (named.empty()) return 0;  // nothing can be due in no history
    return Usage("no watch has the id " + std::to_string(named.front()));
  }
  // Before any thread starts, so every thread inherits the blocked signals.
  WatchStopSignals(&StopTheWatch);
  auto store = OpenStore();
  if (!store) return 1;
  // Every named id must exist before any watch runs, so one wrong id runs nothing.
  for (std::int64_t id : named)
    if (!store->Get(id)) return Usage("no watch has the id " + std::to_string(id));
  std::vector<std::int64_t> ids = named;
  // With --due, named is empty, so ids holds only the watches the store reports as due at this
  // moment.
  if (o.due)
    for (const Watch& w : store->Due(std::time(nullptr))) ids.push_back(w.id);

  TerminalSurface surface;
  // The pattern table is loaded once and shared by every session of this call.
  const PatternTable patterns = LoadPatternTable();
  WatchSessions sessions(surface, patterns);
  WorkersEnd workersEnd;
  // control carries the shared stop token and the warning printer into every watch run. onlyIfDue
  // is set only with --due; a watch found not due is then reported through the NotDue case below.
  WatchRunControl control;
  control.stop = StopToken();
  control.observer = std::make_shared<WarningPrinter>(surface, kName);
  WatchRunOptions options;
  options.onlyIfDue = o.due;
  // Digests left by earlier runs go first; this run's go at its end.
  Delivery delivery;
  // A channel file that cannot be read is reported, not fatal: the watches still run.
  if (!delivery.ChannelsError().empty())
    surface.Print("quillark-cli watch: " + delivery.ChannelsError() + "; no alert is delivered");
  // Each delivery problem becomes one line on standard error, with the reason escaped like a
  // column.
  const auto tell = [&surface](const std::vector<DeliveryProblem>& problems) {
    for (const DeliveryProblem& p : problems) surface.Print("通知未送达：" + p.channel + "：" + SafeColumn(p.reason));
  };
  tell(delivery.SendPending(*store));
  // The delivery is attached to the options before any watch runs. The digest it gathers is sent
  // by SendRun after the loop.
  delivery.Attach(options);
  bool written = true;
  for (std::int64_t id : ids) {
    // A stop signal cancels the token. The watch it interrupted returns through RunWatchNow, and
    // no later watch starts.
    if (StopToken()->Cancelled()) break;
    surface.Print("quillark-cli watch: running watch " + std::to_string(id));
    const WatchRunResult r = RunWatchNow(sessions, *store, id, control, options);
    switch (r.outcome) {
      // Busy, NotDue and NoWatch give no result to report, so the loop goes on to the next id.
      case WatchRunOutcome::Busy:
        surface.Print("quillark-cli watch: watch " + std::to_string(id) + " is being run elsewhere; left to it");
        continue;
      case WatchRunOutcome::NotDue:
        surface.Print("quillark-cli watch: watch " + std::to_string(id) + " is no longer due (run elsewhere)");
        continue;
      case WatchRunOutcome::NoWatch:
        surface.Print("quillark-cli watch: watch " + std::to_string(id) + " was removed meanwhile");
        continue;
      case WatchRunOutcome::StoreFailed:
      case WatchRunOutcome::Ran:
        break;
    }
    if (!r.note.empty()) surface.Print("quillark-cli watch: " + GbkToUtf8(r.note));
    // StoreFailed prints its note but no alerts and no result line.
    if (r.outcome == WatchRunOutcome::StoreFailed) continue;
    std::string lines;
    for (const Alert& a : r.alerts) lines += AlertLine(a);
    // The write comes before && so it still happens after an earlier failed write. Every watch
    // still runs, and the final status remembers any failure.
    written = WriteStandardOutput(lines) && written;
    surface.Print("quillark-cli watch: watch " + std::to_string(id) + " " + ResultName(r.result) + ", " +
                  std::to_string(r.alerts.size()) + (r.alerts.size() == 1 ? " alert" : " alerts"));
  }
  // This sends what this call's runs left for delivery, even after a stop signal.
  tell(delivery.SendRun(*store));
  if (const int signal = StopSignalReceived(); signal != 0)
    surface.Print("quillark-cli watch: stopped by " + std::string(StopSignalName(signal)) +
                  "; the running watch was saved as stopped and stays due");
  // Alerts are data, not failures: only an output that could not be written fails.
  return written ? 0 : 1;
}

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS", local time.
bool ReadTime(const std::string& text, std::int64_t& seconds) {
  std::tm tm{};
  const char* end = nullptr;
  // Formats are tried longest first, and each must use the whole text. "YYYY-MM-DD HH:MM" fails
  // the first format on its missing seconds, then matches the second.
  for (const char* format : {"%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M", "%Y-%m-%d"}) {
    // tm is reset before each try, so fields a failed parse filled cannot leak into the next.
    tm = std::tm{};
    end = strptime(text.c_str(), format, &tm);
    if (end != nullptr && *end == '\0') break;
    end = nullptr;
  }
  if (end == nullptr) return false;
  // -1 lets mktime decide whether daylight saving applies at that local time.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  // mktime's -1 is taken as failure, so a time mktime cannot give is refused.
  if (t == static_cast<std::time_t>(-1)) return false;
  seconds = t;
  return true;
}

int RunAlerts(const WatchGiven& o) {
  AlertFilter filter;
  filter.unreadOnly = o.unread;
  // --since is checked before the history is looked for, so a bad value is a usage error even with
  // no history.
  if (Given(*o.alerts, "--since") && !ReadTime(o.since, filter.since))
    return Usage("--since must be a local time YYYY-MM-DD[ HH:MM[:SS]]");
  if (!HistoryExists()) return 0;
  auto store = OpenStore();
  if (!store) return 1;
  const std::vector<Alert> alerts = store->Alerts(filter);
  std::string out;
  std::vector<std::int64_t> ids;
  for (const Alert& a : alerts) {
    out += AlertLine(a);
    ids.push_back(a.id);
  }
  if (!WriteStandardOutput(out)) return 1;
  // Marked only once shown: a failed write leaves them unread.
  if (o.markRead) store->MarkRead(ids);
  return 0;
}

// The user's systemd unit folder: $XDG_CONFIG_HOME/systemd/user, else
// ~/.config/systemd/user.
std::string UnitFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute XDG_CONFIG_HOME is used; an unset or relative one falls back to HOME.
  if (config != nullptr && config[0] == '/') return std::string(config) + "/systemd/user";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config/systemd/user";
}

// One word of a unit's command line or assignment, quoted for systemd:
// inside double quotes a backslash and a quote are escaped, and "%" (a
// specifier) and "$" (a variable) are doubled.
std::string SystemdQuoted(const std::string& text) {
  // For example, a"b% becomes "a\"b%%", and a $ is written as $$.
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '%' || c == '$') out += c;
    out += c;
  }
  return out + "\"";
}

std::string ThisProgram() {
  std::error_code error;
  // This reads the /proc/self/exe link. Any error gives an empty path, which RunInstallTimer
  // refuses.
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

int RunInstallTimer() {
  const std::string program = ThisProgram();
  if (program.empty()) {
    std::fprintf(stderr, "quillark-cli watch: cannot tell where this program is (/proc/self/exe)\n");
    return 1;
  }
  const std::string folder = UnitFolder();
  // The timer's runs use this history, whatever the service's environment.
  const std::string data = std::filesystem::path(DefaultHistoryPath()).parent_path().string();
  std::string service =
      "[Unit]\n"
      "Description=Quillark: run the due watches\n"
      "\n"
      "[Service]\n"
      "Type=oneshot\n"
      "Environment=" + SystemdQuoted("QUILLARK_DATA_DIR=" + data) + "\n";
  // A hosts file in use now (a mirror, the demo) is used by the timer too.
  if (const char* hosts = std::getenv("QUILLARK_HOSTS"); hosts != nullptr && hosts[0] == '/')
    service += "Environment=" + SystemdQuoted(std::string("QUILLARK_HOSTS=") + hosts) + "\n";
  // The service runs "watch run --due", so each tick runs only the watches due at that moment.
  service += "ExecStart=" + SystemdQuoted(program) + " watch run --due\n";
  // OnCalendar *:0/15 fires on each quarter hour. Persistent=true lets systemd run a tick that was
  // missed while the machine was off.
  const std::string timer =
      "[Unit]\n"
      "Description=Quillark: run the due watches every 15 minutes\n"
      "\n"
      "[Timer]\n"
      "OnCalendar=*:0/15\n"
      "Persistent=true\n"
      "\n"
      "[Install]\n"
      "WantedBy=timers.target\n";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "quillark-cli watch: cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
    return 1;
  }
  // The service file is written before the timer file, so the timer file exists only after the
  // unit it starts. A failed write stops the loop with status 1.
  const std::pair<const char*, const std::string*> units[] = {{"quillark-watch.service", &service},
                                                              {"quillark-watch.timer", &timer}};
  for (const auto& [name, text] : units) {
    const std::string path = folder + "/" + name;
    if (std::string why; !WriteFileAtomically(path, *text, &why)) {
      std::fprintf(stderr, "quillark-cli watch: cannot write %s: %s\n", path.c_str(), why.c_str());
      return 1;
    }
  }
  // The units are only written here; enabling them is left to the printed systemctl command.
  return WriteStandardOutput("systemctl --user enable --now quillark-watch.timer\n") ? 0 : 1;
}

int RunRemoveTimer() {
  const std::string folder = UnitFolder();
  int removed = 0;
  // The timer is removed before the service. A file that is absent is no error, because remove
  // returns false and leaves ec clear.
  for (const char* name : {"quillark-watch.timer", "quillark-watch.service"}) {
    std::error_code ec;
    if (std::filesystem::remove(folder + "/" + name, ec)) ++removed;
    if (ec) {
      std::fprintf(stderr, "quillark-cli watch: cannot remove %s/%s: %s\n", folder.c_str(), name, ec.message().c_str());
      return 1;
    }
  }
  // If there is nothing to remove, the status is still 0, with a note on standard error.
  if (removed == 0) {
    std::fprintf(stderr, "quillark-cli watch: no timer is installed in %s\n", folder.c_str());
    return 0;
  }
  return WriteStandardOutput("systemctl --user disable --now quillark-watch.timer\n") ? 0 : 1;
}

int RunWatchCommand(const CLI::App& watch, const WatchGiven& o) {
  // Every parser level, from watch down, is checked for leftover arguments, because allow_extras
  // lets CLI11 accept them at each level.
  std::vector<const CLI::App*> all = {&watch,     o.add,        o.search.app, o.shop.app,   o.rank.app,
                                      o.list,     o.remove,     o.enable,     o.disable,    o.run,
                                      o.alerts,   o.installTimer, o.removeTimer};
  for (const CLI::App* sub : all)
    if (std::string e = LeftOverArgument(*sub, "unknown option '%s'", "unexpected argument '%s'"); !e.empty())
      return Usage(e);
  if (o.add->parsed()) return RunAdd(o);
  if (o.list->parsed()) return RunList();
  if (o.remove->parsed()) return RunChange(o, "remove");
  if (o.enable->parsed()) return RunChange(o, "enable");
  if (o.disable->parsed()) return RunChange(o, "disable");
  if (o.run->parsed()) return RunRun(o);
  if (o.alerts->parsed()) return RunAlerts(o);
  if (o.installTimer->parsed()) return RunInstallTimer();
  if (o.removeTimer->parsed()) return RunRemoveTimer();
  return Usage("a subcommand is missing: add, list, remove, enable, disable, run, alerts, install-timer or "
               "remove-timer");
}

// listRules picks the list kinds' rules (price, sales, new and gone) or rank's place rule. That is
// why ReadScheduleAndRules looks the alert options up without throwing.
void AddScheduleAndRules(AddGiven& g, bool listRules) {
  g.app->add_option("--every", g.every, "run every N minutes or hours after the last run started")
      ->type_name("DURATION");
  g.app->add_option("--daily", g.daily, "run daily at this local time")->type_name("HH:MM");
  g.app->add_option("--notify", g.notify, "deliver the alerts to these channels only (default: every channel)")
      ->type_name("NAME[,NAME...]|none");
  if (listRules) {
    g.app->add_option("--alert-price", g.price, "alert when an item's sale price moves by at least PCT % (default 5)")
        ->type_name("PCT");
    g.app->add_option("--alert-sales", g.sales, "alert when an item's sales move by at least PCT % (default 20)")
        ->type_name("PCT");
    g.app->add_flag("--no-alert-new", g.noNew, "no alerts for new items (新上架) nor gone ones (已消失)");
  } else {
    g.app->add_option("--alert-rank", g.rank, "alert when a 总排名 moves by at least N places (default 5)")
        ->type_name("N");
  }
}

}  // namespace

// Builds watch and its subcommands. All their values land in one WatchGiven, shared with the
// callback that dispatches on whichever subcommand parsed.
Command AddWatchCommand(CLI::App& parser) {
  auto o = std::make_shared<WatchGiven>();
  CLI::App* watch = parser.add_subcommand(
      kName,
      "Watches: a keyword search, a shop or a rank query collected on a schedule, each run saved in the history "
      "and compared with the watch's last finished collection; the changes beyond its rules become alerts.");
  o->add = watch->add_subcommand("add", "Add a watch (prints its id); it is due at once.");
  o->search.app = o->add->add_subcommand("search", "Watch a keyword search.");
  AddSearchOptions(*o->search.app, o->searchGiven);
  AddScheduleAndRules(o->search, true);
  o->shop.app = o->add->add_subcommand("shop", "Watch a Tmall shop's items.");
  o->shop.app->add_option("ADDRESS", o->shop.target, "the shop's home address");
  o->shop.app->add_flag("--category", o->shop.category, "each item's category and listing-end time");
  o->shop.app->add_flag("--stock", o->shop.stock, "each item's sold count and stock");
  o->shop.app->add_flag("--attributes", o->shop.attributes, "each item's attributes");
  o->shop.app->add_flag("--rating", o->shop.rating, "each item's rating");
  AddScheduleAndRules(o->shop, true);
  o->rank.app = o->add->add_subcommand("rank", "Watch where an item or a seller's items stand for keywords.");
  o->rank.app->add_option("--item", o->rank.item, "the item's link (id=DIGITS) or its id")->type_name("LINK");
  o->rank.app->add_option("--seller", o->rank.seller, "the seller's account (卖家旺旺)")->type_name("NICK");
  o->rank.app->add_option("KEYWORD", o->rank.keywords, "keywords, one per argument")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  o->rank.app->add_option("--pages", o->rank.pages, "result pages searched on each end (default 20)")
      ->type_name("1..20");
  AddScheduleAndRules(o->rank, false);
  o->list = watch->add_subcommand(
      "list", "One line per watch: id, kind, query, schedule, next due, last result (TAB-separated, UTF-8).");
  o->remove = watch->add_subcommand("remove", "Remove a watch (its collections and alerts stay).");
  o->enable = watch->add_subcommand("enable", "Let a paused watch run again.");
  o->disable = watch->add_subcommand("disable", "Pause a watch.");
  // One id field serves all three subcommands, because only one of them is parsed in a call.
  for (CLI::App* sub : {o->remove, o->enable, o->disable}) sub->add_option("ID", o->id, "the watch's id");
  o->run = watch->add_subcommand(
      "run",
      "Run the due watches (--due) or the named ones, one after another, and print each new alert as a line: "
      "time, watch id, kind, query, item id, change, old, new, title (TAB-separated, UTF-8). SIGINT, SIGTERM and "
      "SIGHUP stop the running watch (saved as stopped, still due). Exit status 0, 1 only when the history "
      "cannot be opened.");
  o->run->add_flag("--due", o->due, "run every enabled watch that is due now");
  o->run->add_option("ID", o->ids, "watches to run now, due or not")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  o->alerts = watch->add_subcommand("alerts", "The stored alerts, unread first, as watch run prints them.");
  o->alerts->add_flag("--unread", o->unread, "only unread alerts");
  o->alerts->add_option("--since", o->since, "only alerts at or after this local time")
      ->type_name("\"YYYY-MM-DD[ HH:MM[:SS]]\"");
  o->alerts->add_flag("--mark-read", o->markRead, "mark the alerts shown as read");
  o->installTimer = watch->add_subcommand(
      "install-timer",
      "Write a systemd user service and timer that run 'watch run --due' every 15 minutes, and print the "
      "command that enables them.");
  o->removeTimer = watch->add_subcommand("remove-timer", "Remove the service and timer install-timer wrote.");
  for (CLI::App* sub : {o->add, o->search.app, o->shop.app, o->rank.app, o->list, o->remove, o->enable, o->disable,
                        o->run, o->alerts, o->installTimer, o->removeTimer}) {
    // Unknown arguments are accepted here and reported by LeftOverArgument in RunWatchCommand,
    // which words the message.
    sub->allow_extras();
    sub->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  // The callback holds o by shared_ptr, so the parsed values live as long as the Command does.
  return Command{watch, [watch, o] { return RunWatchCommand(*watch, *o); }, kUsage, true, true};
}

}  // namespace quillark::cli
