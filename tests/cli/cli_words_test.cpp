// quillark-cli segment as a process: its lines, its input, missing data and
// its argument errors.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/cli/cli_process.h"

namespace quillark {
namespace {

using testing::CaseDir;
using testing::ReadFile;
using testing::RunShell;

struct SegmentRun {
  int status = -1;
  std::string out, err;
};

// quillark-cli segment with `args` (shell words), `env` assignments before it
// and `input` on standard input.
SegmentRun Segment(const std::string& args, const std::string& input = {}, const std::string& env = {}) {
  const std::string dir = CaseDir("segment_");
  std::ofstream(dir + "/in.txt", std::ios::binary) << input;
  SegmentRun run;
  run.status = RunShell("cd '" + dir + "' && " + env + " '" QUILLARK_CLI "' segment " + args +
                        " <in.txt >out.txt 2>err.txt");
  run.out = ReadFile(dir + "/out.txt");
  run.err = ReadFile(dir + "/err.txt");
  return run;
}

bool HaveDictionary() { return std::ifstream("/usr/lib/python3/dist-packages/jieba/dict.txt").good(); }

TEST(CliSegment, PrintsOneLineOfTabSeparatedWordsPerInputLine) {
  if (!HaveDictionary()) GTEST_SKIP() << "python3-jieba is not installed";
  // A CR LF line ends without its CR; a TAB token is written as \t; an empty
  // line stays an empty line; the last line needs no line end.
  const std::string input = "我来到北京清华大学\r\n\nApple/苹果 iPhone15\t手机壳\n100%纯棉T恤";
  const std::string expected =
      "我\t来到\t北京\t清华大学\n\nApple\t/\t苹果\t \tiPhone15\t\\t\t手机\t壳\n100%\t纯棉\tT恤\n";
  for (const char* args : {"", "-", "in.txt"}) {
    const SegmentRun run = Segment(args, input);
    EXPECT_EQ(run.status, 0) << args << run.err;
    EXPECT_EQ(run.out, expected) << args;
  }
  // The user's words from the data folder.
  const std::string data = CaseDir("data_");
  std::ofstream(data + "/user-words.txt") << "手机壳\n";
  const SegmentRun withWords = Segment("", "Apple/苹果 iPhone15\t手机壳", "QUILLARK_DATA_DIR='" + data + "'");
  EXPECT_EQ(withWords.out, "Apple\t/\t苹果\t \tiPhone15\t\\t\t手机壳\n");
}

TEST(CliSegment, FailsClearly) {
  struct Case {
    const char* what;
    std::string args, env;
    int status;
    std::string err;  // the start of standard error
  };
  const Case cases[] = {
      {"no dictionary", "", "QUILLARK_WORDS_DICT=/nonexistent/dict.txt", 1,
       "分词词典未找到：/nonexistent/dict.txt（请安装 python3-jieba）\n"},
      {"two files", "a.txt b.txt", "", 2, "quillark-cli segment: only one FILE may be given, not also 'b.txt'\n"},
      {"an unknown option", "--fast", "", 2, "quillark-cli segment: unknown option '--fast'\n"},
      {"an empty file name", "''", "", 2, "quillark-cli segment: FILE is empty"},
      {"a missing file", "missing.txt", "", 1, "quillark-cli segment: missing.txt: No such file or directory\n"},
      {"a folder", ".", "", 1, "quillark-cli segment: .: it is a directory"},
  };
  for (const Case& c : cases) {
    if (c.status == 1 && c.env.empty() && !HaveDictionary()) continue;
    const SegmentRun run = Segment(c.args, "手机\n", c.env);
    EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
  }
}

}  // namespace
}  // namespace quillark
