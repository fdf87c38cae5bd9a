// The URI utilities and the HTML escaping, as tables of cases.
#include "url_ops.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "html_escape.h"
#include "str.h"
#include "template/array"

namespace {

std::string s(const string& x) {
  return std::string(x.get_chars(), x.length());
}

struct text_case {
  const char* function;
  string (*apply)(string);
  const char* in;
  const char* out;
};

TEST(UrlOps, TakingTargetsApart) {
  const text_case cases[] = {
      {"extract_pathname", extract_pathname, "/a/b?x=1", "a/b"},
      {"extract_pathname", extract_pathname, "///a", "a"},
      {"extract_pathname", extract_pathname, "/?x", ""},
      {"extract_pathname", extract_pathname, "//?x/y", ""},
      {"extract_pathname", extract_pathname, "", ""},
      {"extract_query", extract_query, "/a?x=1", "x=1"},
      {"extract_query", extract_query, "/a?", ""},
      {"extract_query", extract_query, "/a", ""},
      {"extract_query", extract_query, "/a?x?y", "x?y"},
      {"first_component", first_component, "/12/board/e2", "12"},
      {"first_component", first_component, "/welcome?x=1", "welcome"},
      {"first_component", first_component, "///", ""},
      {"first_component", first_component, "/", ""},
      {"first_component", first_component, "", ""},
      {"first_component", first_component, "?x/y", ""},
      {"rest_components", rest_components, "/12/board/e2", "board/e2"},
      {"rest_components", rest_components, "/12//board", "board"},
      {"rest_components", rest_components, "/12", ""},
      {"rest_components", rest_components, "/a/b?x=1", "b?x=1"},
      {"rest_components", rest_components, "///", ""},
      {"last_component", last_component, "/a/b/", "b"},
      {"last_component", last_component, "a", "a"},
      {"last_component", last_component, "/", ""},
      {"last_component", last_component, "", ""},
      {"extension", extension, "x/y.gif", "gif"},
      {"extension", extension, "a.b.c", "c"},
      {"extension", extension, "a.b/", "b"},
      {"extension", extension, "abc", ""},
      {"extension", extension, "a.", ""},
      {"extension", extension, "/x", ""},
      {"extension", extension, ".x", "x"},
      {"extension", extension, "a.b/c", ""},
      {"extension", extension, "", ""},
      {"safeify_filename", safeify_filename, "../games/x.brd", "..gamesx.brd"},
      {"safeify_filename", safeify_filename, "//a b/", "a b"},
      {"safeify_filename", safeify_filename, "//", ""},
      {"safeify_filename", safeify_filename, "plain", "plain"},
      {"escape_uri", escape_uri, "a b%", "a b%"},
      {"html_escape", html_escape, "<a href=\"x\">&'</a>",
       "&lt;a href=&quot;x&quot;&gt;&amp;&#39;&lt;/a&gt;"},
      {"html_escape", html_escape, "plain", "plain"},
      {"html_escape", html_escape, "", ""},
  };
  for (const text_case& c : cases)
    EXPECT_EQ(s(c.apply(c.in)), c.out) << c.function << "(\"" << c.in << "\")";
}

// Request targets reach these functions as flat texts, stretches of them
// and joined pieces: each shape of the same characters gives the same
// answers, whether read in place or piece by piece.
TEST(UrlOps, EveryShapeOfATextAnswersAlike) {
  const char* targets[] = {"/12/board/select?player=0&square=e2",
                           "///a//b/", "/a%41b/c?x=%7e", "?x/y", "a.b/c",
                           "/"};
  string (*const functions[])(string) = {extract_pathname, extract_query,
                                         first_component, rest_components,
                                         last_component,  extension};
  for (const char* target : targets) {
    std::string text = target;
    int n = static_cast<int>(text.size());
    // Collector memory: the shapes are reachable only from here.
    array<string>& shapes = *new array<string>();
    // Inside a longer text, and a stretch of a stretch of one.
    string padded = string(("<<" + text + ">>").c_str());
    shapes.append(padded.substring(2, n));
    shapes.append(padded.substring(1, n + 2).substring(1, n));
    // Joined at every place.
    for (int cut = 1; cut < n; cut++)
      shapes.append(string(text.substr(0, cut).c_str()) +
                       string(text.substr(cut).c_str()));
    for (int i = 0; i < shapes.length(); i++) {
      const string& shape = shapes[i];
      SCOPED_TRACE(text);
      EXPECT_TRUE(text_is(shape, target));
      EXPECT_FALSE(text_is(shape, (text + "x").c_str()));
      const char* in_place = chars_in_place(shape);
      if (in_place) {
        EXPECT_EQ(std::string(in_place, n), text);
      }
      for (auto f : functions) EXPECT_EQ(s(f(shape)), s(f(string(target))));
      string decoded, flat_decoded;
      EXPECT_EQ(unescape_uri(shape, decoded),
                unescape_uri(string(target), flat_decoded));
      EXPECT_EQ(s(decoded), s(flat_decoded));
    }
  }
  EXPECT_EQ(chars_in_place(string()), nullptr);
  EXPECT_TRUE(text_is(string(), ""));
  EXPECT_FALSE(text_is(string("a"), ""));
  // Joined pieces are not one run.
  EXPECT_EQ(chars_in_place(string("ab") + string("cd")), nullptr);
}

// Texts far beyond what a request holds come out whole and flat: no node
// per reference or per removed slash, so writing them costs no depth, and
// the work is one pass (the old removal of slashes rescanned the whole text
// for each slash: hours at this size).
TEST(UrlOps, HugeTextsAreEscapedAndStrippedFlat) {
  const char specials[] = "<&>\"'";
  const char* const references[] = {"&lt;", "&amp;", "&gt;", "&quot;", "&#39;"};
  const int n = 1000000;
  std::string in, escaped, slashes, kept;
  for (int i = 0; i < n; i++) {
    in += specials[i % 5];
    escaped += references[i % 5];
    slashes += i % 2 ? '/' : 'a';
    if (i % 2 == 0) kept += 'a';
  }
  string e = html_escape(string(in.data(), n));
  EXPECT_NE(dynamic_cast<flat_rep*>(e.rep()), nullptr);
  std::ostringstream out;
  out << e;
  EXPECT_EQ(out.str(), escaped);
  string f = safeify_filename(string(slashes.data(), n));
  EXPECT_NE(dynamic_cast<flat_rep*>(f.rep()), nullptr);
  EXPECT_EQ(s(f), kept);

  // A rope as deep as it is long goes in as well.
  const int depth = 200000;
  string deep;
  std::string deep_escaped;
  for (int i = 0; i < depth; i++) {
    deep = deep.append(in[i]);
    deep_escaped += references[i % 5];
  }
  EXPECT_EQ(s(html_escape(deep)), deep_escaped);
}

TEST(UrlOps, PercentDecoding) {
  struct {
    const char* in;
    bool ok;
    std::string out;
  } cases[] = {
      {"a%41b", true, "aAb"}, {"a+b", true, "a+b"},
      {"%7e%7E", true, "~~"}, {"%00x", true, std::string("\0x", 2)},
      {"a%4", false, ""},     {"%zz", false, ""},
      {"%", false, ""},       {"ab%4g", false, ""},
      {"", true, ""},
  };
  for (const auto& c : cases) {
    string out = "untouched";
    EXPECT_EQ(unescape_uri(c.in, out), c.ok) << c.in;
    EXPECT_EQ(s(out), c.ok ? c.out : "untouched") << c.in;
  }
}

TEST(UrlOps, QueryParsing) {
  struct {
    const char* query;
    // Expected pairs as "k=v;k=v;", or null for a refused query.
    const char* pairs;
  } cases[] = {
      {"a=1&b=2", "a=1;b=2;"},
      {"a=&b=2", "b=2;"},
      {"a=1&", "a=1;"},
      {"a=1&b", "a=1;"},
      {"", ""},
      {"a", ""},
      {"=1", "=1;"},
      {"%41=%42", "A=B;"},
      {"a=x%3Dy", "a=x=y;"},
      {"a=b+c", "a=b+c;"},
      {"b&a=1", nullptr},
      {"&a=1", nullptr},
      {"a=1&&b=2", nullptr},
      {"a==1", nullptr},
      {"a=%zz", nullptr},
      {"%zz=1", nullptr},
      // A key named twice is refused like the other malformed queries.
      {"a=1&a=2", nullptr},
      {"a=&a=2", "a=2;"},
  };
  for (const auto& c : cases) {
    map<string, string>* table = parse_query(c.query);
    if (!c.pairs) {
      EXPECT_EQ(table, nullptr) << c.query;
      continue;
    }
    ASSERT_NE(table, nullptr) << c.query;
    int expected_count = 0;
    std::string pairs = c.pairs;
    for (size_t at = 0; at < pairs.size();) {
      size_t eq = pairs.find('=', at), end = pairs.find(';', at);
      string value;
      EXPECT_TRUE(table->find(pairs.substr(at, eq - at).c_str(), value))
          << c.query;
      EXPECT_EQ(s(value), pairs.substr(eq + 1, end - eq - 1)) << c.query;
      expected_count++;
      at = end + 1;
    }
    EXPECT_EQ(table->count(), expected_count) << c.query;
  }
}

// 100,000 keys, all of which the string hash sends to one slot (it reads
// only their first and last four bytes), are taken in one pass; a key named
// twice is still refused wherever it comes. Looking each key up as it came,
// as before, took hours at this size.
TEST(UrlOps, QueryOfManyCollidingKeys) {
  const int n = 100000;
  std::string query;
  char key[32];
  for (int i = 0; i < n; i++) {
    std::snprintf(key, sizeof key, "kkkk%08dkkkk", i);
    query += std::string(key) + "=" + std::to_string(i) + "&";
  }
  auto text = [](const std::string& x) {
    return string(x.data(), static_cast<int>(x.size()));
  };
  map<string, string>* table = parse_query(text(query));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->count(), n);
  string value;
  ASSERT_TRUE(table->find("kkkk00099999kkkk", value));
  EXPECT_EQ(s(value), "99999");
  EXPECT_EQ(parse_query(text(query + "kkkk00000007kkkk=again")), nullptr);
  EXPECT_NE(parse_query(text(query + "kkkk00000007kkkk=")), nullptr);
}

}  // namespace
