// bundle-links and coupon-link: tab 9's link tools from a terminal.
// Arguments arrive as UTF-8 and go to the core as GBK; output is UTF-8.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/standard_output.h"
#include "cli/terminal_text.h"
#include "core/links/bundle_links.h"
#include "core/text/charset.h"

namespace quillark::cli {

namespace {

// Their usage errors name the reason alone.
constexpr const char* kBundleUsage = "usage: quillark-cli bundle-links BUNDLE_ID FIRST_ITEM_ID\n";
constexpr const char* kCouponUsage = "usage: quillark-cli coupon-link (--desktop LINK | --mobile LINK)\n";

// The Option pointers let RunBundleLinks tell a missing id from one given empty.
struct BundleOptions {
  std::string bundleId, itemId;
  CLI::Option* bundleOption = nullptr;
  CLI::Option* itemOption = nullptr;
};

// Only the presence of the ids is checked, so empty ids still reach BuildBundleLinks, "used as
// typed".
int RunBundleLinks(const CLI::App& command, const BundleOptions& o) {
  constexpr const char* kName = "bundle-links";
  if (std::string e = LeftOverArgument(command); !e.empty()) return UsageError(kName, e);
  if (o.bundleOption->count() == 0) return UsageError(kName, "BUNDLE_ID is missing");
  if (o.itemOption->count() == 0) return UsageError(kName, "FIRST_ITEM_ID is missing");
  const BundleLinks links = BuildBundleLinks(Utf8ToGbk(o.bundleId), Utf8ToGbk(o.itemId));
  // The links are written as the window shows them; a missing seller id
  // makes them useless to a script, hence the status.
  if (links.sellerIdUnread)
    std::fprintf(stderr,
                 "quillark-cli %s: the seller id could not be read from the item module's answer; the links carry "
                 "an empty seller id\n",
                 kName);
  // Three lines are written in this order: desktop, mobile, item collection; a failed write gives
  // status 1 whatever the seller id.
  if (!WriteStandardOutput(TerminalLines(links.desktop) + "\n" + TerminalLines(links.mobile) + "\n" +
                           TerminalLines(links.collection) + "\n"))
    return 1;
  return links.sellerIdUnread ? 1 : 0;
}

struct CouponOptions {
  std::string desktop, mobile;
  CLI::Option* desktopOption = nullptr;
  CLI::Option* mobileOption = nullptr;
};

int RunCouponLink(const CLI::App& command, const CouponOptions& o) {
  constexpr const char* kName = "coupon-link";
  if (std::string e = LeftOverArgument(command); !e.empty()) return UsageError(kName, e);
  const bool desktop = o.desktopOption->count() > 0;
  const bool mobile = o.mobileOption->count() > 0;
  // The two flags being equal covers both cases at once: neither option given, or both given.
  if (desktop == mobile) return UsageError(kName, "give either --desktop LINK or --mobile LINK");
  if ((desktop ? o.desktop : o.mobile).empty()) return UsageError(kName, "LINK must not be empty");
  // The side not given is passed as an empty string, which tells ConvertCouponLink which way to
  // convert.
  const CouponConversion c =
      desktop ? ConvertCouponLink(Utf8ToGbk(o.desktop), "") : ConvertCouponLink("", Utf8ToGbk(o.mobile));
  return WriteStandardOutput(TerminalLines(c.text) + "\n") ? 0 : 1;
}

}  // namespace

Command AddBundleLinksCommand(CLI::App& parser) {
  auto o = std::make_shared<BundleOptions>();
  CLI::App* command = parser.add_subcommand(
      "bundle-links",
      "A bundle's desktop, mobile and item-collection links, one a line, as tab 9's 点击生成 writes them. "
      "Bundle ids shorter than 16 bytes ask the item module for the seller id (its leading digits); when none can "
      "be read the links carry an empty one and the exit status is 1.");
  o->bundleOption = command->add_option("BUNDLE_ID", o->bundleId, "the bundle's id, used as typed");
  o->itemOption = command->add_option("FIRST_ITEM_ID", o->itemId, "the id of the bundle's first item");
  return Command{command, [command, o] { return RunBundleLinks(*command, *o); }, kBundleUsage, false, true};
}

Command AddCouponLinkCommand(CLI::App& parser) {
  auto o = std::make_shared<CouponOptions>();
  CLI::App* command = parser.add_subcommand(
      "coupon-link", "A coupon link converted to its other form (desktop to mobile or back), as tab 9's 点击转换.");
  o->desktopOption = command->add_option("--desktop", o->desktop, "a desktop coupon link")->type_name("LINK");
  o->mobileOption = command->add_option("--mobile", o->mobile, "a mobile coupon link")->type_name("LINK");
  return Command{command, [command, o] { return RunCouponLink(*command, *o); }, kCouponUsage, false};
}

}  // namespace quillark::cli
