// quillark-cli page-source: tab 4's parse of pasted page source, run once on
// an empty list, then the bytes its 导出 writes for that kind.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "cli/list_output.h"
#include "core/io/read_file.h"
#include "core/lists/list_operations.h"
#include "core/model/surface.h"
#include "core/page_source/page_kinds.h"
#include "core/page_source/page_source_list.h"
#include "core/search/pattern_table.h"
#include "core/text/charset.h"

namespace quillark::cli {
namespace {

constexpr const char* kName = "page-source";
constexpr const char* kUsage =
    "usage: quillark-cli page-source KIND [--in FILE] [--charset utf-8|gbk] [--csv FILE] [--xlsx FILE]\n"
    "  KIND: tmall-shop, taobao-shop, customer-loss, taobao-category, taobao-search,\n"
    "        tmall-category, tmall-search, tmall-shop-name, promotion\n";
// A pasted page is a few megabytes; this only keeps a wrong file from filling memory.
constexpr std::uint64_t kMaxSource = 2048ull * 1024 * 1024;

// A shop page's summary goes to standard error as it comes, before the end
// message (which the parse shows after it).
class SummaryPrinter : public PageSourceObserver {
 public:
  void OnShopSummary(const std::string& summary) override {
    std::fprintf(stderr, "%s\n", GbkToUtf8(summary).c_str());
  }
};

struct Given {
  std::string kind, in, charset;
  CLI::Option* kindOption = nullptr;
  CLI::Option* inOption = nullptr;
  CLI::Option* charsetOption = nullptr;
  ListOutputOptions outputs;
};

// The window's box holds LF line ends only.
std::string AsTheBoxHoldsIt(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

int Run(const CLI::App& command, const Given& o) {
  if (std::string e = LeftOverArgument(command, "unknown option '%s'", "only one KIND may be given"); !e.empty())
    return UsageError(kName, e, kUsage);
  if (o.kindOption->count() == 0) return UsageError(kName, "KIND is missing", kUsage);
  const PageKindInfo* kind = FindPageKind(o.kind);
  if (kind == nullptr) return UsageError(kName, "unknown KIND '" + EscapeForMessage(o.kind) + "'", kUsage);
  bool gbk = false;
  if (o.charsetOption->count() > 0) {
    if (o.charset != "utf-8" && o.charset != "gbk") return UsageError(kName, "--charset must be utf-8 or gbk", kUsage);
    gbk = o.charset == "gbk";
  }
  ListOutputs outputs;
  if (std::string e = ReadListOutputs(o.outputs, outputs); !e.empty()) return UsageError(kName, e, kUsage);

  std::string bytes;
  if (o.inOption->count() == 0 || o.in == "-") {
    if (std::string e = ReadStandardInput(kMaxSource, "2 GB", bytes); !e.empty()) return UsageError(kName, e);
  } else if (o.in.empty()) {
    return UsageError(kName, "--in needs a file name", kUsage);
  } else if (std::string e = ReadRegularFile(o.in, kMaxSource, "2 GB", bytes); !e.empty()) {
    return UsageError(kName, e);
  }
  // The text ends at a zero byte, as the window's conversion ends it; the
  // GBK input, which is not converted, is cut there too.
  if (const std::size_t zero = bytes.find('\0'); zero != std::string::npos) {
    std::fprintf(stderr, "quillark-cli %s: %s\n", kName, GbkToUtf8(ZeroByteNote(zero + 1)).c_str());
    bytes.resize(zero);
  }
  const std::string source = AsTheBoxHoldsIt(gbk ? bytes : Utf8ToGbk(bytes));

  // The patterns the window would use: the maker's file, or the built-in ones.
  const PatternTable patterns = LoadPatternTable();
  PageSourceList list;
  RecordingSurface surface;
  SummaryPrinter summary;
  RunPageSource(kind->kind, source, PatternFor(kind->kind, patterns), list, surface, &summary);
  for (const RecordingSurface::Event& e : surface.Events())
    std::fprintf(stderr, "%s\n", GbkToUtf8(e.text).c_str());

  const ListSchema& schema = ManualListSchema(kind->columns);
  return WriteListOutputs(kName, outputs, schema, PageSourceSheetName(), list.rows);
}

}  // namespace

Command AddPageSourceCommand(CLI::App& parser) {
  auto o = std::make_shared<Given>();
  CLI::App* command = parser.add_subcommand(
      kName,
      "Cut the items out of page source copied from a browser, as tab 4's 采集 does for the page kind, and write "
      "the list as its 导出 writes it (GBK CSV) to FILE or standard output. The summary and the end message go "
      "to standard error.");
  o->kindOption = command->add_option("KIND", o->kind, "the kind of page")
                      ->type_name("tmall-shop|taobao-shop|customer-loss|taobao-category|taobao-search|"
                                  "tmall-category|tmall-search|tmall-shop-name|promotion");
  o->inOption = command->add_option("--in", o->in, "the page source (default or -: standard input)")->type_name("FILE");
  o->charsetOption =
      command->add_option("--charset", o->charset, "the source's charset (default utf-8)")->type_name("utf-8|gbk");
  AddListOutputOptions(*command, o->outputs);
  return Command{command, [command, o] { return Run(*command, *o); }, kUsage};
}

}  // namespace quillark::cli
