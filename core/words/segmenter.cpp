#include "core/words/segmenter.h"

#include <cstdlib>

namespace quillark {

struct WordDictionary {};

WordSources DefaultWordSources(const std::string& dataDir) {
  WordSources sources;
  const char* custom = std::getenv("QUILLARK_WORDS_DICT");
  sources.dictionary = custom != nullptr && *custom != '\0' ? custom : "/usr/lib/python3/dist-packages/jieba/dict.txt";
  sources.hmmFolder = "/usr/lib/python3/dist-packages/jieba/finalseg";
  sources.userWords = dataDir + "/" + std::string(kUserWordsFileName);
  return sources;
}

LoadedWords LoadWordDictionary(const WordSources& sources) {
  return {nullptr, "分词词典未找到：" + sources.dictionary + "（请安装 python3-jieba）"};
}

std::vector<std::string> CutWords(const WordDictionary&, std::string_view utf8) {
  std::vector<std::string> tokens;
  if (!utf8.empty()) tokens.emplace_back(utf8);
  return tokens;
}

bool AddUserWords(const std::string&, const std::vector<std::string>&, std::string* error) {
  if (error != nullptr) *error = "not yet";
  return false;
}

}  // namespace quillark
