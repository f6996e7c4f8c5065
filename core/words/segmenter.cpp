#include "core/words/segmenter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_set>
#include <sys/stat.h>

#include "core/io/atomic_file.h"
#include "core/io/read_file.h"

namespace quillark {
namespace {

constexpr const char* kJiebaFolder = "/usr/lib/python3/dist-packages/jieba";
// dict.txt is about 5 MB; the limits only keep a wrong file from filling memory.
constexpr std::uint64_t kMaxDictionaryBytes = 256u << 20;
constexpr std::uint64_t kMaxModelBytes = 64u << 20;
// A frequency written with more digits than fit is read as this, so the
// totals cannot overflow.
constexpr std::int64_t kMaxFrequency = std::int64_t{1} << 40;

// Code points of the input; a byte that begins no well-formed UTF-8 sequence
// is a character of its own that belongs to no class.
constexpr char32_t kBadByte = 0xFFFFFFFF;

char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int length = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1F, minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0F, minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return kBadByte;
  }
  if (pos + static_cast<std::size_t>(length) > text.size()) {
    ++pos;
    return kBadByte;
  }
  for (int i = 1; i < length; ++i) {
    const unsigned char b = byte(pos + static_cast<std::size_t>(i));
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return kBadByte;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kBadByte;
  }
  pos += static_cast<std::size_t>(length);
  return cp;
}

bool IsAsciiAlnum(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }

// The characters the HMM knows: jieba's CJK range.
constexpr char32_t kHanFirst = 0x4E00;
constexpr char32_t kHanLast = 0x9FD5;
bool IsHan(char32_t c) { return c >= kHanFirst && c <= kHanLast; }

// Characters that form the runs the dictionary cuts: Han, ASCII letters and
// digits and a few joiners, so "AT&T", "c#", "3.5" and "100%" reach the
// dictionary whole.
bool InWordRun(char32_t c) {
  if (IsHan(c) || IsAsciiAlnum(c)) return true;
  switch (c) {
    case '+':
    case '#':
    case '&':
    case '.':
    case '_':
    case '%':
    case '-':
      return true;
    default:
      return false;
  }
}

// Python's str.isspace().
bool IsSpace(char32_t c) {
  if ((c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20)) return true;
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// The prefix dictionary as a trie whose edges live in one open-addressed
// table keyed by (parent node, character): building it from 350,000 words is
// one probe per character, and a walk along a text is one probe per step.
class PrefixTrie {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  explicit PrefixTrie(std::size_t expectedNodes) {
    std::size_t capacity = 1024;
    while (capacity < expectedNodes * 2) capacity *= 2;
    Reset(capacity);
    frequency_.reserve(expectedNodes);
    frequency_.push_back(0);  // the root
  }

  std::uint32_t Child(std::uint32_t node, char32_t c) const {
    const std::uint64_t key = Key(node, c);
    for (std::size_t slot = Slot(key);; slot = (slot + 1) & mask_) {
      if (keys_[slot] == key) return children_[slot];
      if (keys_[slot] == kEmpty) return kNone;
    }
  }

  std::uint32_t AddChild(std::uint32_t node, char32_t c) {
    if ((frequency_.size() + 1) * 2 > keys_.size()) Grow();
    const std::uint64_t key = Key(node, c);
    std::size_t slot = Slot(key);
    for (; keys_[slot] != kEmpty; slot = (slot + 1) & mask_) {
      if (keys_[slot] == key) return children_[slot];
    }
    const auto child = static_cast<std::uint32_t>(frequency_.size());
    keys_[slot] = key;
    children_[slot] = child;
    frequency_.push_back(0);
    return child;
  }

  // The node of `word`, or kNone when it is no prefix of any word.
  std::uint32_t Find(const char32_t* word, std::size_t length) const {
    std::uint32_t node = 0;
    for (std::size_t i = 0; i < length && node != kNone; ++i) node = Child(node, word[i]);
    return node;
  }

  std::int64_t& Frequency(std::uint32_t node) { return frequency_[node]; }
  std::int64_t Frequency(std::uint32_t node) const { return frequency_[node]; }
  std::size_t NodeCount() const { return frequency_.size(); }

 private:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  static std::uint64_t Key(std::uint32_t node, char32_t c) { return (std::uint64_t{node} << 32) | c; }
  std::size_t Slot(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_) & mask_;
  }
  void Reset(std::size_t capacity) {
    keys_.assign(capacity, kEmpty);
    children_.assign(capacity, 0);
    mask_ = capacity - 1;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
  }
  void Grow() {
    std::vector<std::uint64_t> oldKeys = std::move(keys_);
    std::vector<std::uint32_t> oldChildren = std::move(children_);
    Reset(oldKeys.size() * 2);
    for (std::size_t i = 0; i < oldKeys.size(); ++i) {
      if (oldKeys[i] == kEmpty) continue;
      std::size_t slot = Slot(oldKeys[i]);
      while (keys_[slot] != kEmpty) slot = (slot + 1) & mask_;
      keys_[slot] = oldKeys[i];
      children_[slot] = oldChildren[i];
    }
  }

  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> children_;
  std::vector<std::int64_t> frequency_;  // 0 for a node that is only a prefix
  std::size_t mask_ = 0;
  unsigned shift_ = 0;
};

