#include "core/text/regex_object.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/text/charset.h"

namespace quillark {
namespace {

// Patterns and subjects are written in UTF-8 here and handed over as GBK,
// as every caller does; results come back as GBK and are shown as UTF-8.
std::vector<std::string> Matches(RegexObject& re) {
  std::vector<std::string> out;
  for (int n = 1; n <= re.MatchCount(); ++n) out.push_back(GbkToUtf8(re.MatchText(n)));
  return out;
}

std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? "|" : "") + v[i];
  return out;
}

struct DialectCase {
  const char* what;
  const char* pattern;
  std::string subject;
  std::string matches;  // whole matches joined by "|"
};

TEST(RegexObject, EcmaScriptDialect) {
  const DialectCase cases[] = {
      {"dot stops at LF and CR", ".", "a\nb\rc", "a|b|c"},
      {"dot does not cross a line break", "a.c", "a\nc abc", "abc"},
      {"[\\S\\s] crosses line breaks", "<[\\S\\s]*?>", "<a\r\nb>", "<a\r\nb>"},
      {"[\\s\\S] crosses line breaks", "<[\\s\\S]*?>", "<a\nb>", "<a\nb>"},
      {"[\\S|\\s] is any character", "<[\\S|\\s]*?>", "<a|\nb>", "<a|\nb>"},
      {"\\s takes the ideographic space, tab, VT and FF", "\\s", "a\u3000b\tc\vd\fe", "\u3000|\t|\v|\f"},
      {"\\S stops at the ideographic space", "\\S+", "中文\u3000ab", "中文|ab"},
      {"\\s inside a class", "[\\s,]+", "a,\u3000b", ",\u3000"},
      // GBK has no no-break space: it reaches the engine as "?", no space.
      {"a no-break space arrives as ?, which \\s does not take", "\\s|\\?", "a\u00A0b", "?"},
      {"\\d is ASCII only", "\\d+", "１２3", "3"},
      {"\\w is ASCII only", "\\w+", "中ab_1é", "ab_1"},
      {"\\b is an ASCII word boundary", "\\bab\\b", "ab 中ab abc", "ab|ab"},
      {"leading brace is a literal", "{\"a\":(\\d+)}", "x{\"a\":12}", "{\"a\":12}"},
      {"double closing brace", "\"nid\":\"\\d*\"[\\S\\s]*?}}",
       "{\"nid\":\"1\",\"x\":{\"y\":1}},{\"nid\":\"22\"}}", "\"nid\":\"1\",\"x\":{\"y\":1}}|\"nid\":\"22\"}}"},
      {"braces that are no quantifier", "a{,2}|{}|b{1,", "a{,2} {} b{1,", "a{,2}|{}|b{1,"},
      {"counted repeats", "x{2}|y{2,}|z{1,2}", "xxx yyy zzz", "xx|yyy|zz|z"},
      {"escaped quote", "\\\"x\\\"", "a\"x\"b", "\"x\""},
      {"lookahead", "\\d+(?=元)", "12元 34角", "12"},
      {"negative lookahead", "\\d+(?!\\d|元)", "12元 34角", "34"},
      {"case ignored", "data-itemid", "DATA-ITEMID data-ItemId", "DATA-ITEMID|data-ItemId"},
      {"case ignored in classes and ranges", "[a-c]+", "ABCd", "ABC"},
      {"case ignored in back-references", "(a)\\1", "aA", "aA"},
      {"zero-length matches advance by one character", "x*", "axxb", "|xx||"},
      {"empty pattern matches between characters, not bytes", "", "中文", "||"},
      {"^ and $ at every line terminator", "^\\w+$", "ab\ncd\r\nef", "ab|cd|ef"},
      {"^ matches between CR and LF", "^", "a\r\nb", "||"},
      {"$ before each line terminator and at the end", "$", "a\nb", "|"},
      {"\\v is only the vertical tab", "\\v", "a\vb\nc", "\v"},
      {"\\u escapes", "\\u4e2d+", "中中文", "中中"},
      {"\\x escapes", "\\x41\\x2a", "a* A*", "a*|A*"},
      {"\\x without two digits is x", "\\xg", "xg", "xg"},
      {"unknown letter escapes are the letter", "\\a\\e\\h\\k\\Q", "aehkq", "aehkq"},
      {"[] never matches", "a[]", "a", ""},
      {"[^] matches any character", "a[^]", "a\nab", "a\n|ab"},
      {"[ inside a class is a literal", "[[:a]+", "[:a", "[:a"},
      {"[\\b] is a backspace", "[\\b]", "a\bb", "\b"},
      {"\\S with more members", "[\\S\\n]+", "a\nb c", "a\nb|c"},
      {"negated class with \\S", "[^\\S\\n]+", "a \t\nb", " \t"},
      {"class escape at a range end is a member", "[\\d-z]+", "1-z a", "1-z"},
      {"escaped hyphen and bracket in a class", "[\\-\\]]+", "a-]b", "-]"},
      {"back-reference to a group that did not take part", "(a)?b\\1c", "bc", "bc"},
      {"octal escape when no such group", "a\\101", "aA", "aA"},
      {"non-capturing group", "(?:ab)+", "ababa", "abab"},
      {"lazy and greedy", "<.+?>|\\[.+\\]", "<a><b> [c][d]", "<a>|<b>|[c][d]"},
      {"Chinese literals", "价格：(\\d+)", "价格：12 价格：x", "价格：12"},
      {"optional letter after the leading literal", "ab?c", "ac abc ABC", "ac|abc|ABC"},
      {"leading literal anywhere in a long text, any case",
       "ab\\\"c", std::string(37, 'x') + "AB\"C" + std::string(15, 'x') + "aB\"c" + "xab\"" + std::string(20, 'y'),
       "AB\"C|aB\"c"},
      {"leading literal inside a group", "(ab)c|d", "abc d", "abc|d"},
  };
  for (const auto& c : cases) {
    RegexObject re;
    ASSERT_TRUE(re.Search(Utf8ToGbk(c.pattern), Utf8ToGbk(c.subject))) << c.what;
    EXPECT_EQ(Join(Matches(re)), c.matches) << c.what;
  }
}

