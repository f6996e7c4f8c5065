// Chinese word segmentation of titles: jieba's accurate mode with its HMM for
// words the dictionary lacks, over jieba's own data (python3-jieba's dict.txt
// and finalseg model), read at run time. The same input gives the same tokens
// as jieba.cut(text) of that package on ordinary product titles.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillark {

// The prefix dictionary and the HMM model. Immutable once loaded, so one
// instance is shared by every thread that cuts.
struct WordDictionary;

// Where the data is read from.
struct WordSources {
  std::string dictionary;  // jieba's dict.txt: "word frequency tag" a line
  std::string hmmFolder;   // jieba's finalseg folder (prob_start.py, prob_trans.py, prob_emit.py)
  std::string userWords;   // the user's words, jieba's user-dictionary lines; may be absent
};

// dictionary: QUILLARK_WORDS_DICT when set, else
// /usr/lib/python3/dist-packages/jieba/dict.txt; hmmFolder: that package's
// jieba/finalseg; userWords: <dataDir>/user-words.txt.
WordSources DefaultWordSources(const std::string& dataDir);

// The name of the user dictionary in the data folder.
inline constexpr std::string_view kUserWordsFileName = "user-words.txt";

struct LoadedWords {
  std::shared_ptr<const WordDictionary> dictionary;  // null when it could not be loaded
  // Why not, UTF-8: "分词词典未找到：<path>（请安装 python3-jieba）" for missing
  // data; empty when loaded.
  std::string problem;
};

LoadedWords LoadWordDictionary(const WordSources& sources);

// jieba's accurate mode with HMM: UTF-8 in, UTF-8 tokens out; the tokens
// joined give the input back. Bytes that are not well-formed UTF-8 come out
// as tokens of their own.
std::vector<std::string> CutWords(const WordDictionary& dictionary, std::string_view utf8);
// The same tokens as views into `utf8`, appended to `tokens`: for cutting many
// texts without a string per token.
void CutWordViews(const WordDictionary& dictionary, std::string_view utf8, std::vector<std::string_view>& tokens);

// Adds `words` to the user dictionary at `path` (one word a line, kept
// unique; the lines already there are kept as they are), replacing the file
// atomically. A word holding whitespace or a control character is left out:
// jieba would read its line as another word with a frequency or a tag.
// False with `error` set when it could not be written; `added` receives how
// many words were new.
bool AddUserWords(const std::string& path, const std::vector<std::string>& words, std::string* error,
                  std::size_t* added = nullptr);

// The words of a UTF-8 text for AddUserWords: its lines split at whitespace,
// since no one word can hold a blank.
std::vector<std::string> WordsOfText(std::string_view utf8);

}  // namespace quillark