// The B/M/E/S states in the order of their letters, which decides ties the
// way the reference model's tuple comparison does: the later letter wins.
enum State { kB = 0, kE = 1, kM = 2, kS = 3 };
constexpr int kStates = 4;
// The model's stand-in for "never": a character a state never emits.
constexpr double kNever = -3.14e100;

}  // namespace

struct WordDictionary {
  PrefixTrie trie{1 << 20};
  // log(frequency) - log(total) of every word node, indexed by node.
  std::vector<double> logWeight;
  double logTotal = 0;
  double start[kStates] = {kNever, kNever, kNever, kNever};
  double trans[kStates][kStates];
  // Emission log probabilities of the Han range, one row per character.
  std::vector<std::array<double, kStates>> emit;
  // Words the user gave frequency 0: the HMM's guesses of them are split.
  std::unordered_set<std::u32string> forceSplit;
  std::int64_t total = 0;

  WordDictionary() {
    for (auto& row : trans) std::fill(std::begin(row), std::end(row), -std::numeric_limits<double>::infinity());
    emit.assign(kHanLast - kHanFirst + 1, {kNever, kNever, kNever, kNever});
  }

  void AddWord(const char32_t* word, std::size_t length, std::int64_t frequency) {
    std::uint32_t node = 0;
    for (std::size_t i = 0; i < length; ++i) node = trie.AddChild(node, word[i]);
    trie.Frequency(node) = frequency;
    total += frequency;
  }
  std::int64_t FrequencyOf(const char32_t* word, std::size_t length) const {
    const std::uint32_t node = trie.Find(word, length);
    return node == PrefixTrie::kNone ? -1 : trie.Frequency(node);
  }
  // log(frequency / total) of a word node: kept for every node once loading
  // is over, worked out each time while user words still change the total.
  double LogWeight(std::uint32_t node) const {
    if (!logWeight.empty()) return logWeight[node];
    return std::log(static_cast<double>(trie.Frequency(node))) - logTotal;
  }
  void Finish() {
    logTotal = std::log(static_cast<double>(total));
    logWeight.assign(trie.NodeCount(), 0.0);
    for (std::size_t node = 0; node < trie.NodeCount(); ++node) {
      const std::int64_t f = trie.Frequency(static_cast<std::uint32_t>(node));
      if (f > 0) logWeight[node] = std::log(static_cast<double>(f)) - logTotal;
    }
  }
};

namespace {

// One piece of a cut: characters [begin, end) of the decoded text.
struct Span {
  std::uint32_t begin;
  std::uint32_t end;
};

// The per-call work areas, kept per thread so cutting many titles allocates
// only for the tokens it returns.
struct Scratch {
  std::vector<char32_t> chars;
  std::vector<std::uint32_t> offsets;  // byte offset of each character, and of the end
  std::vector<double> routeWeight;
  std::vector<std::uint32_t> routeEnd;
  std::vector<std::array<double, kStates>> viterbi;
  std::vector<std::array<std::uint8_t, kStates>> from;
};

class Cutter {
 public:
  Cutter(const WordDictionary& dictionary, Scratch& scratch, std::vector<Span>& out)
      : d_(dictionary), s_(scratch), out_(out) {}

