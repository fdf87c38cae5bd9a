// Parsing a request head from the bytes received so far.
#include "request_head.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "http_response.h"

namespace {

std::string s(const string& x) {
  return std::string(x.get_chars(), x.length());
}

std::string body(http_response* r) {
  std::ostringstream out;
  r->body(out);
  return out.str();
}

TEST(RequestHead, HeaderLinesAreJoinedAndKeptAsSent) {
  request_head h = parse_request_head(
      "GET /a?b HTTP/1.0\r\n"
      "Accept: one\r\n"
      "accept: lower\r\n"
      "Accept:   two  \r\n"
      "Name :spaced\n"
      "Empty:\r\n"
      "Blank:    \r\n"
      "Colons: a:b: c\r\n"
      "\r\n",
      false, false);
  ASSERT_EQ(h.result, request_head::serve);
  EXPECT_TRUE(h.full);
  EXPECT_EQ(s(h.target), "/a?b");
  const char* expected[][2] = {{"Accept", "one two"}, {"accept", "lower"},
                               {"Name ", "spaced"},   {"Empty", ""},
                               {"Blank", ""},         {"Colons", "a:b: c"}};
  EXPECT_EQ(h.headers->count(), 6);
  for (const auto& e : expected) {
    string value;
    ASSERT_TRUE(h.headers->find(e[0], value)) << e[0];
    EXPECT_EQ(s(value), e[1]) << e[0];
  }
}

TEST(RequestHead, DecidesEachFormOfRequestLine) {
  struct {
    const char* bytes;
    request_head::outcome result;
    bool full;
  } cases[] = {
      {"GET /welcome HTTP/1.0\r\n\r\n", request_head::serve, true},
      {"POST /welcome HTTP/1.0\n\n", request_head::serve, true},
      {"\r\n  GET\t/welcome   HTTP/1.0  \r\nA: b\n\r\n", request_head::serve,
       true},
      {"GET /welcome HTTP/1.1\r\nHost: x\r\n\r\n", request_head::serve, true},
      {"GET /welcome\n", request_head::serve, false},
      {"GET /welcome   \r\n", request_head::serve, false},
      {"GET /welcome HTTP/2.0\r\n\r\n", request_head::answer, true},
      {"HEAD /welcome HTTP/1.0\r\n\r\n", request_head::serve, true},
      // HEAD has no one-line form: its answer would be empty.
      {"HEAD /welcome\r\n", request_head::serve, true},
      {"get /welcome HTTP/1.0\r\n\r\n", request_head::refuse, true},
      {"PUT /welcome\r\n", request_head::refuse, true},
      {"GET welcome HTTP/1.0\r\n\r\n", request_head::close_silent, false},
      {"GET http://h/ HTTP/1.0\r\n\r\n", request_head::close_silent, false},
      {"GET /welcome HTTP/1.0\r\nA: b\r\n   \r\n\r\n", request_head::answer,
       true},
  };
  for (const auto& c : cases) {
    request_head h = parse_request_head(c.bytes, false, false);
    EXPECT_EQ(h.result, c.result) << c.bytes;
    if (h.result == request_head::serve) {
      EXPECT_EQ(h.full, c.full) << c.bytes;
    }
  }
}

// Every method is answered: GET, HEAD and POST are served (HEAD as a GET
// whose answer goes without its body), HTTP's other methods refused with
// 405 and the methods served named, any other word with 501.
TEST(RequestHead, EveryMethodIsServedOrAnswered) {
  struct {
    const char* bytes;
    int status;  // 0: served
    const char* body;
  } cases[] = {
      {"GET /a HTTP/1.1\r\n\r\n", 0, ""},
      {"POST /a HTTP/1.1\r\n\r\n", 0, ""},
      {"HEAD /a HTTP/1.1\r\n\r\n", 0, ""},
      {"PUT /a HTTP/1.1\r\nContent-Length: 2\r\n\r\nxy", 405,
       "<b>The method \"PUT\" is not allowed here: use GET, HEAD or POST</b>\n"},
      {"DELETE /a HTTP/1.0\r\n\r\n", 405, nullptr},
      {"OPTIONS * HTTP/1.1\r\n\r\n", 405, nullptr},
      {"OPTIONS /a HTTP/1.1\r\n\r\n", 405, nullptr},
      {"PATCH /a HTTP/1.1\r\n\r\n", 405, nullptr},
      {"TRACE /a HTTP/1.1\r\n\r\n", 405, nullptr},
      {"CONNECT example.org:443 HTTP/1.1\r\n\r\n", 405, nullptr},
      {"PROPFIND /a HTTP/1.1\r\n\r\n", 405, nullptr},
      {"get /a HTTP/1.1\r\n\r\n", 501,
       "<b>Don't know how to handle method \"get\"</b>\n"},
      {"Head /a HTTP/1.1\r\n\r\n", 501, nullptr},
      {"BREW /pot HTTP/1.1\r\n\r\n", 501, nullptr},
      {"X&'Y /a HTTP/1.1\r\n\r\n", 501,
       "<b>Don't know how to handle method \"X&amp;&#39;Y\"</b>\n"},
  };
  for (const auto& c : cases) {
    request_head h = parse_request_head(c.bytes, false, false);
    std::string method = std::string(c.bytes).substr(0, std::string(c.bytes).find(' '));
    EXPECT_EQ(s(h.method), method) << c.bytes;
    EXPECT_TRUE(h.full) << c.bytes;
    EXPECT_EQ(h.head_only, method == "HEAD") << c.bytes;
    if (c.status == 0) {
      EXPECT_EQ(h.result, request_head::serve) << c.bytes;
      continue;
    }
    // Refused, with the head read whole for the log.
    ASSERT_EQ(h.result, request_head::refuse) << c.bytes;
    EXPECT_EQ(h.error->code(), c.status) << c.bytes;
    EXPECT_GT(h.consumed, 0) << c.bytes;
    std::ostringstream head;
    h.error->headers(head);
    EXPECT_EQ(head.str().find("Allow: GET, HEAD, POST\n") != std::string::npos,
              c.status == 405)
        << c.bytes << head.str();
    if (c.body) {
      EXPECT_EQ(body(h.error), c.body) << c.bytes;
    }
  }
}

TEST(RequestHead, WaitsForMoreUnlessTheInputEnded) {
  // Each of these is cut short: with more to come it waits; when the input
  // has ended it closes silently.
  const char* cut[] = {"",
                       "GE",
                       "GET",
                       "GET   ",
                       "GET /welc",
                       "GET /welcome",
                       "GET /welcome HTTP/1.0",
                       "GET /welcome HTTP/1.0\r\n",
                       "GET /welcome HTTP/1.0\r\nHost: x\r\n",
                       "GET /welcome HTTP/1.0\r\nHost: x\r\n\r"};
  for (const char* bytes : cut) {
    EXPECT_EQ(parse_request_head(bytes, false, false).result,
              request_head::incomplete)
        << bytes;
  }
  for (const char* bytes : cut) {
    request_head h = parse_request_head(bytes, true, false);
    // A protocol line cut before its line end is still read as the line.
    if (std::string(bytes) == "GET /welcome HTTP/1.0\r\nHost: x\r\n\r")
      EXPECT_EQ(h.result, request_head::serve) << bytes;
    else
      EXPECT_EQ(h.result, request_head::close_silent) << bytes;
  }
  // A first word that is no method (not a token: a TLS handshake, say)
  // closes as soon as it is whole; a method not served is answered once
  // its head is whole.
  EXPECT_EQ(parse_request_head("\x16\x03\x01{} ", false, false).result,
            request_head::close_silent);
  EXPECT_EQ(parse_request_head("FOO ", false, false).result,
            request_head::incomplete);
  EXPECT_EQ(parse_request_head("FOO / HTTP/1.1\r\nA: b\r\n", false, false)
                .result,
            request_head::incomplete);
  // The one-line form is complete at its line end.
  EXPECT_EQ(parse_request_head("GET /x\r\n", false, false).result,
            request_head::serve);
}

TEST(RequestHead, RefusalsNameTheRequestTextEscaped) {
  request_head bad_line = parse_request_head(
      "GET / HTTP/1.0\r\n  <no colon> & \"'  \r\n\r\n", false, false);
  ASSERT_EQ(bad_line.result, request_head::answer);
  EXPECT_EQ(bad_line.error->code(), 400);
  EXPECT_EQ(body(bad_line.error),
            "Invalid header line: \"&lt;no colon&gt; &amp; &quot;&#39;\"\n");

  request_head spaces =
      parse_request_head("GET / HTTP/1.0\r\n   \r\n\r\n", false, false);
  EXPECT_EQ(body(spaces.error), "Invalid header line: \"\"\n");

  request_head protocol =
      parse_request_head("GET / <b>HTTP/9</b>  \r\n\r\n", false, false);
  ASSERT_EQ(protocol.result, request_head::answer);
  EXPECT_EQ(protocol.error->code(), 501);
  EXPECT_EQ(body(protocol.error),
            "<b>Don't know how to handle protocol \"&lt;b&gt;HTTP/9&lt;/b&gt;\""
            "</b>\n");
}

std::string header_lines(int n, bool same_name) {
  std::string lines;
  for (int i = 0; i < n; i++)
    lines += (same_name ? std::string("Cookie") : "X-" + std::to_string(i)) +
             ": v" + std::to_string(i) + "\r\n";
  return lines;
}

// Up to 100 header lines are taken; a name given on many lines has its
// values joined into one flat text; one line more is refused as too large,
// like a head beyond the size limits.
TEST(RequestHead, AtMostAHundredHeaderLines) {
  for (bool same_name : {false, true}) {
    SCOPED_TRACE(same_name ? "one name" : "distinct names");
    request_head h = parse_request_head(
        "GET / HTTP/1.0\r\n" + header_lines(max_header_lines, same_name) +
            "\r\n",
        false, false);
    ASSERT_EQ(h.result, request_head::serve);
    EXPECT_EQ(h.headers->count(), same_name ? 1 : max_header_lines);
    string last;
    ASSERT_TRUE(h.headers->find(same_name ? "Cookie" : "X-99", last));
    if (same_name) {
      EXPECT_EQ(s(last).substr(0, 9), "v0 v1 v2 ");
      EXPECT_EQ(s(last).substr(s(last).size() - 4), " v99");
      EXPECT_NE(dynamic_cast<flat_rep*>(last.rep()), nullptr);
    } else {
      EXPECT_EQ(s(last), "v99");
    }

    request_head over = parse_request_head(
        "GET / HTTP/1.0\r\n" +
            header_lines(max_header_lines + 1, same_name) + "\r\n",
        false, false);
    ASSERT_EQ(over.result, request_head::answer);
    EXPECT_TRUE(over.full);
    EXPECT_EQ(over.error->code(), 400);
    EXPECT_EQ(body(over.error), head_too_large);
  }
  // Thousands of lines, the most that fit the head's size, are refused as
  // soon as the 101st is read.
  request_head many = parse_request_head(
      "GET / HTTP/1.0\r\n" + header_lines(6000, false) + "\r\n", false,
      false);
  ASSERT_EQ(many.result, request_head::answer);
  EXPECT_EQ(body(many.error), head_too_large);
  // A 101st line still coming is waited for: it may be the empty line.
  EXPECT_EQ(parse_request_head("GET / HTTP/1.0\r\n" +
                                   header_lines(max_header_lines, false) + "\r",
                               false, false)
                .result,
            request_head::incomplete);
}

// A refusal that quotes the request does so only within the line limit;
// beyond it the head is too large, and nothing of it is echoed.
TEST(RequestHead, QuotingRefusalsKeepTheLineLimit) {
  struct {
    const char* what;
    std::string bytes;
    int code;
  } cases[] = {
      {"a line without a colon at the limit",
       "GET / HTTP/1.0\r\n" + std::string(max_head_line - 1, '<') +
           "\r\n\r\n",
       400},
      {"a line without a colon beyond the limit",
       "GET / HTTP/1.0\r\n" + std::string(max_head_line, '<') + "\r\n\r\n",
       400},
      {"an unknown protocol at the limit",
       "GET / " + std::string(max_head_line - 7, '<') + "\r\n\r\n", 501},
      {"an unknown protocol beyond the limit",
       "GET / " + std::string(max_head_line - 6, '<') + "\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    request_head h = parse_request_head(c.bytes, false, false);
    ASSERT_EQ(h.result, request_head::answer);
    EXPECT_EQ(h.error->code(), c.code);
    std::string text = body(h.error);
    bool beyond = std::string(c.what).find("beyond") != std::string::npos;
    if (beyond) {
      EXPECT_EQ(text, head_too_large);
    } else {
      // The whole line, escaped.
      EXPECT_GT(text.size(), static_cast<size_t>(4 * (max_head_line - 7)));
      EXPECT_NE(text.find("&lt;&lt;&lt;"), std::string::npos);
    }
  }
}

// A head that would be served is refused as too large when any of its
// lines is beyond the limit.
TEST(RequestHead, ServedHeadsKeepTheLineLimit) {
  std::string at = "GET / HTTP/1.0\r\nX: " +
                   std::string(max_head_line - 4, 'a') + "\r\n\r\n";
  EXPECT_EQ(parse_request_head(at, false, false).result, request_head::serve);
  std::string beyond = "GET / HTTP/1.0\r\nX: " +
                       std::string(max_head_line - 3, 'a') + "\r\n\r\n";
  request_head h = parse_request_head(beyond, false, false);
  ASSERT_EQ(h.result, request_head::answer);
  EXPECT_EQ(h.error->code(), 400);
  EXPECT_EQ(body(h.error), head_too_large);
}

// A whole head of n bytes (fewer than a hundred lines, none beyond the
// line limit).
std::string head_of_size(size_t n) {
  std::string head = "GET / HTTP/1.0\r\n";
  const std::string line = "X: " + std::string(995, 'a') + "\r\n";
  while (head.size() + line.size() + 2 + 6 <= n) head += line;
  head += "Y: " + std::string(n - head.size() - 2 - 5, 'b') + "\r\n";
  return head + "\r\n";
}

// A head beyond the size limit is refused even when it arrived whole.
TEST(RequestHead, ServedHeadsKeepTheSizeLimit) {
  const std::string at = head_of_size(max_head_size);
  ASSERT_EQ(at.size(), static_cast<size_t>(max_head_size));
  EXPECT_EQ(parse_request_head(at, false, false).result, request_head::serve);
  for (size_t size :
       {static_cast<size_t>(max_head_size) + 1, static_cast<size_t>(70000)}) {
    SCOPED_TRACE(size);
    const std::string beyond = head_of_size(size);
    ASSERT_EQ(beyond.size(), size);
    request_head h = parse_request_head(beyond, true, false);
    ASSERT_EQ(h.result, request_head::answer);
    EXPECT_EQ(h.error->code(), 400);
    EXPECT_EQ(body(h.error), head_too_large);
  }
}

// The debug trace shows each header line, but only the names of those
// that carry secrets.
TEST(RequestHead, TheDebugTraceHidesSecretValues) {
  struct {
    const char* line;
    const char* traced;
  } cases[] = {
      {"Cookie: seat_1_0=k3y", "Cookie: (hidden)"},
      {"cookie:seat_1_1=k3y; other=k3y", "cookie: (hidden)"},
      {"COOKIE :k3y", "COOKIE : (hidden)"},
      {"Set-Cookie: seat=k3y", "Set-Cookie: (hidden)"},
      {"Authorization: Basic k3y", "Authorization: (hidden)"},
      {"Proxy-Authorization: k3y", "Proxy-Authorization: (hidden)"},
      {"Host: shown", "Host: shown"},
      {"X-Cookie: shown", "X-Cookie: shown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    testing::internal::CaptureStderr();
    request_head h = parse_request_head(
        std::string("GET / HTTP/1.0\n") + c.line + "\n\n", false, true);
    std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_EQ(h.result, request_head::serve);
    EXPECT_EQ(trace, std::string("GET / HTTP/1.0\n") + c.traced + "\n");
    EXPECT_EQ(trace.find("k3y"), std::string::npos);
  }
}

// A POST's body is its Content-Length bytes after the head, framed as they
// arrive: bytes beyond it are not the body's, a length that is not a
// number or is beyond the limit is refused once, and input that ends
// first leaves it cut short.
TEST(RequestHead, APostsBodyIsFramedByItsLength) {
  const std::string big = std::to_string(max_body_size + 1);
  struct {
    const char* length_line;  // null: no Content-Length
    std::string after_head;
    bool ended;
    body_framing framing;
    const char* body;   // when whole
    int status;         // when refused
  } cases[] = {
      {"Content-Length: 3", "abc", false, body_framing::whole, "abc", 0},
      {"Content-Length: 3", "abcdef", false, body_framing::whole, "abc", 0},
      {"content-length: 0", "", false, body_framing::whole, "", 0},
      {nullptr, "", false, body_framing::whole, "", 0},
      {"Content-Length: 5", "ab", false, body_framing::more, nullptr, 0},
      {"Content-Length: 5", "ab", true, body_framing::cut_short, nullptr, 0},
      {"Content-Length: -1", "", false, body_framing::bad_length, nullptr,
       400},
      {"Content-Length: 1x", "1", false, body_framing::bad_length, nullptr,
       400},
      {"Content-Length: 1234567890", "", false, body_framing::bad_length,
       nullptr, 400},
      {"Content-Length: ", "", false, body_framing::bad_length, nullptr, 400},
      {nullptr, "", false, body_framing::too_large, nullptr, 413},
  };
  for (auto& c : cases) {
    std::string length = c.length_line ? c.length_line : "";
    if (c.framing == body_framing::too_large)
      length = "Content-Length: " + big;
    std::string head_text = "POST /a HTTP/1.0\r\n" +
                            (length.empty() ? "" : length + "\r\n") + "\r\n";
    std::string bytes = head_text + c.after_head;
    SCOPED_TRACE(bytes);
    request_head h = parse_request_head(bytes, c.ended, false);
    ASSERT_EQ(h.result, request_head::serve);
    request_progress progress;
    http_response* refusal = nullptr;
    EXPECT_EQ(frame_body(h, bytes, c.ended, progress, &refusal), c.framing);
    if (c.body) {
      EXPECT_EQ(s(h.body), c.body);
    }
    if (c.status) {
      ASSERT_NE(refusal, nullptr);
      EXPECT_EQ(refusal->code(), c.status);
    } else {
      EXPECT_EQ(refusal, nullptr);
    }
  }
  // The length is read once; the body is whole once its bytes are there.
  std::string bytes = "POST /a HTTP/1.0\r\nContent-Length: 4\r\n\r\nab";
  request_head h = parse_request_head(bytes, false, false);
  request_progress progress;
  http_response* refusal = nullptr;
  EXPECT_EQ(frame_body(h, bytes, false, progress, &refusal),
            body_framing::more);
  EXPECT_EQ(progress.body_wanted, 4);
  bytes += "cd";
  EXPECT_EQ(frame_body(h, bytes, false, progress, &refusal),
            body_framing::whole);
  EXPECT_EQ(s(h.body), "abcd");
}

}  // namespace
