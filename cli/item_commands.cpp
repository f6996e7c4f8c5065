// item-pictures, item-category and item-listing-end: the single-item tools
// of tab 6 from a terminal. Texts go out in UTF-8.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/standard_output.h"
#include "cli/stop_signals.h"
#include "cli/terminal_text.h"
#include "core/item/item_pictures.h"
#include "core/item/item_queries.h"
#include "core/text/charset.h"

namespace quillark::cli {

namespace {

constexpr const char* kPicturesUsage = "usage: quillark-cli item-pictures LINK [--dir DIR]\n";
constexpr const char* kCategoryUsage = "usage: quillark-cli item-category LINK\n";
constexpr const char* kListingEndUsage = "usage: quillark-cli item-listing-end LINK\n";

// One struct serves all three link commands; only item-pictures binds dir.
struct LinkOptions {
  std::string link, dir;
  CLI::Option* linkOption = nullptr;
};

// The link, present and alone; empty when it is, otherwise why not.
std::string ReadLink(const CLI::App& command, const LinkOptions& o) {
  // Stray arguments are reported before a missing link, so an unknown option is not hidden behind
  // "LINK is missing".
  if (std::string e = LeftOverArgument(command); !e.empty())
    return e;
  // An absent LINK and an empty one are both reported as missing.
  if (o.linkOption->count() == 0 || o.link.empty()) return "LINK is missing";
  return {};
}

// The text comes from the core in GBK and is converted to UTF-8 for the terminal.
void PrintError(const std::string& command, const std::string& gbkText) {
  std::fprintf(stderr, "quillark-cli %s: %s\n", command.c_str(), GbkToUtf8(gbkText).c_str());
}

// The file listing goes to standard output and the picture counts to standard error before any
// status is decided, so a stopped or failed run still shows what was saved.
int RunItemPictures(const CLI::App& command, const LinkOptions& o) {
  constexpr const char* kName = "item-pictures";
  if (std::string e = ReadLink(command, o); !e.empty()) return UsageError(kName, e, kPicturesUsage);
  WatchStopSignals();
  // Without --dir, or with an empty one, the item's folder goes in the current folder.
  const std::string dir = o.dir.empty() ? std::string(".") : o.dir;
  const ItemPictureRun run = CollectItemPictures(Utf8ToGbk(o.link), dir);

  std::string listing;
  for (const SavedItemFile& f : run.files) listing += f.relative + "\t" + std::to_string(f.size) + "\n";
  const bool written = WriteStandardOutput(listing);
  std::fprintf(stderr, "quillark-cli %s: main pictures %d, colour pictures %d, description pictures %d\n", kName,
               run.mainPictures, run.colourPictures, run.descriptionPictures);
  // A stop signal wins over every other outcome and skips the notes: SIGINT (2) gives status 130.
  if (const int signal = StopSignalReceived(); signal != 0) {
    std::fprintf(stderr, "quillark-cli %s: stopped by %s\n", kName, StopSignalName(signal));
    return 128 + signal;
  }
  // What failed or was left out, one line each.
  const std::string notes = ItemPictureRunNotes(run);
  // The notes are split at each newline; find returns npos on the last piece and min clamps it to
  // the size, so "a\nb" prints "a" then "b", and a trailing newline adds no empty line.
  for (std::size_t at = 0; at < notes.size();) {
    const std::size_t end = std::min(notes.find('\n', at), notes.size());
    PrintError(kName, notes.substr(at, end - at));
    at = end + 1;
  }
  // A failure the run reports is printed after the notes and gives status 1 even when the listing
  // was written.
  if (!run.failure.empty()) {
    PrintError(kName, run.failure);
    return 1;
  }
  if (ItemPictureRunFailed(run)) return 1;
  // The write result counts only when nothing else has failed.
  return written ? 0 : 1;
}

int RunItemCategory(const CLI::App& command, const LinkOptions& o) {
  constexpr const char* kName = "item-category";
  if (std::string e = ReadLink(command, o); !e.empty()) return UsageError(kName, e, kCategoryUsage);
  const std::string path = QueryItemCategory(Utf8ToGbk(o.link));
  // An empty path from the core is the only sign that no category was found.
  if (path.empty()) {
    std::fprintf(stderr, "quillark-cli %s: no category found for this link\n", kName);
    return 1;
  }
  return WriteStandardOutput(TerminalValue(path) + "\n") ? 0 : 1;
}

int RunItemListingEnd(const CLI::App& command, const LinkOptions& o) {
  constexpr const char* kName = "item-listing-end";
  if (std::string e = ReadLink(command, o); !e.empty()) return UsageError(kName, e, kListingEndUsage);
  const ListingEndAnswer answer = QueryItemListingEnd(Utf8ToGbk(o.link));
  // A link without an item id gives status 2 and a lookup that finds nothing gives status 1; both
  // print the core's text on standard error.
  switch (answer.outcome) {
    case ListingEndAnswer::Outcome::NoId:
      PrintError(kName, answer.text);
      return 2;
    case ListingEndAnswer::Outcome::NotFound:
      PrintError(kName, answer.text);
      return 1;
    case ListingEndAnswer::Outcome::Found:
      break;
  }
  return WriteStandardOutput(TerminalValue(answer.text) + "\n") ? 0 : 1;
}

// Each command takes one LINK; item-pictures also --dir.
template <typename Run>
Command AddLinkCommand(CLI::App& parser, const char* name, const char* description, const char* usage, bool withDir,
                       Run run) {
  // The options and the run function are captured by the lambda, so each command keeps its own
  // LinkOptions for as long as the Command lives.
  auto o = std::make_shared<LinkOptions>();
  CLI::App* command = parser.add_subcommand(name, description);
  o->linkOption = command->add_option("LINK", o->link, "the item's address, as copied from the browser");
  if (withDir)
    command->add_option("--dir", o->dir, "where the item's folder goes (default: the current folder)")
        ->type_name("DIR");
  return Command{command, [command, o, run] { return run(*command, *o); }, usage, true, true};
}

}  // namespace

Command AddItemPicturesCommand(CLI::App& parser) {
  return AddLinkCommand(parser, "item-pictures",
                        "Saves an item's main, colour and description pictures and its description markup "
                        "into DIR/<item id>/; lists each file and its size.",
                        kPicturesUsage, true, &RunItemPictures);
}

Command AddItemCategoryCommand(CLI::App& parser) {
  return AddLinkCommand(parser, "item-category", "Prints an item's category path.", kCategoryUsage, false,
                        &RunItemCategory);
}

Command AddItemListingEndCommand(CLI::App& parser) {
  return AddLinkCommand(parser, "item-listing-end", "Prints the weekday and time at which an item's listing ends.",
                        kListingEndUsage, false, &RunItemListingEnd);
}

}  // namespace quillark::cli