  // The whole text of `s_.chars`.
  void Cut(bool hmm) {
    const auto n = static_cast<std::uint32_t>(s_.chars.size());
    std::uint32_t i = 0;
    while (i < n) {
      if (InWordRun(s_.chars[i])) {
        std::uint32_t end = i + 1;
        while (end < n && InWordRun(s_.chars[end])) ++end;
        if (hmm) {
          CutRun(i, end);
        } else {
          CutRunWithoutHmm(i, end);
        }
        i = end;
      } else if (s_.chars[i] == '\r' && i + 1 < n && s_.chars[i + 1] == '\n') {
        out_.push_back({i, i + 2});
        i += 2;
      } else {
        out_.push_back({i, i + 1});
        ++i;
      }
    }
  }

 private:
  // The route of greatest probability over [begin, end): for each start the
  // end of its word, chosen from the right so each choice sees the best rest.
  void Route(std::uint32_t begin, std::uint32_t end) {
    const std::uint32_t n = end - begin;
    s_.routeWeight.assign(n + 1, 0.0);
    s_.routeEnd.assign(n, 0);
    const char32_t* c = s_.chars.data() + begin;
    for (std::uint32_t k = n; k-- > 0;) {
      double best = 0;
      std::uint32_t bestEnd = PrefixTrie::kNone;
      std::uint32_t node = d_.trie.Child(0, c[k]);
      for (std::uint32_t x = k; node != PrefixTrie::kNone;) {
        if (d_.trie.Frequency(node) > 0) {
          const double weight = d_.LogWeight(node) + s_.routeWeight[x + 1];
          // Equal weights go to the longer word.
          if (bestEnd == PrefixTrie::kNone || weight >= best) {
            best = weight;
            bestEnd = x;
          }
        }
        if (++x == n) break;
        node = d_.trie.Child(node, c[x]);
      }
      if (bestEnd == PrefixTrie::kNone) {
        // No word starts here: the character alone, as a word of frequency 1.
        best = -d_.logTotal + s_.routeWeight[k + 1];
        bestEnd = k;
      }
      s_.routeWeight[k] = best;
      s_.routeEnd[k] = bestEnd;
    }
  }

  void CutRun(std::uint32_t begin, std::uint32_t end) {
    Route(begin, end);
    std::uint32_t single = 0;  // characters left single, ending at the current position
    std::uint32_t x = 0;
    const std::uint32_t n = end - begin;
    while (x < n) {
      const std::uint32_t y = s_.routeEnd[x] + 1;
      if (y - x == 1) {
        ++single;
      } else {
        FlushSingles(begin + x - single, begin + x);
        single = 0;
        out_.push_back({begin + x, begin + y});
      }
      x = y;
    }
    FlushSingles(end - single, end);
  }

  // A stretch of characters the route left single: one character stays, a
  // stretch that is itself a dictionary word stays in characters, the rest
  // goes to the HMM.
  void FlushSingles(std::uint32_t begin, std::uint32_t end) {
    if (begin == end) return;
    if (end - begin == 1) {
      out_.push_back({begin, end});
      return;
    }
    if (d_.FrequencyOf(s_.chars.data() + begin, end - begin) > 0) {
      for (std::uint32_t i = begin; i < end; ++i) out_.push_back({i, i + 1});
      return;
    }
    CutUnknown(begin, end);
  }

  // Han stretches go to Viterbi; between them, runs of letters and digits
  // (with one decimal part and a per cent sign) are tokens, and so is each
  // stretch of what lies between those.
  void CutUnknown(std::uint32_t begin, std::uint32_t end) {
    const char32_t* c = s_.chars.data();
    std::uint32_t i = begin;
    while (i < end) {
      if (IsHan(c[i])) {
        std::uint32_t j = i + 1;
        while (j < end && IsHan(c[j])) ++j;
        Viterbi(i, j);
        i = j;
      } else if (IsAsciiAlnum(c[i])) {
        std::uint32_t j = i + 1;
        while (j < end && IsAsciiAlnum(c[j])) ++j;
        if (j + 1 < end && c[j] == '.' && IsAsciiDigit(c[j + 1])) {
          j += 2;
          while (j < end && IsAsciiDigit(c[j])) ++j;
        }
        if (j < end && c[j] == '%') ++j;
        out_.push_back({i, j});
        i = j;
      } else {
        std::uint32_t j = i + 1;
        while (j < end && !IsHan(c[j]) && !IsAsciiAlnum(c[j])) ++j;
        out_.push_back({i, j});
        i = j;
      }
    }
  }