TEST(RegexObject, InvalidPatternsFailAndLeaveNothing) {
  const char* patterns[] = {"(",       "a)",        "[a",       "*a",     "a**",
                            "a*+",     "a{2}{3}",   "(?<=a)b",  "(?<n>a)", "(?i)a",
                            "\\",      "[z-a]",     "a|*",      "[\\",     "(?P<x>a)"};
  for (const char* p : patterns) {
    RegexObject re;
    ASSERT_TRUE(re.Search("a", "a"));
    EXPECT_FALSE(re.Search(p, "a(a)*[z-a]")) << p;
    EXPECT_EQ(re.MatchCount(), 0) << p;
    EXPECT_EQ(re.MatchText(1), "") << p;
    EXPECT_EQ(re.SubMatchText(1, 1), "") << p;
  }
}

TEST(RegexObject, GroupsAndOutOfRangeReads) {
  RegexObject re;
  ASSERT_TRUE(re.Search(Utf8ToGbk("id=(\\d+) 价=(\\d*)(元)?;"), Utf8ToGbk("id=1 价=5元; id=2 价=;")));
  ASSERT_EQ(re.MatchCount(), 2);
  EXPECT_EQ(GbkToUtf8(re.SubMatchText(1, 3)), "元");
  EXPECT_EQ(re.SubMatchText(2, 1), "2");
  struct Read {
    int n, k;
    std::string expected;
  };
  const Read reads[] = {
      {2, 2, ""},   // a group that matched nothing
      {2, 3, ""},   // a group that did not take part
      {3, 1, ""},   // one past MatchCount
      {0, 1, ""},   {-1, 1, ""}, {1, 0, ""}, {1, 4, ""}, {1, -2, ""},
  };
  for (const auto& r : reads) EXPECT_EQ(re.SubMatchText(r.n, r.k), r.expected) << r.n << "," << r.k;
  EXPECT_EQ(re.MatchText(0), "");
  EXPECT_EQ(re.MatchText(3), "");
  EXPECT_EQ(GbkToUtf8(re.MatchText(1)), "id=1 价=5元;");

  ASSERT_TRUE(re.Search("(\\w)(\\w)(\\w)", "abc xyz"));
  ASSERT_EQ(re.MatchCount(), 2);
  EXPECT_EQ(re.SubMatchText(2, 3), "z");

  // A new search discards the previous matches.
  ASSERT_TRUE(re.Search("x", "yyy"));
  EXPECT_EQ(re.MatchCount(), 0);
  EXPECT_EQ(re.MatchText(1), "");
}

TEST(RegexObject, SubjectBytesThatAreNotGbk) {
  RegexObject re;
  // A lead byte before a byte that cannot trail reads as "?" then that byte;
  // the same bad bytes in the pattern are a literal "?", never a quantifier.
  ASSERT_TRUE(re.Search("a\x81" "0", "xa\x81" "0y"));
  EXPECT_EQ(Join(Matches(re)), "a?0");
  ASSERT_TRUE(re.Search("a(.)", "a\x81"));
  EXPECT_EQ(re.SubMatchText(1, 1), "?");
  // A zero byte ends the subject.
  ASSERT_TRUE(re.Search("ab", std::string("ab\0ab", 5)));
  EXPECT_EQ(re.MatchCount(), 1);
  // Characters come back as the same GBK bytes.
  std::string gbk = Utf8ToGbk("【包邮】连衣裙￥99");
  ASSERT_TRUE(re.Search("[\\S\\s]+", gbk));
  EXPECT_EQ(re.MatchText(1), gbk);
}

