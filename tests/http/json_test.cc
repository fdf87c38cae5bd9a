// JSON string literals and the reader of flat request objects.
#include <gtest/gtest.h>

#include <string>

#include "json.h"

namespace {

std::string text(const string& s) { return std::string(s.get_chars(), s.length()); }

TEST(Json, QuotesEscapeWhatCouldEndTheTextOrAScript) {
  EXPECT_EQ(json_quote(std::string("plain")), "\"plain\"");
  EXPECT_EQ(json_quote(std::string("a\"b\\c\nd\x01")), "\"a\\\"b\\\\c\\nd\\u0001\"");
  EXPECT_EQ(json_quote(std::string("</script>&")), "\"\\u003c/script\\u003e\\u0026\"");
  EXPECT_EQ(json_quote(std::string("caf\xc3\xa9")), "\"caf\xc3\xa9\"");
  // Bytes that are not UTF-8 would make the whole answer unreadable: each
  // stands as U+FFFD (a stray continuation, a cut sequence, an overlong
  // form, a surrogate).
  EXPECT_EQ(json_quote(std::string("a\x80" "b")), "\"a\\ufffdb\"");
  EXPECT_EQ(json_quote(std::string("a\xc3")), "\"a\\ufffd\"");
  EXPECT_EQ(json_quote(std::string("\xc0\xaf")), "\"\\ufffd\\ufffd\"");
  EXPECT_EQ(json_quote(std::string("\xed\xa0\x80!")),
            "\"\\ufffd\\ufffd\\ufffd!\"");
  EXPECT_EQ(json_quote(std::string("\xf0\x9f\x98\x80")), "\"\xf0\x9f\x98\x80\"");
}

TEST(Json, FlatObjectsAreReadAndEverythingElseRefused) {
  map<string, string>* o = parse_json_object(
      " { \"move\" : \"e2-e4\", \"version\": 12, \"on\": true, \"x\": null,"
      " \"n\": \"\\u00e9\\n\\\"\\ud83d\\ude00\" } ");
  ASSERT_NE(o, nullptr);
  string v;
  ASSERT_TRUE(o->find("move", v));
  EXPECT_EQ(text(v), "e2-e4");
  ASSERT_TRUE(o->find("version", v));
  EXPECT_EQ(text(v), "12");
  ASSERT_TRUE(o->find("on", v));
  EXPECT_EQ(text(v), "true");
  ASSERT_TRUE(o->find("n", v));
  EXPECT_EQ(text(v), "\xc3\xa9\n\"\xf0\x9f\x98\x80");
  EXPECT_NE(parse_json_object("{}"), nullptr);

  for (const char* bad :
       {"", "[]", "{", "{\"a\":1", "{\"a\":1,}", "{\"a\":{}}", "{\"a\":[1]}",
        "{\"a\":1}x", "{a:1}", "{\"a\":1,\"a\":2}", "{\"a\":\"\\q\"}",
        "{\"a\":\"\\ud800\"}", "{\"a\":\"line\nbreak\"}", "{\"a\":01x}",
        "{\"a\":tru}", "{\"a\":-}"})
    EXPECT_EQ(parse_json_object(bad), nullptr) << bad;
}

}  // namespace