  void Viterbi(std::uint32_t begin, std::uint32_t end) {
    static constexpr int kPrevious[kStates][2] = {{kE, kS}, {kB, kM}, {kM, kB}, {kS, kE}};
    const std::uint32_t n = end - begin;
    s_.viterbi.resize(n);
    s_.from.resize(n);
    const char32_t* c = s_.chars.data() + begin;
    for (int y = 0; y < kStates; ++y) s_.viterbi[0][y] = d_.start[y] + d_.emit[c[0] - kHanFirst][y];
    for (std::uint32_t t = 1; t < n; ++t) {
      const auto& emit = d_.emit[c[t] - kHanFirst];
      for (int y = 0; y < kStates; ++y) {
        double best = 0;
        int bestFrom = -1;
        for (int y0 : kPrevious[y]) {
          const double p = s_.viterbi[t - 1][y0] + d_.trans[y0][y] + emit[y];
          if (bestFrom < 0 || p > best || (p == best && y0 > bestFrom)) {
            best = p;
            bestFrom = y0;
          }
        }
        s_.viterbi[t][y] = best;
        s_.from[t][y] = static_cast<std::uint8_t>(bestFrom);
      }
    }
    int state = s_.viterbi[n - 1][kS] >= s_.viterbi[n - 1][kE] ? kS : kE;
    // The states from the back; then the words from the front.
    std::vector<std::uint8_t>& states = states_;
    states.assign(n, 0);
    for (std::uint32_t t = n; t-- > 0;) {
      states[t] = static_cast<std::uint8_t>(state);
      if (t > 0) state = s_.from[t][state];
    }
    std::uint32_t wordBegin = 0;
    std::uint32_t next = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      switch (states[i]) {
        case kB:
          wordBegin = i;
          break;
        case kE:
          EmitGuess(begin + wordBegin, begin + i + 1);
          next = i + 1;
          break;
        case kS:
          EmitGuess(begin + i, begin + i + 1);
          next = i + 1;
          break;
        default:
          break;
      }
    }
    if (next < n) EmitGuess(begin + next, end);
  }

  void EmitGuess(std::uint32_t begin, std::uint32_t end) {
    if (!d_.forceSplit.empty() &&
        d_.forceSplit.count(std::u32string(s_.chars.data() + begin, s_.chars.data() + end)) != 0) {
      for (std::uint32_t i = begin; i < end; ++i) out_.push_back({i, i + 1});
      return;
    }
    out_.push_back({begin, end});
  }

  // Without the HMM single characters stay single, except that neighbouring
  // single ASCII letters and digits join into one token.
  void CutRunWithoutHmm(std::uint32_t begin, std::uint32_t end) {
    Route(begin, end);
    const std::uint32_t n = end - begin;
    std::uint32_t asciiRun = 0;
    std::uint32_t x = 0;
    while (x < n) {
      const std::uint32_t y = s_.routeEnd[x] + 1;
      if (y - x == 1 && IsAsciiAlnum(s_.chars[begin + x])) {
        ++asciiRun;
      } else {
        if (asciiRun > 0) out_.push_back({begin + x - asciiRun, begin + x});
        asciiRun = 0;
        out_.push_back({begin + x, begin + y});
      }
      x = y;
    }
    if (asciiRun > 0) out_.push_back({end - asciiRun, end});
  }

  const WordDictionary& d_;
  Scratch& s_;
  std::vector<Span>& out_;
  std::vector<std::uint8_t> states_;
};

Scratch& ThreadScratch() {
  thread_local Scratch scratch;
  return scratch;
}

void Decode(std::string_view utf8, Scratch& s) {
  s.chars.clear();
  s.offsets.clear();
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    s.offsets.push_back(static_cast<std::uint32_t>(pos));
    s.chars.push_back(DecodeUtf8(utf8, pos));
  }
  s.offsets.push_back(static_cast<std::uint32_t>(pos));
}

