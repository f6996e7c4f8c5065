// quillark-cli notify: the channels that watches deliver their alerts to
// (group robots of DingTalk, WeCom and Feishu, and mail), kept in notify.ini
// in the data folder. Secrets are never printed whole.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/standard_output.h"
#include "cli/terminal_text.h"
#include "core/notify/delivery.h"
#include "core/secrets/keyring.h"
#include "core/text/text.h"
#include "core/watch/watch_store.h"

namespace quillark::cli {
namespace {

// The command's name, used in every message this file prints.
constexpr const char* kName = "notify";
// Printed after every usage error of notify and its subcommands.
constexpr const char* kUsage =
    "usage: quillark-cli notify add dingtalk NAME --token T [--secret S]\n"
    "       quillark-cli notify add wecom NAME --key K\n"
    "       quillark-cli notify add feishu NAME --token T [--secret S]\n"
    "       quillark-cli notify add email NAME --smtp URL --from ADDR --to ADDR[,ADDR...] [--user U]\n"
    "                                   [--password P]\n"
    "       quillark-cli notify list\n"
    "       quillark-cli notify test [NAME...]\n"
    "       quillark-cli notify remove NAME\n"
    "  A secret given as - is read as one line from standard input.\n";

// One per channel kind, whose `app` is that kind's subcommand under `add`; the fields cover every
// kind's options, and those a kind does not register stay empty.
struct AddGiven {
  CLI::App* app = nullptr;
  ChannelKind kind = ChannelKind::DingTalk;
  std::string name, token, key, secret, smtp, from, to, user, password;
};

// The parsed state of every notify subcommand: `names` collects test's channels, `name` is the one
// remove takes.
struct NotifyGiven {
  CLI::App* add = nullptr;
  std::vector<std::unique_ptr<AddGiven>> kinds;
  CLI::App* list = nullptr;
  CLI::App* test = nullptr;
  CLI::App* remove = nullptr;
  std::vector<std::string> names;
  std::string name;
};

int Usage(const std::string& message) { return UsageError(kName, message, kUsage); }

// The option must be registered on `app`, since CLI11's get_option throws for an unknown name; it
// is only asked for NAME, which these subcommands all define.
bool Given(const CLI::App& app, const char* option) { return app.get_option(option)->count() > 0; }

// The error_code form never throws: a failed check counts as no history.
bool HistoryExists() {
  std::error_code error;
  return std::filesystem::exists(DefaultHistoryPath(), error);
}

// "-": the next line of standard input, so a secret need not stand in the
// process list. False when the input ended before a line.
bool ReadSecret(std::string& value) {
  // Any other value, empty included, is kept as given.
  if (value != "-") return true;
  // Each secret given as "-" takes the next line, in RunAdd's fixed order: token, key, secret,
  // password.
  if (!std::getline(std::cin, value)) return false;
  // A line ending in CRLF yields the same secret as one ending in LF.
  if (!value.empty() && value.back() == '\r') value.pop_back();
  return true;
}

// Only one kind subcommand can be parsed, so at most one AddGiven is found.
int RunAdd(const NotifyGiven& o) {
  const AddGiven* g = nullptr;
  for (const auto& k : o.kinds)
    if (k->app->parsed()) g = k.get();
  if (g == nullptr) return Usage("say which kind of channel: dingtalk, wecom, feishu or email");
  // NAME is optional to the parser and is required here, giving the command's own message.
  if (!Given(*g->app, "NAME")) return Usage("NAME is missing");
  NotifyChannel c;
  c.kind = g->kind;
  c.name = g->name;
  c.smtpUrl = g->smtp;
  c.from = g->from;
  c.user = g->user;
  // --to is split at commas and empty pieces are dropped: "a@x,,b@y," gives two receivers.
  for (std::string_view a : SplitText(g->to, ","))
    if (!a.empty()) c.to.emplace_back(a);
  c.secrets.token = g->token;
  c.secrets.key = g->key;
  c.secrets.secret = g->secret;
  c.secrets.password = g->password;
  // Only fields whose value is exactly "-" read standard input; the first field that finds no line
  // ends the add.
  for (std::string* s : {&c.secrets.token, &c.secrets.key, &c.secrets.secret, &c.secrets.password})
    if (!ReadSecret(*s)) return Usage("a secret given as - needs a line on standard input");
  // A password needs a user; a user without a password is accepted.
  if (!c.secrets.password.empty() && c.user.empty()) return Usage("--password goes with --user");
  // AddChannel's complaint about the channel is shown as a usage error, status 2.
  if (std::string problem = AddChannel(NotifyFilePath(), c); !problem.empty()) return Usage(problem);
  return 0;
}

int RunList() {
  // A notify file that cannot be read is status 1, and nothing is listed.
  const ChannelsRead read = LoadChannels(NotifyFilePath());
  if (!read.error.empty()) {
    std::fprintf(stderr, "quillark-cli notify: %s\n", read.error.c_str());
    return 1;
  }
  // The watch store is opened only when the history file already exists, so listing never creates
  // one; otherwise watches stay empty and store stays null.
  std::unique_ptr<WatchStore> store;
  std::vector<Watch> watches;
  if (HistoryExists()) {
    store = std::make_unique<WatchStore>(DefaultHistoryPath());
    watches = store->List();
  }
  // Said once, on standard error: the lines stay one per channel.
  const bool inFile = std::any_of(read.channels.begin(), read.channels.end(), [](const NotifyChannel& c) {
    // A channel counts when its secrets are not in the keyring and any of the four is set; the
    // joined string is empty only when all four are.
    return !c.secretsInKeyring && !(c.secrets.token + c.secrets.key + c.secrets.secret + c.secrets.password).empty();
  });
  if (inFile) {
    // The keyring's answer chooses the wording: whether it can take the secrets at the next
    // change, or why not.
    const KeyringStatus keyring = KeyringProbe();
    std::fprintf(stderr, "quillark-cli notify: %s: the channels' tokens, keys and passwords are kept in %s, a file "
                         "only you can read\n",
                 keyring == KeyringStatus::kOk ? "the desktop keyring answers and takes them at the next change"
                                               : KeyringStatusText(keyring).c_str(),
                 NotifyFilePath().c_str());
  }
  std::string out;
  for (const NotifyChannel& c : read.channels) {
    // Without an open store the default LastDelivery is used, whose zero time is shown as "-".
    const LastDelivery last = store && store->Ok() ? LastDeliveryTo(*store, c.name) : LastDelivery{};
    // Six TAB-separated fields; only the target and the delivery text pass through SafeColumn.
    out += c.name + "\t" + ChannelKindName(c.kind) + "\t" + SafeColumn(MaskedTarget(c)) + "\t" +
           WatchesServed(watches, c.name) + "\t" + SafeColumn(LastDeliveryText(last)) + "\t" +
           (last.at != 0 ? LocalTimeText(last.at) : std::string("-")) + "\n";
  }
  return WriteStandardOutput(out) ? 0 : 1;
}

int RunTest(const NotifyGiven& o) {
  const ChannelsRead read = LoadChannels(NotifyFilePath());
  if (!read.error.empty()) {
    std::fprintf(stderr, "quillark-cli notify: %s\n", read.error.c_str());
    return 1;
  }
  std::vector<const NotifyChannel*> chosen;
  // Every name is resolved before anything is sent, so one unknown name sends to no channel.
  for (const std::string& name : o.names) {
    const NotifyChannel* c = FindChannel(read.channels, name);
    if (c == nullptr) return Usage("no channel is named " + name);
    chosen.push_back(c);
  }
  // No names given: every channel, in the file's order.
  if (o.names.empty())
    for (const NotifyChannel& c : read.channels) chosen.push_back(&c);
  bool failed = false;
  for (const NotifyChannel* c : chosen) {
    const SendOutcome r = TestChannel(*c);
    // Testing goes on after a failure; one channel not Accepted makes the status 1.
    failed = failed || r.state != SendState::Accepted;
    const std::string line =
        c->name + "\t" + (r.state == SendState::Accepted ? std::string("ok") : "失败：" + SafeColumn(r.reason)) + "\n";
    // Each line is written as soon as its send ends; a failed write stops the remaining tests.
    if (!WriteStandardOutput(line)) return 1;
  }
  return failed ? 1 : 0;
}

int RunRemove(const NotifyGiven& o) {
  if (!Given(*o.remove, "NAME")) return Usage("NAME is missing");
  std::unique_ptr<WatchStore> store;
  // The store is opened first so RemoveChannel can take the channel off the watches; it stays null
  // when there is no history.
  if (HistoryExists()) store = std::make_unique<WatchStore>(DefaultHistoryPath());
  const ChannelsRead read = LoadChannels(NotifyFilePath());
  // An unknown name is a usage error only when the file was read; if reading failed,
  // RemoveChannel's own problem is reported instead.
  if (read.error.empty() && FindChannel(read.channels, o.name) == nullptr)
    return Usage("no channel is named " + o.name);
  if (std::string problem = RemoveChannel(NotifyFilePath(), o.name, store.get()); !problem.empty()) {
    std::fprintf(stderr, "quillark-cli notify: %s\n", problem.c_str());
    return 1;
  }
  return 0;
}

// Leftover arguments are checked at every level first, so a stray argument anywhere stops the
// command before it acts.
int RunNotifyCommand(const CLI::App& notify, const NotifyGiven& o) {
  std::vector<const CLI::App*> all = {&notify, o.add, o.list, o.test, o.remove};
  for (const auto& k : o.kinds) all.push_back(k->app);
  for (const CLI::App* sub : all)
    if (std::string e = LeftOverArgument(*sub, "unknown option '%s'", "unexpected argument '%s'"); !e.empty())
      return Usage(e);
  // At most one of these subcommands is parsed; none parsed is a usage error.
  if (o.add->parsed()) return RunAdd(o);
  if (o.list->parsed()) return RunList();
  if (o.test->parsed()) return RunTest(o);
  if (o.remove->parsed()) return RunRemove(o);
  return Usage("a subcommand is missing: add, list, test or remove");
}

}  // namespace

Command AddNotifyCommand(CLI::App& parser) {
  // Shared with the run closure so the options bound below stay alive until parsing fills them.
  auto o = std::make_shared<NotifyGiven>();
  CLI::App* notify = parser.add_subcommand(
      kName,
      "Channels that watches deliver their alerts to: DingTalk, WeCom and Feishu group robots and mail. Every "
      "'watch run' sends each channel one digest of the alerts its watches raised.");
  o->add = notify->add_subcommand("add", "Add a channel.");
  // Each AddGiven is allocated on the heap, so its fields, bound to the options by address, stay
  // in place when the unique_ptr is moved.
  auto kind = [&](ChannelKind k, const char* help) {
    auto g = std::make_unique<AddGiven>();
    g->kind = k;
    // The subcommand is named after the kind, so ChannelKindName gives the words typed after
    // `add`.
    g->app = o->add->add_subcommand(ChannelKindName(k), help);
    g->app->add_option("NAME", g->name, "the channel's name: 1 to 32 letters, digits, '-' or '_'");
    return g;
  };
  auto ding = kind(ChannelKind::DingTalk, "A DingTalk group robot (自定义机器人).");
  ding->app->add_option("--token", ding->token, "the access_token of the robot's webhook (- reads it from stdin)");
  ding->app->add_option("--secret", ding->secret, "the robot's signing secret, SEC... (加签; - reads it from stdin)");
  auto wecom = kind(ChannelKind::WeCom, "A WeCom (企业微信) group robot.");
  wecom->app->add_option("--key", wecom->key, "the key of the robot's webhook (- reads it from stdin)");
  auto feishu = kind(ChannelKind::Feishu, "A Feishu group robot (自定义机器人).");
  feishu->app->add_option("--token", feishu->token, "the last part of the robot's webhook (- reads it from stdin)");
  feishu->app->add_option("--secret", feishu->secret, "the robot's signing secret (签名校验; - reads it from stdin)");
  auto mail = kind(ChannelKind::Email, "Mail through an SMTP server.");
  mail->app->add_option("--smtp", mail->smtp, "smtps://HOST[:465], or smtp://HOST[:587] with STARTTLS")
      ->type_name("URL");
  mail->app->add_option("--from", mail->from, "the sender's address")->type_name("ADDR");
  mail->app->add_option("--to", mail->to, "the receivers, separated by commas")->type_name("ADDR[,ADDR...]");
  mail->app->add_option("--user", mail->user, "the SMTP login")->type_name("U");
  mail->app->add_option("--password", mail->password, "the SMTP password (- reads it from stdin)")->type_name("P");
  // Moving the unique_ptrs leaves each AddGiven where it was, so the options stay bound to its
  // fields.
  for (auto* g : {&ding, &wecom, &feishu, &mail}) o->kinds.push_back(std::move(*g));
  o->list = notify->add_subcommand(
      "list", "One line per channel: name, kind, target (secrets masked), the watches it serves, the last "
              "delivery's result and time (TAB-separated, UTF-8).");
  o->test = notify->add_subcommand("test", "Send \"Quillark 通知测试\" to the named channels (all when none is named).");
  // TakeAll collects every NAME given instead of keeping only the last.
  o->test->add_option("NAME", o->names, "channels to test")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  o->remove = notify->add_subcommand("remove", "Remove a channel; it is taken off every watch.");
  o->remove->add_option("NAME", o->name, "the channel");
  std::vector<CLI::App*> subs = {o->add, o->list, o->test, o->remove};
  for (const auto& k : o->kinds) subs.push_back(k->app);
  // Extras are allowed so leftovers reach LeftOverArgument, which reports them in the command's
  // own words.
  for (CLI::App* sub : subs) {
    sub->allow_extras();
    sub->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  // The closure dispatches to the subcommand chosen when notify runs.
  return Command{notify, [notify, o] { return RunNotifyCommand(*notify, *o); }, kUsage, true, false};
}

}  // namespace quillark::cli
