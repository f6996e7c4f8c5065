// The word segmenter: agreement with python3-jieba on generated product
// titles (jieba itself is the reference, run at test time), the cases where
// its rules decide the cut, the user dictionary, and data that is missing or
// wrong.
#include "core/words/segmenter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quillark {
namespace {

namespace fs = std::filesystem;

const char* const kPython = "/usr/bin/python3";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& tokens) {
  std::string out;
  for (std::size_t i = 0; i < tokens.size(); ++i) out += (i ? " | " : "") + tokens[i];
  return out;
}

class SegmenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("words_test." + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // jieba's data as Debian installs it, with `userWords` as the user
  // dictionary (none when empty); skips the test when the data is missing.
  std::shared_ptr<const WordDictionary> Load(const std::string& userWords = {}) {
    WordSources sources = DefaultWordSources(dir_.string());
    if (!userWords.empty()) WriteAll(sources.userWords, userWords);
    LoadedWords loaded = LoadWordDictionary(sources);
    if (!loaded.dictionary) {
      skipped_ = loaded.problem;
      return nullptr;
    }
    return loaded.dictionary;
  }

  // jieba.cut of every line of `lines` by /usr/bin/python3, as token byte
  // lengths; empty when that Python has no jieba.
  std::vector<std::vector<std::size_t>> Reference(const std::vector<std::string>& lines,
                                                  const std::string& userWords = {}) {
    const fs::path script = dir_ / "reference.py";
    WriteAll(script,
             "import sys, jieba\n"
             "jieba.setLogLevel(60)\n"
             "if len(sys.argv) > 3: jieba.load_userdict(sys.argv[3])\n"
             "lines = open(sys.argv[1], 'rb').read().split(b'\\n')\n"
             "lines.pop()\n"
             "with open(sys.argv[2], 'w') as out:\n"
             "    for line in lines:\n"
             "        out.write(' '.join(str(len(t.encode('utf-8'))) for t in jieba.cut(line.decode('utf-8'))) + "
             "'\\n')\n");
    std::string input;
    for (const std::string& line : lines) input += line + "\n";
    WriteAll(dir_ / "input.txt", input);
    std::string command = std::string(kPython) + " " + script.string() + " " + (dir_ / "input.txt").string() + " " +
                          (dir_ / "reference.txt").string();
    if (!userWords.empty()) {
      WriteAll(dir_ / "reference-words.txt", userWords);
      command += " " + (dir_ / "reference-words.txt").string();
    }
    std::vector<std::vector<std::size_t>> result;
    if (std::system((command + " 2>/dev/null").c_str()) != 0) return result;
    for (const std::string& line : Lines(ReadAll(dir_ / "reference.txt"))) {
      std::vector<std::size_t> lengths;
      std::istringstream in(line);
      for (std::size_t n = 0; in >> n;) lengths.push_back(n);
      result.push_back(lengths);
    }
    return result;
  }

  static bool HasReference() {
    return std::system((std::string(kPython) + " -c 'import jieba' 2>/dev/null").c_str()) == 0;
  }

  // How many lines cut as jieba cuts them; the first differences go to `report`.
  static std::size_t Agreeing(const WordDictionary& d, const std::vector<std::string>& lines,
                              const std::vector<std::vector<std::size_t>>& reference, std::string& report) {
    std::size_t agreeing = 0;
    int reported = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::vector<std::string> tokens = CutWords(d, lines[i]);
      std::vector<std::string> expected;
      std::size_t at = 0;
      for (std::size_t n : reference[i]) {
        expected.push_back(lines[i].substr(at, n));
        at += n;
      }
      if (tokens == expected) {
        ++agreeing;
      } else if (reported++ < 20) {
        report += "  line " + std::to_string(i + 1) + "\n    jieba: " + Joined(expected) + "\n    ours:  " +
                  Joined(tokens) + "\n";
      }
    }
    return agreeing;
  }

  fs::path dir_;
  std::string skipped_;
};