std::u32string DecodeAll(std::string_view utf8) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < utf8.size()) out.push_back(DecodeUtf8(utf8, pos));
  return out;
}

bool WellFormed(std::string_view utf8) {
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    if (DecodeUtf8(utf8, pos) == kBadByte) return false;
  }
  return true;
}

std::int64_t ReadFrequency(std::string_view digits, bool* ok) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  *ok = end == digits.data() + digits.size() && !digits.empty() && digits.front() != '-';
  if (error == std::errc::result_out_of_range) {
    *ok = end == digits.data() + digits.size();
    return kMaxFrequency;
  }
  return std::min(value, kMaxFrequency);
}

// Python's str.strip() of a decoded line.
std::u32string_view StripSpaces(std::u32string_view line) {
  while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
  return line;
}

// dict.txt: "word frequency tag" a line; every word also makes its prefixes
// known (with frequency 0) so a walk along a text knows when to stop.
bool LoadMainDictionary(const std::string& bytes, WordDictionary& d) {
  std::u32string word;
  std::size_t lineStart = 0;
  std::size_t words = 0;
  while (lineStart < bytes.size()) {
    std::size_t lineEnd = bytes.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = bytes.size();
    std::string_view line(bytes.data() + lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    const std::size_t space = line.find(' ');
    if (space == 0 || space == std::string_view::npos) continue;
    std::string_view rest = line.substr(space + 1);
    const std::size_t space2 = rest.find(' ');
    bool ok = false;
    const std::int64_t frequency = ReadFrequency(rest.substr(0, space2), &ok);
    if (!ok) continue;
    word.clear();
    const std::string_view text = line.substr(0, space);
    for (std::size_t pos = 0; pos < text.size();) word.push_back(DecodeUtf8(text, pos));
    d.AddWord(word.data(), word.size(), frequency);
    ++words;
  }
  return words > 0;
}

// A reader of the model files: Python dict literals of strings and numbers
// ("P={'B': {'\u4e00': -3.65, ...}, ...}"), flattened to (outer key, inner
// key, number) entries. Nothing but such literals is accepted.
class ModelParser {
 public:
  struct Entry {
    std::u32string outer;
    std::u32string inner;  // empty at the first level
    double value;
  };

  explicit ModelParser(std::string_view text) : text_(text) {}

  bool Parse(std::vector<Entry>& entries) {
    // The assignment to P, after any imports and comments.
    std::size_t at = 0;
    for (;;) {
      at = text_.find("P", at);
      if (at == std::string_view::npos) return false;
      if (at == 0 || text_[at - 1] == '\n') break;
      ++at;
    }
    pos_ = at + 1;
    SkipSpace();
    if (!Take('=')) return false;
    std::u32string path[2];
    return ParseDict(path, 0, entries) && (SkipSpace(), pos_ == text_.size());
  }

 private:
  bool ParseDict(std::u32string (&path)[2], int depth, std::vector<Entry>& entries) {
    SkipSpace();
    if (!Take('{')) return false;
    for (;;) {
      SkipSpace();
      if (Take('}')) return true;
      std::u32string key;
      if (!ParseString(key)) return false;
      SkipSpace();
      if (!Take(':')) return false;
      SkipSpace();
      path[depth] = std::move(key);
      if (Peek() == '{') {
        if (depth == 1 || !ParseDict(path, depth + 1, entries)) return false;
      } else {
        double value = 0;
        if (!ParseNumber(value)) return false;
        entries.push_back({path[0], depth == 1 ? path[1] : std::u32string(), value});
      }
      SkipSpace();
      if (Take(',')) continue;
      SkipSpace();
      if (Take('}')) return true;
      return false;
    }
  }

  bool ParseString(std::u32string& out) {
    if (Peek() == 'u' || Peek() == 'U') ++pos_;
    const char quote = Peek();
    if (quote != '\'' && quote != '"') return false;
    ++pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == quote) {
        ++pos_;
        return true;
      }
      if (c == '\n') return false;
      if (c != '\\') {
        const char32_t cp = DecodeUtf8(text_, pos_);
        if (cp == kBadByte) return false;
        out.push_back(cp);
        continue;
      }
      if (++pos_ >= text_.size()) return false;
      const char e = text_[pos_++];
      int digits = 0;
      switch (e) {
        case 'u':
          digits = 4;
          break;
        case 'U':
          digits = 8;
          break;
        case 'x':
          digits = 2;
          break;
        case 'n':
          out.push_back('\n');
          continue;
        case 't':
          out.push_back('\t');
          continue;
        case 'r':
          out.push_back('\r');
          continue;
        case '\\':
        case '\'':
        case '"':
          out.push_back(static_cast<unsigned char>(e));
          continue;
        default:
          return false;
      }
      if (pos_ + static_cast<std::size_t>(digits) > text_.size()) return false;
      std::uint32_t cp = 0;
      const auto [end, error] = std::from_chars(text_.data() + pos_, text_.data() + pos_ + digits, cp, 16);
      if (error != std::errc() || end != text_.data() + pos_ + digits || cp > 0x10FFFF) return false;
      pos_ += static_cast<std::size_t>(digits);
      out.push_back(cp);
    }
    return false;
  }

  bool ParseNumber(double& value) {
    std::size_t end = pos_;
    while (end < text_.size() && std::strchr("+-.0123456789eE", text_[end]) != nullptr && text_[end] != '\0') ++end;
    const char* first = text_.data() + pos_;
    if (first < text_.data() + end && *first == '+') ++first;
    const auto [stop, error] = std::from_chars(first, text_.data() + end, value);
    if (error != std::errc() || stop != text_.data() + end) return false;
    pos_ = end;
    return true;
  }

  void SkipSpace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '#') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\\') {
        ++pos_;  // a backslash here only continues a line
      } else {
        return;
      }
    }
  }
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

