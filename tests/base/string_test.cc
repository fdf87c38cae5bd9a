// The rope string: construction, derived strings, search, comparison,
// hashing, flattening and writing to a stream.
#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>

#include "fatal_text.h"
#include "str.h"

namespace {

// The characters a generator yields, pulled to the end.
std::string drain(generator<char>* g) {
  std::string out;
  char c;
  while (g->get(c)) out += c;
  return out;
}

std::string text(const string& s) { return drain(s.chars()); }

// The same characters as a rope of the three node kinds: each character is
// its own flat node, the halves are joined, and the whole sits inside a
// substring of a longer concatenation.
string rope_of(const std::string& s) {
  string left, right;
  size_t half = s.size() / 2;
  for (size_t i = 0; i < half; i++) left = left + string(s[i]);
  for (size_t i = half; i < s.size(); i++) right = right.append(s[i]);
  string padded = string("<<") + (left + right) + string(">");
  return padded.substring(2, static_cast<int>(s.size()));
}

bool is_flat(const string& s) {
  return dynamic_cast<flat_rep*>(s.rep()) != nullptr;
}

// Made by a dynamic initialiser, which may run before those of the string
// code itself.
const string made_at_start_up;
const string text_at_start_up("start");

TEST(StringConstruction, StaticStringsMadeBeforeMain) {
  EXPECT_EQ(made_at_start_up.rep(), empty_rep::the());
  EXPECT_EQ(made_at_start_up.length(), 0);
  EXPECT_EQ(text_at_start_up + made_at_start_up, string("start"));
}

TEST(StringConstruction, MakesTheExpectedCharacters) {
  EXPECT_EQ(text(string()), "");
  EXPECT_EQ(string().rep(), empty_rep::the());
  EXPECT_EQ(string("").rep(), empty_rep::the());
  EXPECT_EQ(text(string('x')), "x");
  EXPECT_EQ(text(string("hello")), "hello");
  EXPECT_EQ(text(string("a\0b\0", 4)), std::string("a\0b\0", 4));
  EXPECT_EQ(string("abc", 0).length(), 0);
  EXPECT_EQ(string("abc", 0), string());
  EXPECT_EQ(text(string_of(0)), "0");
  EXPECT_EQ(text(string_of(-1234567890123L)), "-1234567890123");
}

TEST(StringConstruction, CopiesOutsideText) {
  char buffer[] = "mutable";
  string s(buffer);
  string t(buffer, 3);
  buffer[0] = 'X';
  EXPECT_EQ(text(s), "mutable");
  EXPECT_EQ(text(t), "mut");
}

TEST(StringConstruction, FromGenerators) {
  std::string long_text;
  for (int i = 0; i < 1000; i++) long_text += static_cast<char>('a' + i % 26);
  string r = rope_of(long_text);
  // Pulled to the end, through the growth buffer.
  string pulled(r.chars());
  EXPECT_TRUE(is_flat(pulled));
  EXPECT_EQ(text(pulled), long_text);
  // Exactly n characters, leaving the rest in the generator.
  generator<char>* g = r.chars();
  string first(g, 10);
  EXPECT_EQ(text(first), long_text.substr(0, 10));
  EXPECT_EQ(drain(g), long_text.substr(10));
  // A generator with nothing in it.
  string none(new null_generator<char>);
  EXPECT_EQ(none.length(), 0);
  EXPECT_EQ(none, string());
}

TEST(StringIndex, FetchesThroughEveryNodeKind) {
  std::string s = "the quick brown fox";
  string r = rope_of(s);
  ASSERT_EQ(r.length(), static_cast<int>(s.size()));
  for (int i = 0; i < r.length(); i++) EXPECT_EQ(r[i], s[i]) << i;
}

TEST(StringIndexDeathTest, OutOfRangeFailsPlainAssertion) {
  string s("abc");
  EXPECT_DEATH(s[-1],
               fatal_text::assertion_only("src/base/str.cc", "index >= 0"));
  EXPECT_DEATH(
      s[3], fatal_text::assertion_only("src/base/str.cc", "index < length()"));
  EXPECT_DEATH(string()[0], fatal_text::assertion_only("src/base/str.cc",
                                                       "index < length()"));
}

TEST(StringIndexDeathTest, FetchOnEmptyRepresentationFailsCheck) {
  EXPECT_DEATH(empty_rep::the()->fetch(0),
               fatal_text::check_failure("fetch on empty string",
                                         "src/base/str.cc", "FALSE"));
}

TEST(StringConcat, EmptyPieces) {
  string e = string() + string();
  EXPECT_EQ(e.length(), 0);
  EXPECT_EQ(e, string(""));
  EXPECT_EQ(string(""), e);
  EXPECT_EQ(text(e), "");
  // Concatenation always makes a node, whatever the lengths.
  string a("abc");
  EXPECT_NE((a + string()).rep(), a.rep());
  EXPECT_EQ(text(a + string()), "abc");
  EXPECT_EQ(text(string() + a), "abc");
  EXPECT_EQ(text(a.append('d')), "abcd");
  EXPECT_EQ(text(a), "abc");
}

TEST(StringSubstring, EdgeCases) {
  string s = rope_of("abcdef");
  EXPECT_EQ(s.substring(0, 0).rep(), empty_rep::the());
  EXPECT_EQ(s.substring(6, 0).rep(), empty_rep::the());
  EXPECT_EQ(text(s.substring(0, 6)), "abcdef");
  EXPECT_EQ(text(s.substring(5, 1)), "f");
  // A substring of a substring is a further node over the original.
  string inner = s.substring(1, 4).substring(1, 2);
  EXPECT_EQ(text(inner), "cd");
  EXPECT_EQ(inner[0], 'c');
  EXPECT_EQ(inner[1], 'd');
}

TEST(StringSubstring, AcrossTheJoint) {
  string joined = string("abc") + string("def");
  string across = joined.substring(1, 4);
  EXPECT_EQ(text(across), "bcde");
  EXPECT_EQ(text(joined.substring(0, 3)), "abc");
  EXPECT_EQ(text(joined.substring(3, 3)), "def");
  EXPECT_EQ(text(joined.substring(2, 2)), "cd");
  // Nested joints: every window of a three-piece rope.
  string three = joined + string("ghi");
  std::string flat = "abcdefghi";
  for (int start = 0; start <= 9; start++)
    for (int len = 0; start + len <= 9; len++)
      EXPECT_EQ(text(three.substring(start, len)), flat.substr(start, len))
          << start << "," << len;
}

TEST(StringSubstringDeathTest, BadRangesFailTheirChecks) {
  string s("abcdef");
  const std::string length_failure = fatal_text::check_failure(
      "invalid length in string::substring", "src/base/str.cc",
      "start + len <= my_length && len >= 0");
  EXPECT_DEATH(s.substring(1, s.length()), length_failure);
  EXPECT_DEATH(s.substring(7, 0), length_failure);
  EXPECT_DEATH(s.substring(2, -1), length_failure);
  // start + len would wrap around in plain int arithmetic.
  EXPECT_DEATH(s.substring(1, INT_MAX), length_failure);
  EXPECT_DEATH(s.substring(-1, 2),
               fatal_text::check_failure("invalid start in string::substring",
                                         "src/base/str.cc", "start >= 0"));
}

TEST(StringFindChar, Cases) {
  struct Case {
    const char* where;
    char c;
    int start;
    bool found;
    int pos;
  } cases[] = {
      {"hello", 'l', 0, true, 2},     {"hello", 'l', 3, true, 3},
      {"hello", 'h', -5, true, 0},    {"hello", 'h', 1, false, -1},
      {"hello", 'o', 5, false, -1},   {"hello", 'o', 99, false, -1},
      {"hello", 'z', 0, false, -1},   {"", 'a', 0, false, -1},
      {"a\xc8z", '\xc8', 0, true, 1},
  };
  for (const Case& k : cases) {
    for (const string& s : {string(k.where), rope_of(k.where)}) {
      int pos = -1;
      EXPECT_EQ(s.find_char(k.c, k.start, pos), k.found)
          << k.where << " " << k.c << " " << k.start;
      EXPECT_EQ(pos, k.pos) << k.where << " " << k.c << " " << k.start;
    }
  }
}

TEST(StringRange, ClampsToTheString) {
  struct Case {
    int start, len;
    const char* expected;
  } cases[] = {
      {0, 6, "abcdef"},    {2, 2, "cd"}, {-3, 2, "ab"}, {4, 100, "ef"},
      {1, -4, ""},         {6, 1, ""},   {9, 2, ""},    {-2, INT_MAX, "abcdef"},
      {3, INT_MAX, "def"},
  };
  for (const string& s : {string("abcdef"), rope_of("abcdef")})
    for (const Case& k : cases)
      EXPECT_EQ(drain(s.range(k.start, k.len)), k.expected)
          << k.start << "," << k.len;
}

TEST(StringGetChars, TerminatedCopyEveryTime) {
  string r = rope_of("abc") + string("\0de", 3);
  string before = r;
  char* one = r.get_chars();
  char* two = r.get_chars();
  EXPECT_NE(one, two);
  EXPECT_EQ(std::string(one, 7), std::string("abc\0de\0", 7));
  one[0] = 'X';
  EXPECT_EQ(two[0], 'a');
  // The string keeps its characters and equals copies made before.
  EXPECT_TRUE(is_flat(r));
  EXPECT_EQ(text(r), std::string("abc\0de", 6));
  EXPECT_EQ(r, before);
  EXPECT_EQ(before, r);
  EXPECT_STREQ(string().get_chars(), "");
}

TEST(StringHash, WorkedValues) {
  EXPECT_EQ(string("abc").hash(), 29798);
  EXPECT_EQ(string("abcd").hash(), 1633837924);
  EXPECT_EQ(static_cast<unsigned>(string("abcdefgh").hash()), 2358615716u);
  EXPECT_EQ(static_cast<unsigned>(string("abcdefghijk").hash()), 2358615716u);
  EXPECT_LT(string("abcdefgh").hash(), 0);  // returned as a signed int
  EXPECT_EQ(string("").hash(), 0);
  // Short strings add their bytes as signed values: 200 is -56.
  EXPECT_EQ(string("\xc8").hash(), -56);
  EXPECT_EQ(string("A").hash(), 65);
  // Only the first four bytes and the four at the last multiple of four.
  EXPECT_EQ(string("abcdXXXXefgh").hash(), string("abcdYYYYefgh").hash());
  EXPECT_NE(string("abcdXXXXefgh").hash(), string("abcdXXXXefgX").hash());
}

TEST(StringHash, RopeHashesLikeItsFlatCopy) {
  string r = rope_of("abcdefghijk");
  string before = r;
  EXPECT_FALSE(is_flat(r));
  EXPECT_EQ(r.hash(), string("abcdefghijk").hash());
  EXPECT_TRUE(is_flat(r));
  EXPECT_FALSE(is_flat(before));  // others keep the old representation
  EXPECT_EQ(r, before);
  EXPECT_EQ(text(r), "abcdefghijk");
}

TEST(StringCompare, SignedBytesAndLengths) {
  struct Case {
    std::string a, b;
    int sign;
  } cases[] = {
      {"a", "ab", -1},   {"b", "a", 1},     {"\xc8", "a", -1},
      {"abc", "abc", 0}, {"", "", 0},       {"", "a", -1},
      {"abd", "abc", 1}, {"z\xff", "z", 1}, {"a\xc8", "ab", -1},
  };
  for (const Case& k : cases) {
    string flat_a(k.a.data(), static_cast<int>(k.a.size()));
    string flat_b(k.b.data(), static_cast<int>(k.b.size()));
    for (const string& a : {flat_a, rope_of(k.a)})
      for (const string& b : {flat_b, rope_of(k.b)}) {
        int c = a.compare(b);
        int sign = (c > 0) - (c < 0);
        EXPECT_EQ(sign, k.sign) << k.a << " vs " << k.b;
        EXPECT_EQ(a == b, k.sign == 0);
        EXPECT_EQ(a != b, k.sign != 0);
        EXPECT_EQ(a < b, k.sign < 0);
        EXPECT_EQ(a <= b, k.sign <= 0);
        EXPECT_EQ(a > b, k.sign > 0);
        EXPECT_EQ(a >= b, k.sign >= 0);
      }
  }
  // The exact differences the design gives.
  EXPECT_EQ(string("a").compare(string("ab")), -1);
  EXPECT_EQ(string("b").compare(string("a")), 1);
  EXPECT_EQ(string("\xc8").compare(string("a")), -56 - 97);
}

TEST(StringCompare, EmptyStringsOfEveryMakeAreEqual) {
  string all[] = {string(),
                  string(""),
                  string("x", 0),
                  string() + string(),
                  string("ab").substring(1, 0),
                  string(new null_generator<char>)};
  for (const string& a : all)
    for (const string& b : all) {
      EXPECT_TRUE(a == b);
      EXPECT_FALSE(a != b);
      EXPECT_EQ(a.compare(b), 0);
    }
}

// A rope grown one character at a time is as deep as it is long. Every walk
// of it goes down its nodes in a loop: with a call per level, 200,000 levels
// would run out of stack.
TEST(StringDeepRope, EveryWalkWorksAtAnyDepth) {
  const int depth = 200000;
  std::string expected;
  string left_deep, right_deep;
  for (int i = 0; i < depth; i++) {
    char c = static_cast<char>('a' + i % 26);
    expected += c;
    left_deep = left_deep.append(c);
  }
  for (int i = depth - 1; i >= 0; i--)
    right_deep = string(expected[i]) + right_deep;
  for (string r : {left_deep, right_deep, left_deep.substring(1, depth - 2)}) {
    std::string want =
        r.length() == depth ? expected : expected.substr(1, depth - 2);
    ASSERT_EQ(r.length(), static_cast<int>(want.size()));
    std::ostringstream out;
    out << r;
    EXPECT_EQ(out.str(), want);
    EXPECT_EQ(r[r.length() - 1], want.back());
    EXPECT_EQ(r[0], want[0]);
    int pos = -1;
    EXPECT_TRUE(r.find_char('z', r.length() - 26, pos));
    EXPECT_EQ(text(string(r.chars())), want);
    EXPECT_EQ(r.compare(string(want.data(), r.length())), 0);
    EXPECT_EQ(r.hash(), string(want.data(), r.length()).hash());
    EXPECT_TRUE(is_flat(r));  // the hash flattened it, and the flat form stays
    EXPECT_EQ(std::string(r.get_chars(), r.length()), want);
  }
  EXPECT_EQ(left_deep, right_deep);
}

TEST(StringStream, WritesEveryCharacter) {
  std::string expected = std::string("ab\0c", 4) + "def\xc8";
  string r = rope_of(expected).substring(1, 6);
  std::ostringstream out;
  out << r << string() << string('!');
  EXPECT_EQ(out.str(), expected.substr(1, 6) + "!");
}

}  // namespace