TEST(RegexObject, HostilePatternsEndInBoundedTime) {
  // None of these can match the page except the first (at its very end);
  // the others must end with no matches, however the engine gives up.
  const std::string page = std::string(30, 'a') + "!" + std::string(200000, 'a');
  struct Case {
    const char* pattern;
    bool canMatch;
  };
  const Case cases[] = {
      {"(a+)+$", true},
      {"(a|aa)+b", false},
      {"(x+x+)+y|(a*)*b", false},
      {"(?:a|b)*c", false},
      {"(a|b)*c", false},
      {"([\\s\\S]*?)([\\s\\S]*?)([\\s\\S]*?)z", false},
      {"(?=(a+)+!)b", false},
  };
  for (const Case& c : cases) {
    RegexObject re;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(re.Search(c.pattern, page)) << c.pattern;
    // Far above a limit-bound search (milliseconds), far below a hang.
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(s, 30.0) << c.pattern;
    if (!c.canMatch) {
      EXPECT_EQ(re.MatchCount(), 0) << c.pattern;
    }
    for (int n = 1; n <= re.MatchCount(); ++n) re.MatchText(n);
  }
}

TEST(RegexObject, GiantGreedyGroupOnAHugeLine) {
  // A real page holds a JSON line of about a million characters.
  std::string line(1'000'000, 'a');
  RegexObject re;
  ASSERT_TRUE(re.Search("a[\\S\\s]*?$", line));
  ASSERT_EQ(re.MatchCount(), 1);
  EXPECT_EQ(re.MatchText(1).size(), line.size());
  // A group repeated a million times still fits the engine's stack.
  ASSERT_TRUE(re.Search("(?:a|b)+", line));
  ASSERT_EQ(re.MatchCount(), 1);
  EXPECT_EQ(re.MatchText(1).size(), line.size());
}

TEST(RegexObject, SamePatternsOnManyThreadsAtOnce) {
  // Compiled patterns are shared between objects; each thread has its own
  // objects, as the scrapers and pool workers do.
  const std::string subject = Utf8ToGbk("id=1 名=甲; id=22 名=乙; id=333 名=丙;");
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        RegexObject re;
        // A few patterns in turn, so that threads compile and reuse at once.
        std::string pattern = "id=(\\d+) 名=([\\S\\s]*?);|q{" + std::to_string(i % 5 + t + 2) + "}";
        if (!re.Search(Utf8ToGbk(pattern), subject) || re.MatchCount() != 3 ||
            re.SubMatchText(2, 1) != "22" || GbkToUtf8(re.SubMatchText(3, 2)) != "丙")
          ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(RegexObject, FuzzedPatternsAndSubjects) {
  const char* tokens[] = {"a", "b", "中", ".", "\\s", "\\S", "\\d", "\\w", "\\b", "[", "]", "[^",
                          "(", ")", "(?:", "(?=", "(?!", "*", "+", "?", "*?", "{", "}", "{2}",
                          "{1,3}", "{,2}", "|", "^", "$", "\\", "\\1", "\\2", "\\u4e2d", "\\x",
                          "\"", "[\\S\\s]*?", "-", "\\c", "\\0", "\xFF", "\x81", "}}",
                          "A", "ab", "B\\\"", ":"};
  const char subjectChars[] = "abAB \n\r\"{}1-[]:";
  std::mt19937 rng(20261213);
  // The first cases always run, however slow the build (sanitizers); more
  // run while the time allows. The sequence is fixed, so a slower machine
  // runs a prefix of it, never other cases.
  constexpr int kAlwaysRun = 600;
  auto start = std::chrono::steady_clock::now();
  for (int iter = 0; iter < 30000; ++iter) {
    std::string pattern;
    int len = static_cast<int>(rng() % 12) + 1;
    for (int i = 0; i < len; ++i) pattern += tokens[rng() % std::size(tokens)];
    std::string subject;
    int slen = static_cast<int>(rng() % 300);
    for (int i = 0; i < slen; ++i) {
      unsigned r = rng() % 20;
      if (r == 0) subject += Utf8ToGbk("中");
      else if (r == 1) subject += static_cast<char>(0x80 + rng() % 128);
      else subject += subjectChars[rng() % (sizeof(subjectChars) - 1)];
    }
    RegexObject re;
    bool ok = re.Search(pattern, subject);
    if (!ok) {
      EXPECT_EQ(re.MatchCount(), 0) << pattern;
      continue;
    }
    ASSERT_LE(re.MatchCount(), static_cast<int>(subject.size()) + 1) << pattern;
    // The same pattern inside a non-capturing group means the same, but
    // takes the path without the leading-literal skip: results must agree.
    RegexObject plain;
    bool plainOk = plain.Search("(?:" + pattern + ")", subject);
    if (plainOk) {
      ASSERT_EQ(plain.MatchCount(), re.MatchCount()) << pattern << " on " << subject;
    }
    for (int n = 0; n <= re.MatchCount() + 1; ++n) {
      std::string m = re.MatchText(n);
      ASSERT_LE(m.size(), subject.size() * 2) << pattern;
      if (plainOk) {
        ASSERT_EQ(plain.MatchText(n), m) << pattern << " on " << subject;
      }
      for (int k = 0; k <= 4; ++k) {
        std::string g = re.SubMatchText(n, k);
        if (plainOk) {
          ASSERT_EQ(plain.SubMatchText(n, k), g) << pattern << " #" << n << "," << k;
        }
      }
    }
    if (iter >= kAlwaysRun && std::chrono::steady_clock::now() - start > std::chrono::seconds(3)) break;
  }
}

}  // namespace
}  // namespace quillark