int StateOf(const std::u32string& name) {
  if (name.size() != 1) return -1;
  switch (name[0]) {
    case 'B':
      return kB;
    case 'E':
      return kE;
    case 'M':
      return kM;
    case 'S':
      return kS;
    default:
      return -1;
  }
}

bool Missing(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

std::string NotFound(const std::string& path) {
  return "分词词典未找到：" + EscapeForMessage(path) + "（请安装 python3-jieba）";
}

// Reads one data file; a missing file gives the message that asks for the
// package, any other failure its reason.
bool ReadData(const std::string& path, std::uint64_t limit, std::string& bytes, std::string& problem) {
  const std::string why = ReadRegularFile(path, limit, limit == kMaxDictionaryBytes ? "256 MB" : "64 MB", bytes);
  if (why.empty()) return true;
  problem = Missing(path) ? NotFound(path) : "分词词典无法读取：" + why;
  return false;
}

bool LoadModel(const std::string& folder, WordDictionary& d, std::string& problem) {
  const auto load = [&](const char* name, auto&& use) {
    const std::string path = folder + "/" + name;
    std::string bytes;
    if (!ReadData(path, kMaxModelBytes, bytes, problem)) return false;
    std::vector<ModelParser::Entry> entries;
    if (!ModelParser(bytes).Parse(entries) || !use(entries)) {
      problem = "分词模型无法读取：" + EscapeForMessage(path);
      return false;
    }
    return true;
  };
  return load("prob_start.py",
              [&](const std::vector<ModelParser::Entry>& entries) {
                for (const auto& e : entries) {
                  const int y = StateOf(e.outer);
                  if (y < 0 || !e.inner.empty()) return false;
                  d.start[y] = e.value;
                }
                return true;
              }) &&
         load("prob_trans.py",
              [&](const std::vector<ModelParser::Entry>& entries) {
                for (const auto& e : entries) {
                  const int from = StateOf(e.outer);
                  const int to = StateOf(e.inner);
                  if (from < 0 || to < 0) return false;
                  d.trans[from][to] = e.value;
                }
                return true;
              }) &&
         load("prob_emit.py", [&](const std::vector<ModelParser::Entry>& entries) {
           for (const auto& e : entries) {
             const int y = StateOf(e.outer);
             if (y < 0 || e.inner.size() != 1) return false;
             if (IsHan(e.inner[0])) d.emit[e.inner[0] - kHanFirst][y] = e.value;
           }
           return !entries.empty();
         });
}

std::vector<Span> CutSpans(const WordDictionary& dictionary, Scratch& scratch, bool hmm) {
  std::vector<Span> spans;
  Cutter(dictionary, scratch, spans).Cut(hmm);
  return spans;
}

// The frequency that makes `word` one token: enough to beat the product of
// its pieces' chances as the dictionary cuts it now, and never less than it
// has already.
std::int64_t SuggestedFrequency(WordDictionary& d, const std::u32string& word) {
  d.logTotal = std::log(static_cast<double>(d.total));
  Scratch scratch;
  scratch.chars.assign(word.begin(), word.end());
  const auto total = static_cast<double>(d.total);
  double chance = 1;
  for (const Span& piece : CutSpans(d, scratch, false)) {
    const std::int64_t f = d.FrequencyOf(word.data() + piece.begin, piece.end - piece.begin);
    chance *= static_cast<double>(f < 0 ? 1 : f) / total;
  }
  const std::int64_t own = d.FrequencyOf(word.data(), word.size());
  const double suggested = std::trunc(chance * total) + 1;
  const auto fromChance = suggested >= static_cast<double>(kMaxFrequency) ? kMaxFrequency
                                                                           : static_cast<std::int64_t>(suggested);
  return std::max(fromChance, own < 0 ? std::int64_t{1} : own);
}

// A user-dictionary line as jieba reads it: the shortest word that leaves
// " frequency", " tag", " frequency tag" or nothing after it (frequency ASCII
// digits, tag ASCII lower-case letters).
struct UserLine {
  std::u32string_view word;
  std::optional<std::u32string_view> frequency;
};

bool AllOf(std::u32string_view s, char32_t lo, char32_t hi) {
  if (s.empty()) return false;
  for (char32_t c : s) {
    if (c < lo || c > hi) return false;
  }
  return true;
}

std::optional<UserLine> ParseUserLine(std::u32string_view line) {
  for (std::size_t length = 1; length <= line.size(); ++length) {
    std::u32string_view rest = line.substr(length);
    if (rest.empty()) return UserLine{line, std::nullopt};
    if (rest.front() != ' ') continue;
    rest.remove_prefix(1);
    const std::size_t space = rest.find(U' ');
    if (space == std::u32string_view::npos) {
      if (AllOf(rest, '0', '9')) return UserLine{line.substr(0, length), rest};
      if (AllOf(rest, 'a', 'z')) return UserLine{line.substr(0, length), std::nullopt};
    } else if (AllOf(rest.substr(0, space), '0', '9') && AllOf(rest.substr(space + 1), 'a', 'z')) {
      return UserLine{line.substr(0, length), rest.substr(0, space)};
    }
  }
  return std::nullopt;
}

void LoadUserWords(const std::string& bytes, WordDictionary& d) {
  std::size_t lineStart = 0;
  bool first = true;
  while (lineStart < bytes.size()) {
    std::size_t lineEnd = bytes.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = bytes.size();
    const std::string_view raw(bytes.data() + lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    if (!WellFormed(raw)) {
      first = false;
      continue;
    }
    const std::u32string decoded = DecodeAll(raw);
    std::u32string_view line = decoded;
    if (first && !line.empty() && line.front() == 0xFEFF) line.remove_prefix(1);
    first = false;
    line = StripSpaces(line);
    if (line.empty()) continue;
    const auto parsed = ParseUserLine(line);
    if (!parsed) continue;
    const std::u32string word(parsed->word);
    std::int64_t frequency = 0;
    if (parsed->frequency) {
      std::string digits;
      for (char32_t c : *parsed->frequency) digits += static_cast<char>(c);
      bool ok = false;
      frequency = ReadFrequency(digits, &ok);
    } else {
      frequency = SuggestedFrequency(d, word);
    }
    d.AddWord(word.data(), word.size(), frequency);
    if (frequency == 0) d.forceSplit.insert(word);
  }
}

}  // namespace

WordSources DefaultWordSources(const std::string& dataDir) {
  WordSources sources;
  const char* custom = std::getenv("QUILLARK_WORDS_DICT");
  sources.dictionary = custom != nullptr && *custom != '\0' ? custom : std::string(kJiebaFolder) + "/dict.txt";
  sources.hmmFolder = std::string(kJiebaFolder) + "/finalseg";
  sources.userWords = dataDir + "/" + std::string(kUserWordsFileName);
  return sources;
}

LoadedWords LoadWordDictionary(const WordSources& sources) {
  LoadedWords loaded;
  auto dictionary = std::make_shared<WordDictionary>();
  std::string bytes;
  if (!ReadData(sources.dictionary, kMaxDictionaryBytes, bytes, loaded.problem)) return loaded;
  if (!LoadMainDictionary(bytes, *dictionary) || dictionary->total <= 0) {
    loaded.problem = "分词词典无法读取：" + EscapeForMessage(sources.dictionary);
    return loaded;
  }
  if (!LoadModel(sources.hmmFolder, *dictionary, loaded.problem)) return loaded;
  if (!sources.userWords.empty()) {
    std::string userBytes;
    // An absent user dictionary is the usual case; an unreadable one leaves
    // the titles cut by jieba's words alone rather than no cut at all.
    if (ReadRegularFile(sources.userWords, kMaxModelBytes, "64 MB", userBytes).empty()) {
      LoadUserWords(userBytes, *dictionary);
    }
  }
  dictionary->Finish();
  loaded.dictionary = std::move(dictionary);
  return loaded;
}

void CutWordViews(const WordDictionary& dictionary, std::string_view utf8, std::vector<std::string_view>& tokens) {
  Scratch& scratch = ThreadScratch();
  Decode(utf8, scratch);
  thread_local std::vector<Span> spans;
  spans.clear();
  Cutter(dictionary, scratch, spans).Cut(true);
  for (const Span& span : spans) {
    const std::uint32_t from = scratch.offsets[span.begin];
    tokens.push_back(utf8.substr(from, scratch.offsets[span.end] - from));
  }
}

std::vector<std::string> CutWords(const WordDictionary& dictionary, std::string_view utf8) {
  std::vector<std::string_view> views;
  CutWordViews(dictionary, utf8, views);
  return {views.begin(), views.end()};
}

bool AddUserWords(const std::string& path, const std::vector<std::string>& words, std::string* error,
                  std::size_t* added) {
  if (added != nullptr) *added = 0;
  std::string bytes;
  const std::string why = ReadRegularFile(path, kMaxModelBytes, "64 MB", bytes);
  if (!why.empty() && why.find("No such file") == std::string::npos) {
    if (error != nullptr) *error = why;
    return false;
  }
  if (!why.empty()) bytes.clear();
  std::unordered_set<std::u32string> known;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string_view line(bytes.data() + start, end - start);
    start = end + 1;
    if (!WellFormed(line)) continue;
    const std::u32string decoded = DecodeAll(line);
    std::u32string_view stripped = StripSpaces(decoded);
    if (!stripped.empty() && stripped.front() == 0xFEFF) stripped = StripSpaces(stripped.substr(1));
    if (const auto parsed = ParseUserLine(stripped)) known.emplace(parsed->word);
  }
  std::string lines;
  std::size_t count = 0;
  for (const std::string& word : words) {
    if (word.empty() || !WellFormed(word)) continue;
    const std::u32string decoded = DecodeAll(word);
    // A word with a space or a line break would be read back as another
    // word with a frequency or a tag; such a word can never be one token.
    if (std::any_of(decoded.begin(), decoded.end(), [](char32_t c) { return IsSpace(c) || c < 0x20 || c == 0x7F; }))
      continue;
    if (!known.insert(decoded).second) continue;
    lines += word;
    lines += '\n';
    ++count;
  }
  if (count == 0) return true;
  if (!bytes.empty() && bytes.back() != '\n') bytes += '\n';
  bytes += lines;
  std::string reason;
  if (!WriteFileAtomically(path, bytes, &reason)) {
    if (error != nullptr) *error = reason;
    return false;
  }
  if (added != nullptr) *added = count;
  return true;
}

std::vector<std::string> WordsOfText(std::string_view utf8) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  std::size_t wordStart = 0;
  while (pos < utf8.size()) {
    const std::size_t at = pos;
    const char32_t c = DecodeUtf8(utf8, pos);
    if (c != kBadByte && IsSpace(c)) {
      if (at > wordStart) words.emplace_back(utf8.substr(wordStart, at - wordStart));
      wordStart = pos;
    }
  }
  if (utf8.size() > wordStart) words.emplace_back(utf8.substr(wordStart));
  return words;
}

}  // namespace quillark