TEST_F(SegmenterTest, AgreesWithJiebaOnGeneratedProductTitles) {
  auto d = Load();
  if (!d) GTEST_SKIP() << skipped_;
  if (!HasReference()) GTEST_SKIP() << kPython << " has no jieba module (install python3-jieba) to compare with";
  const std::vector<std::string> titles = Lines(ReadAll(QUILLARK_TITLES));
  ASSERT_GE(titles.size(), 1000u);
  const auto reference = Reference(titles);
  ASSERT_EQ(reference.size(), titles.size()) << "the reference run failed";
  std::string report;
  const std::size_t agreeing = Agreeing(*d, titles, reference, report);
  EXPECT_GE(agreeing * 1000, titles.size() * 995) << agreeing << " of " << titles.size() << " agree\n" << report;
  // Whatever the cut, the tokens give the title back.
  for (const std::string& title : titles) {
    std::string joined;
    for (const std::string& token : CutWords(*d, title)) joined += token;
    ASSERT_EQ(joined, title);
  }
}

// The rules that decide a cut besides the dictionary: which characters form a
// run for the dictionary, how the rest is split, when the HMM guesses.
TEST_F(SegmenterTest, AgreesWithJiebaWhereItsRulesDecide) {
  auto d = Load();
  if (!d) GTEST_SKIP() << skipped_;
  if (!HasReference()) GTEST_SKIP() << kPython << " has no jieba module (install python3-jieba) to compare with";
  const std::vector<std::string> lines = {
      "他来到了网易杭研大厦",                             // 杭研 is the HMM's
      "小明硕士毕业于中国科学院计算所，后在日本京都大学深造",
      "嗯嗯嗯嗯嗯嗯嗯嗯嗯嗯",                             // a long run the HMM cuts
      "结婚的和尚未结婚的",
      "a.b.c 3.5.6 ab.5% 1.5.5kg ... __init__.py x86_64",  // joiners inside a run
      "abc_def-ghi+jkl#mno&pqr% AT&T c#编程 C++编程 T恤",
      "＋－×÷ 零〇一二 １２３ＡＢＣ ⅡⅢ",                  // full-width and other non-run characters
      "hello\rworld\t\t \u00a0\u3000\u2028x\u001cy\u0085z",  // whitespace, one character a token
      "𠮷野家 龘龘龘靐齉 \u9fd6\u9fd5\u4e00 \u3400",        // the edges of the Han range
      "Apple/苹果 iPhone 15 Pro Max 256GB【官方正品】3.5mm耳机孔 100%纯棉",
      "",
  };
  const auto reference = Reference(lines);
  ASSERT_EQ(reference.size(), lines.size()) << "the reference run failed";
  std::string report;
  EXPECT_EQ(Agreeing(*d, lines, reference, report), lines.size()) << report;
}

// User words as jieba reads them: frequency and tag optional, a word without
// a frequency stays whole, frequency 0 splits the HMM's guess, a BOM and
// blanks around a line are ignored, " 15" after a word is its frequency.
TEST_F(SegmenterTest, AgreesWithJiebaWithUserWords) {
  const std::string userWords =
      "\xEF\xBB\xBF连衣裙女夏\niphone 15\nNew York 5\n苹果手机 3\n小米手机 100000 nz\n杭研 0\n韩版宽松\n"
      "网红爆款 n\n  Q3+电饭煲  \n全网通5G\n嗯嗯嗯\n短袖T恤女\n运动手环 2\n记忆棉 0\n\n春节不打烊\r\n";
  auto d = Load(userWords);
  if (!d) GTEST_SKIP() << skipped_;
  if (!HasReference()) GTEST_SKIP() << kPython << " has no jieba module (install python3-jieba) to compare with";
  std::vector<std::string> lines = {
      "连衣裙女夏季新款", "iphone 15 苹果手机壳",   "小米手机和苹果手机",  "他来到了网易杭研大厦",
      "韩版宽松T恤",     "网红爆款Q3+电饭煲",      "全网通5G手机",        "嗯嗯嗯嗯嗯嗯",
      "2024夏季短袖T恤女ins潮", "运动手环记忆棉枕头", "春节不打烊年货", "New York NewYork",
  };
  const std::vector<std::string> titles = Lines(ReadAll(QUILLARK_TITLES));
  lines.insert(lines.end(), titles.begin(), titles.begin() + std::min<std::size_t>(500, titles.size()));
  const auto reference = Reference(lines, userWords);
  ASSERT_EQ(reference.size(), lines.size()) << "the reference run failed";
  std::string report;
  EXPECT_EQ(Agreeing(*d, lines, reference, report), lines.size()) << report;
}

