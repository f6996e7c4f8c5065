// quillark-cli session: the user's marketplace login that every fetching
// command carries (cookies.txt in the data folder). Import a browser's
// cookies.txt or one Cookie header, list what is held (never a value), or
// log out; export a plain cookies.txt for the user's other tools.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/standard_output.h"
#include "core/io/atomic_file.h"
#include "core/io/read_file.h"
#include "core/session/session_file.h"
#include "core/session/session_store.h"
#include "core/text/text.h"

namespace quillark::cli {
namespace {

constexpr const char* kName = "session";
constexpr const char* kUsage =
    "usage: quillark-cli session import FILE [--replace]\n"
    "       quillark-cli session import --cookie-header TEXT --domain DOMAIN [--replace]\n"
    "       quillark-cli session show\n"
    "       quillark-cli session export FILE\n"
    "       quillark-cli session clear\n";

struct SessionOptions {
  CLI::App* import = nullptr;
  CLI::App* show = nullptr;
  CLI::App* clear = nullptr;
  CLI::App* exportTo = nullptr;
  std::string file, header, domain, exportFile;
  bool replace = false;
  CLI::Option* fileOption = nullptr;
  CLI::Option* headerOption = nullptr;
  CLI::Option* domainOption = nullptr;
};

int Usage(const std::string& message) { return UsageError(kName, message, kUsage); }

// Why --domain is not a domain the header's cookies may belong to; empty
// when it is one. A TAB or line break would forge lines of cookies.txt, and
// a public suffix would send the cookies to every site under it.
std::string DomainProblem(std::string_view domain) {
  std::string name = AsciiLowered(domain);
  if (name.starts_with('.')) name.erase(0, 1);
  if (!IsHostName(name))
    return "--domain must be a host name (letters, digits, \"-\" and \".\", e.g. taobao.com), not '" +
           EscapeForMessage(domain) + "'";
  if (IsPublicSuffix(name))
    return "--domain " + name + " is a public suffix: its cookies would go to every site under it";
  return {};
}

// A cookies.txt is a few KB; a larger file is not one.
constexpr std::uint64_t kMaxImportBytes = 16u * 1024u * 1024u;

int Save(SessionStore& store) {
  std::string error;
  if (!SaveSession(store, SessionFilePath(), &error)) {
    std::fprintf(stderr, "quillark-cli session: cannot write %s\n", error.c_str());
    return 1;
  }
  return 0;
}

// Reads the session file, telling of one moved aside.
bool Load(SessionStore& store) {
  const SessionLoad load = LoadSession(store, SessionFilePath(), SessionNow());
  if (!load.error.empty()) {
    std::fprintf(stderr, "quillark-cli session: %s\n", load.error.c_str());
    return false;
  }
  if (!load.warning.empty()) std::fprintf(stderr, "quillark-cli session: warning: %s\n", load.warning.c_str());
  return true;
}

int RunImport(const SessionOptions& o) {
  const bool fromHeader = o.headerOption->count() > 0;
  if (fromHeader == (o.fileOption->count() > 0))
    return Usage("give either FILE or --cookie-header TEXT --domain DOMAIN");
  if (fromHeader != (o.domainOption->count() > 0))
    return Usage("--cookie-header and --domain go together");
  const std::int64_t now = SessionNow();
  std::vector<SessionCookie> fresh;
  int bad = 0, expired = 0;
  if (fromHeader) {
    if (std::string e = DomainProblem(o.domain); !e.empty()) return Usage(e);
    fresh = CookiesFromHeader(o.header, o.domain);
    if (fresh.empty()) return Usage("--cookie-header holds no name=value pair");
  } else {
    std::string bytes;
    if (std::string e = ReadRegularFile(o.file, kMaxImportBytes, "16 MB", bytes); !e.empty()) return Usage(e);
    CookieFileRead read = ParseCookieFile(bytes, now);
    fresh = std::move(read.cookies);
    bad = read.badLines;
    expired = read.expired;
  }

  // The save writes these onto what the file holds then (other imports may
  // be saving at the same time); --replace writes them in its place.
  SessionStore store;
  const std::size_t imported = fresh.size();
  if (o.replace) {
    store.ReplaceAll(std::move(fresh));
  } else {
    if (!Load(store)) return 1;
    for (const SessionCookie& c : fresh) store.Put(c, now);
  }
  if (const int status = Save(store); status != 0) return status;
  std::fprintf(stderr, "quillark-cli session: %zu cookies imported, %d lines skipped as unreadable, %d expired dropped; %zu held\n",
               imported, bad, expired, store.Cookies().size());
  return 0;
}

std::string ExpiryText(std::int64_t expires) {
  if (expires == 0) return "until logout";
  const std::time_t t = static_cast<std::time_t>(expires);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Where the session's secrets are kept, on standard error so that standard
// output stays one line per cookie.
void TellPlace() {
  std::string error;
  const KeyringStatus place = SessionSecretsPlace(&error);
  if (place == KeyringStatus::kOk)
    std::fprintf(stderr, "quillark-cli session: 密钥保存在系统钥匙串\n");
  else if (place == KeyringStatus::kNoService)
    std::fprintf(stderr, "quillark-cli session: 未找到系统钥匙串，Cookie以仅本人可读的文件保存\n");
  else
    std::fprintf(stderr, "quillark-cli session: %s; cookies are saved in a file only you can read until it answers\n",
                 error.c_str());
}

int RunShow() {
  SessionStore store;
  if (!Load(store)) return 1;
  TellPlace();
  // Cookies that opened out of a file moved aside are kept at once.
  if (store.Changed() && !store.Empty())
    if (const int status = Save(store); status != 0) return status;
  // Values are the login itself: never shown.
  std::string out;
  for (const SessionCookie& c : store.Cookies()) {
    out += (c.hostOnly ? "" : ".") + EscapeForMessage(c.domain) + "\t" + EscapeForMessage(c.path) + "\t" +
           EscapeForMessage(c.name) + "\t" + ExpiryText(c.expires) + "\t" + (c.secure ? "secure" : "any") + "\n";
  }
  return WriteStandardOutput(out) ? 0 : 1;
}

int RunExport(const SessionOptions& o) {
  if (SameFile(o.exportFile, SessionFilePath()))
    return Usage("FILE is the session's own file; export writes a copy for other tools");
  SessionStore store;
  if (!Load(store)) return 1;
  std::string error;
  if (!ExportSession(store, o.exportFile, &error)) {
    std::fprintf(stderr, "quillark-cli session: cannot write %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "quillark-cli session: %zu cookies exported as a plain cookies.txt only you can read; "
                       "it opens your account: keep it private and delete it once imported\n",
               store.Cookies().size());
  return 0;
}

int RunClear() {
  SessionStore store;
  store.Clear();
  return Save(store);
}

int RunSession(const CLI::App& session, const SessionOptions& o) {
  for (const CLI::App* sub : {&session, static_cast<const CLI::App*>(o.import), static_cast<const CLI::App*>(o.show),
                              static_cast<const CLI::App*>(o.clear), static_cast<const CLI::App*>(o.exportTo)})
    if (std::string e = LeftOverArgument(*sub); !e.empty())
      return Usage(e);
  if (o.import->parsed()) return RunImport(o);
  if (o.show->parsed()) return RunShow();
  if (o.clear->parsed()) return RunClear();
  if (o.exportTo->parsed()) return RunExport(o);
  return Usage("a subcommand is missing: import, show, export or clear");
}

}  // namespace

Command AddSessionCommand(CLI::App& parser) {
  auto o = std::make_shared<SessionOptions>();
  CLI::App* session = parser.add_subcommand(
      kName,
      "Your own marketplace login, carried by every command that fetches (cookies.txt in QUILLARK_DATA_DIR, "
      "else $XDG_DATA_HOME/quillark, else ~/.local/share/quillark; private to you).");
  o->import = session->add_subcommand(
      "import", "Take cookies from a browser: a cookies.txt its export tool wrote, or one Cookie header copied from "
                "its developer tools. Same cookies are replaced, others kept unless --replace.");
  o->fileOption = o->import->add_option("FILE", o->file, "a cookies.txt (Netscape format)");
  o->headerOption = o->import->add_option("--cookie-header", o->header, "a Cookie header's value (\"a=1; b=2\")")
                        ->type_name("TEXT");
  o->domainOption = o->import->add_option("--domain", o->domain, "the domain the header's cookies belong to, "
                                                                 "with its subdomains (e.g. taobao.com)")
                        ->type_name("DOMAIN");
  o->import->add_flag("--replace", o->replace, "drop every cookie held before");
  o->show = session->add_subcommand("show", "One line per cookie held: domain (a leading \".\" includes "
                                            "subdomains), path, name, expiry, secure; never the value.");
  o->exportTo = session->add_subcommand(
      "export", "Write the session as a plain cookies.txt (Netscape format, private to you) for other tools or "
                "another machine: there, `session import FILE`. The session's own file is sealed with a key in "
                "the desktop keyring when one runs, so it cannot be copied as it is.");
  o->exportTo->add_option("FILE", o->exportFile, "where to write it")->required();
  o->clear = session->add_subcommand("clear", "Log out: forget every cookie held.");
  for (CLI::App* sub : {o->import, o->show, o->exportTo, o->clear}) {
    sub->allow_extras();
    sub->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
  return Command{session, [session, o] { return RunSession(*session, *o); }, kUsage};
}

}  // namespace quillark::cli
