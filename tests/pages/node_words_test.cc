// The request-word table the nodes dispatch through: decoding of the first
// component, the node's own refusal text, first entry wins, and what is
// left for the node's fallback.
#include "node_words.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "http_response.h"
#include "request.h"

namespace {

std::string s(const string& x) {
  return std::string(x.get_chars(), x.length());
}

std::string body(http_response* r) {
  std::ostringstream out;
  r->body(out);
  return out.str();
}

// Records which entry answered and the uri it got.
struct probe : gc_object {
  string answered_by;
  string seen;
};

http_response* answer_as(probe& p, const char* entry, string uri) {
  p.answered_by = entry;
  p.seen = uri;
  return new simple_response(entry, false);
}

const node_word<probe> words[] = {
    {"a", [](probe& p, string u,
             request*) { return answer_as(p, "first a", u); }},
    {"b c", [](probe& p, string u,
               request*) { return answer_as(p, "b c", u); }},
    {"a", [](probe& p, string u,
             request*) { return answer_as(p, "second a", u); }},
};

TEST(NodeWords, DispatchDecodesTheFirstComponentAndTheFirstEntryWins) {
  const struct {
    const char* uri;
    const char* answer;  // body, or "" when the node's fallback must answer
    const char* word;    // the word left for the fallback
  } cases[] = {
      {"a", "first a", ""},     {"/a/x/y?q=1", "first a", ""},
      {"%61?q", "first a", ""}, {"b%20c/rest", "b c", ""},
      {"A", "", "A"},           {"ab", "", "ab"},
      {"12/board", "", "12"},   {"", "", ""},
      {"?a=1", "", ""},
  };
  for (const auto& c : cases) {
    probe* p = new probe;
    string word;
    http_response* r =
        dispatch_word(*p, words, "refused", c.uri, request::get_of(c.uri), word);
    if (*c.answer) {
      ASSERT_NE(r, nullptr) << c.uri;
      EXPECT_EQ(body(r), c.answer) << c.uri;
      // The entry gets the node's whole uri, query included.
      EXPECT_EQ(s(p->seen), c.uri) << c.uri;
    } else {
      EXPECT_EQ(r, nullptr) << c.uri;
      EXPECT_EQ(s(word), c.word) << c.uri;
      EXPECT_EQ(s(p->answered_by), "") << c.uri;
    }
  }
}

TEST(NodeWords, UndecodableComponentIsRefusedWithTheNodesText) {
  for (const char* uri : {"%zz", "/a%2", "%/x", "%g1?a=b"}) {
    probe* p = new probe;
    http_response* r = dispatch_word(
        *p, words, "<strong> Our own text.</strong>", uri, request::get_of(uri));
    ASSERT_NE(r, nullptr) << uri;
    EXPECT_EQ(r->code(), 400) << uri;
    EXPECT_EQ(body(r), "<strong> Our own text.</strong>") << uri;
    EXPECT_EQ(s(p->answered_by), "") << uri;
    string word = "kept";
    EXPECT_FALSE(first_word(uri, word)) << uri;
    EXPECT_EQ(s(word), "kept") << uri;
  }
  // A bad escape after the first component is the entry's business.
  probe* p = new probe;
  EXPECT_EQ(body(dispatch_word(*p, words, "refused", "a/%zz", request::get_of("a/%zz"))),
            "first a");
}

// Each word takes the methods its entry names; a word asked with another
// is answered by the node's wrong-method answer, before its entry runs.
TEST(NodeWords, AWordAnswersOnlyTheMethodsItsEntryTakes) {
  static const node_word<probe> by_method[] = {
      {"read", [](probe& p, string u,
                  request*) { return answer_as(p, "read", u); },
       word_methods::get_only},
      {"act", [](probe& p, string u,
                 request*) { return answer_as(p, "act", u); },
       word_methods::post_only},
      {"any", [](probe& p, string u,
                 request*) { return answer_as(p, "any", u); }},
  };
  // A HEAD asks what a GET asks.
  const struct {
    const char* word;
    request::verb method;
    const char* answer;  // body; "wrong" for the node's wrong-method answer
  } cases[] = {
      {"read", request::get, "read"},  {"read", request::head, "read"},
      {"read", request::post, "wrong"}, {"act", request::post, "act"},
      {"act", request::get, "wrong"},  {"act", request::head, "wrong"},
      {"any", request::get, "any"},    {"any", request::head, "any"},
      {"any", request::post, "any"},
  };
  for (const auto& c : cases) {
    probe* p = new probe;
    request* req = new request(c.method, c.word, nullptr);
    http_response* r = answer_word(
        *p, by_method, string(c.word), string(c.word), req,
        +[](probe&, const node_word<probe>& entry) -> http_response* {
          return new simple_response(
              string("wrong ") + entry.word, false);
        });
    ASSERT_NE(r, nullptr) << c.word;
    if (std::string(c.answer) == "wrong") {
      EXPECT_EQ(body(r), std::string("wrong ") + c.word) << c.word;
      EXPECT_EQ(s(p->answered_by), "") << c.word;
    } else {
      EXPECT_EQ(body(r), c.answer) << c.word << " " << c.method;
    }
  }
  // Without its own answer a node refuses with 405.
  probe* p = new probe;
  EXPECT_EQ(answer_word(*p, by_method, string("act"), string("act"),
                        request::get_of("act"))
                ->code(),
            405);
}

}  // namespace