// Without the reference: what a user word changes, and text that is no UTF-8.
TEST_F(SegmenterTest, UserWordsStayWholeAndBadBytesAreTokensOfTheirOwn) {
  auto plain = Load();
  if (!plain) GTEST_SKIP() << skipped_;
  EXPECT_EQ(CutWords(*plain, "他来到了网易杭研大厦"),
            (std::vector<std::string>{"他", "来到", "了", "网易", "杭研", "大厦"}));
  auto withWords = Load("杭研大厦\n");
  ASSERT_TRUE(withWords);
  EXPECT_EQ(CutWords(*withWords, "他来到了网易杭研大厦"),
            (std::vector<std::string>{"他", "来到", "了", "网易", "杭研大厦"}));

  // A stray byte, a cut-off sequence, a surrogate and an overlong form.
  const std::string bad = "手机\xFF壳\xE4\xB8 \xED\xA0\x80x\xC0\xAF";
  const std::vector<std::string> tokens = CutWords(*plain, bad);
  std::string joined;
  for (const std::string& t : tokens) joined += t;
  EXPECT_EQ(joined, bad);
  EXPECT_EQ(tokens, (std::vector<std::string>{"手机", "\xFF", "壳", "\xE4", "\xB8", " ", "\xED", "\xA0", "\x80", "x",
                                              "\xC0", "\xAF"}));
  EXPECT_TRUE(CutWords(*plain, "").empty());
  // CR LF is one token, as jieba keeps it (the reference sees lines, so never one).
  EXPECT_EQ(CutWords(*plain, "a\r\n\nb"), (std::vector<std::string>{"a", "\r\n", "\n", "b"}));
}

// One dictionary shared by threads that cut at once gives each the same cut.
TEST_F(SegmenterTest, ThreadsShareOneDictionary) {
  auto d = Load();
  if (!d) GTEST_SKIP() << skipped_;
  const std::vector<std::string> titles = Lines(ReadAll(QUILLARK_TITLES));
  std::vector<std::vector<std::string>> expected;
  for (std::size_t i = 0; i < 200; ++i) expected.push_back(CutWords(*d, titles[i]));
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < 200; ++i)
        if (CutWords(*d, titles[(i + static_cast<std::size_t>(t) * 50) % 200]) !=
            expected[(i + static_cast<std::size_t>(t) * 50) % 200])
          ++mismatches[static_cast<std::size_t>(t)];
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST_F(SegmenterTest, MissingOrBrokenDataIsAClearProblem) {
  const fs::path jieba = dir_ / "jieba";
  fs::create_directories(jieba / "finalseg");
  WriteAll(jieba / "dict.txt", "手机 100 n\n壳 10 n\n手机壳 50 n\n");
  WriteAll(jieba / "finalseg" / "prob_start.py", "P={'B': -0.26, 'E': -3.14e+100, 'M': -3.14e+100, 'S': -1.46}\n");
  WriteAll(jieba / "finalseg" / "prob_trans.py",
           "P={'B': {'E': -0.51, 'M': -0.91},\n 'E': {'B': -0.58, 'S': -0.80},\n 'M': {'E': -0.33, 'M': -1.26},\n"
           " 'S': {'B': -0.72, 'S': -0.66}}\n");
  WriteAll(jieba / "finalseg" / "prob_emit.py",
           "from __future__ import unicode_literals\n\nP={'B': {'\\u4e00': -3.6},\n 'E': {'\\u4e00': -6.0},\n"
           " 'M': {'\\u4e00': -4.4},\n 'S': {'\\u4e00': -5.0}}\n");
  const WordSources good{(jieba / "dict.txt").string(), (jieba / "finalseg").string(), (dir_ / "none.txt").string()};
  const LoadedWords loaded = LoadWordDictionary(good);
  ASSERT_TRUE(loaded.dictionary) << loaded.problem;
  EXPECT_EQ(CutWords(*loaded.dictionary, "手机壳一一"), (std::vector<std::string>{"手机壳", "一一"}));

  struct Case {
    const char* what;
    WordSources sources;
    std::string problem;
  };
  WordSources noDict = good;
  noDict.dictionary = (dir_ / "nowhere" / "dict.txt").string();
  WordSources noModel = good;
  noModel.hmmFolder = (dir_ / "nowhere").string();
  WordSources dictIsFolder = good;
  dictIsFolder.dictionary = jieba.string();
  WordSources brokenModel = good;
  brokenModel.hmmFolder = (dir_ / "broken").string();
  fs::copy(jieba / "finalseg", dir_ / "broken");
  WriteAll(dir_ / "broken" / "prob_trans.py", "P={'B': {'E': -0.51, 'M': ");
  WordSources binaryDict = good;
  binaryDict.dictionary = (dir_ / "binary.txt").string();
  WriteAll(dir_ / "binary.txt", std::string("\0\xFF\xFE\n\n \n", 7));
  const Case cases[] = {
      {"no dictionary", noDict, "分词词典未找到：" + noDict.dictionary + "（请安装 python3-jieba）"},
      {"no model", noModel, "分词词典未找到：" + noModel.hmmFolder + "/prob_start.py（请安装 python3-jieba）"},
      {"a folder for the dictionary", dictIsFolder, "分词词典无法读取：" + dictIsFolder.dictionary},
      {"a cut-off model", brokenModel, "分词模型无法读取：" + brokenModel.hmmFolder + "/prob_trans.py"},
      {"a dictionary without words", binaryDict, "分词词典无法读取：" + binaryDict.dictionary},
  };
  for (const Case& c : cases) {
    const LoadedWords result = LoadWordDictionary(c.sources);
    EXPECT_FALSE(result.dictionary) << c.what;
    EXPECT_EQ(result.problem.substr(0, c.problem.size()), c.problem) << c.what;
  }
}

