// quillark-cli segment: the word segmenter on lines of text.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/input_file.h"
#include "cli/standard_output.h"
#include "cli/terminal_text.h"
#include "core/session/session_store.h"
#include "core/words/segmenter.h"

namespace quillark::cli {
namespace {

constexpr const char* kSegment = "segment";
constexpr const char* kSegmentUsage = "usage: quillark-cli segment [FILE|-]\n";
// Output is written in pieces of about this size, so a large input needs no
// second copy of itself in memory.
constexpr std::size_t kOutputChunk = 1 << 16;

int RunSegment(const CLI::App& command, const CLI::Option* fileOption, const std::string& file) {
  if (std::string e = LeftOverArgument(command, "unknown option '%s'", "only one FILE may be given, not also '%s'");
      !e.empty())
    return UsageError(kSegment, e, kSegmentUsage);
  const std::string path = fileOption->count() == 0 ? "-" : file;
  if (path.empty()) return UsageError(kSegment, "FILE is empty (give a file name or - for standard input)", kSegmentUsage);

  const LoadedWords words = LoadWordDictionary(DefaultWordSources(DataFolder()));
  if (!words.dictionary) {
    std::fprintf(stderr, "%s\n", words.problem.c_str());
    return 1;
  }
  std::string bytes;
  if (std::string e = ReadLinesFile(path, bytes, kSegment); !e.empty()) {
    std::fprintf(stderr, "quillark-cli segment: %s\n", e.c_str());
    return 1;
  }
  std::string out;
  std::vector<std::string_view> tokens;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    const std::size_t next = end == std::string::npos ? bytes.size() : end + 1;
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + start, end - start);
    start = next;
    // A CR LF file's lines end where its LF lines would.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    tokens.clear();
    CutWordViews(*words.dictionary, line, tokens);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (i > 0) out += '\t';
      // A TAB or CR token is written as \t or \r: one column either way, and
      // no text can print so, since a backslash is always a token alone.
      out += SafeColumn(tokens[i]);
    }
    out += '\n';
    if (out.size() >= kOutputChunk) {
      if (!WriteStandardOutput(out)) return 1;
      out.clear();
    }
  }
  return WriteStandardOutput(out) ? 0 : 1;
}

}  // namespace

Command AddSegmentCommand(CLI::App& parser) {
  auto file = std::make_shared<std::string>();
  CLI::App* command = parser.add_subcommand(
      kSegment,
      "Cut each UTF-8 line of FILE (or of standard input) into words as jieba's accurate mode with HMM does, "
      "and print one line per input line: its words joined by TAB. A word that is a TAB or a CR is printed as "
      "\\t or \\r, other control characters as '?'. Words come from python3-jieba's dictionary (QUILLARK_WORDS_DICT "
      "names another dict.txt) and user-words.txt in the data folder.");
  CLI::Option* option =
      command->add_option("FILE", *file, "the text, one title a line (- or none reads standard input)");
  return Command{command, [command, option, file] { return RunSegment(*command, option, *file); }, kSegmentUsage};
}

}  // namespace quillark::cli