TEST_F(SegmenterTest, AddUserWordsKeepsTheFileAndAddsOnlyNewWords) {
  const std::string path = (dir_ / "user-words.txt").string();
  std::string error;
  // A first call creates the file.
  ASSERT_TRUE(AddUserWords(path, {"连衣裙女夏", "韩版宽松", "连衣裙女夏"}, &error)) << error;
  EXPECT_EQ(ReadAll(path), "连衣裙女夏\n韩版宽松\n");
  // Lines already there stay as they are, however written; a word they hold
  // (read as jieba reads a line) is not added again, nor one with a blank or
  // a control character, nor bytes that are no UTF-8.
  WriteAll(path, "\xEF\xBB\xBF苹果手机 3 n\n  杭研 0\n# 注释 1\r\n小米");
  std::size_t added = 0;
  ASSERT_TRUE(AddUserWords(path, {"苹果手机", "杭研", "小米", "iphone 15", "a\tb", "x\ny", "\xFF", "", "网红爆款"},
                           &error, &added))
      << error;
  EXPECT_EQ(added, 1u);
  EXPECT_EQ(ReadAll(path), "\xEF\xBB\xBF苹果手机 3 n\n  杭研 0\n# 注释 1\r\n小米\n网红爆款\n");
  // Nothing new: the file is not rewritten.
  ASSERT_TRUE(AddUserWords(path, {"网红爆款"}, &error, &added));
  EXPECT_EQ(added, 0u);
  EXPECT_EQ(ReadAll(path), "\xEF\xBB\xBF苹果手机 3 n\n  杭研 0\n# 注释 1\r\n小米\n网红爆款\n");
  // A folder that does not exist: an error, nothing written.
  EXPECT_FALSE(AddUserWords((dir_ / "missing" / "user-words.txt").string(), {"词"}, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST(WordsOfText, SplitsLinesAtEveryKindOfBlank) {
  EXPECT_EQ(WordsOfText("连衣裙女\n连衣裙 蕾丝\r\n\n\t吊带裙\u3000夏\u00a0款 \xFF\n"),
            (std::vector<std::string>{"连衣裙女", "连衣裙", "蕾丝", "吊带裙", "夏", "款", "\xFF"}));
  EXPECT_TRUE(WordsOfText(" \n\r\n").empty());
}

}  // namespace
}  // namespace quillark
