// The response classes written out byte for byte, and the status codes with
// their reason texts.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "http_response.h"

namespace {

const std::string server_lines =
    "Server: Orvane Tessil HTTP server code\nMIME-version: 1.0\n";

// The bytes of r as the classic face has always written them: bare LFs
// after the status and header lines (see LineEnds for the others).
std::string sent(http_response* r) {
  r->classic_line_ends();
  std::ostringstream out;
  r->send(out);
  return out.str();
}

std::string sent_standard(http_response* r) {
  std::ostringstream out;
  r->send(out);
  return out.str();
}

std::string text(const string& s) {
  std::ostringstream out;
  out << s;
  return out.str();
}

TEST(Status, CodesAndReasonTexts) {
  struct {
    int code;
    int number;
    const char* reason;
  } cases[] = {
      {status_ok, 200, "Ok"},
      {status_accepted, 202, "Accepted"},
      {status_no_response, 204, "No Response"},
      {status_moved, 301, "Moved"},
      {status_bad_request, 400, "Bad Request"},
      {status_unauthorized, 401, "Unauthorized"},
      {status_not_found, 404, "Not Found"},
      {status_internal_error, 500, "Internal Error"},
      {status_not_implemented, 501, "Not Implemented"},
      {status_server_overloaded, 502, "Server Overloaded"},
      {0, 0, "Unknown Result Code"},
      {203, 203, "Unknown Result Code"},
      {999, 999, "Unknown Result Code"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.code, c.number);
    EXPECT_EQ(text(result_description(c.number)), c.reason) << c.number;
  }
}

TEST(Response, DefaultsOfTheBaseClass) {
  http_response* r = new http_response;
  EXPECT_EQ(r->code(), 200);
  int n = -1;
  EXPECT_FALSE(r->body_length(n));
  EXPECT_EQ(n, -1);
  EXPECT_EQ(sent(r), "HTTP/1.0 200 Ok\n" + server_lines +
                         "Content-type: text/html\n\r\n"
                         "<head><title>Default Response</title>\n"
                         "<body>This is the default HTTP response\n");
}

TEST(Response, NormalAndSimpleResponsesInHtmlAndPlainText) {
  EXPECT_EQ(sent(new normal_response(true)),
            sent(new http_response));  // the base's page, as HTML
  EXPECT_EQ(sent(new normal_response(false)),
            "HTTP/1.0 200 Ok\n" + server_lines +
                "Content-type: text/plain\n\r\nDefault plain text response\n");
  EXPECT_EQ(sent(new simple_response("<p>hi</p>", true)),
            "HTTP/1.0 200 Ok\n" + server_lines +
                "Content-type: text/html\n\r\n<p>hi</p>");
  simple_response* plain = new simple_response("a\nb", false);
  EXPECT_EQ(text(plain->content_type()), "text/plain");
  int n = -1;
  EXPECT_FALSE(plain->body_length(n));
  EXPECT_EQ(sent(plain), "HTTP/1.0 200 Ok\n" + server_lines +
                             "Content-type: text/plain\n\r\na\nb");
}

TEST(Response, ErrorsCarryTheirCodeAndLength) {
  // The status may be named or given as a plain number.
  error_response* named = new error_response(status_not_found, "gone <b>");
  error_response* numbered = new error_response(404, "gone <b>");
  for (error_response* r : {named, numbered}) {
    EXPECT_EQ(r->code(), 404);
    int n = -1;
    EXPECT_TRUE(r->body_length(n));
    EXPECT_EQ(n, 8);
    EXPECT_EQ(sent(r), "HTTP/1.0 404 Not Found\n" + server_lines +
                           "Content-type: text/html\nContent-length: 8\n"
                           "\r\ngone <b>");
  }
  EXPECT_EQ(sent(new error_response(299, "")),
            "HTTP/1.0 299 Unknown Result Code\n" + server_lines +
                "Content-type: text/html\nContent-length: 0\n\r\n");
}

TEST(Response, ExpiredResponseDatesItselfNow) {
  std::string page = sent(new expired_response(false));
  // One Expires line with the date as asctime writes it, in UTC.
  std::regex expected(
      "HTTP/1\\.0 200 Ok\n" + server_lines +
      "Content-type: text/plain\n"
      "Expires: (Sun|Mon|Tue|Wed|Thu|Fri|Sat) "
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] "
      "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\n"
      "\r\nDefault plain text response\n");
  EXPECT_TRUE(std::regex_match(page, expected)) << page;
}

// Every answer but the classic face's ends its status and header lines with
// CR LF, the cookies' and each kind's own lines too; the body is left as it
// is.
TEST(Response, LineEndsAreCrLfUnlessClassic) {
  http_response* plain = new simple_response("a\nb", false);
  plain->set_cookie("seat_1_0", "k", "/1/");
  error_response* error = new not_allowed_response("no", "GET, HEAD, POST");
  EXPECT_EQ(sent_standard(plain),
            "HTTP/1.0 200 Ok\r\nServer: Orvane Tessil HTTP server code\r\n"
            "MIME-version: 1.0\r\nContent-type: text/plain\r\nSet-Cookie: "
            "seat_1_0=k; Path=/1/; HttpOnly; SameSite=Strict\r\n\r\na\nb");
  EXPECT_EQ(sent_standard(error),
            "HTTP/1.0 405 Method Not Allowed\r\n"
            "Server: Orvane Tessil HTTP server code\r\nMIME-version: 1.0\r\n"
            "Content-type: text/html\r\nContent-length: 2\r\n"
            "Allow: GET, HEAD, POST\r\n\r\nno");
  EXPECT_FALSE(plain->has_classic_line_ends());
  // Marked, the same answer keeps the classic bytes.
  std::string classic = sent(plain);
  EXPECT_TRUE(plain->has_classic_line_ends());
  // Its one CR is the separator's.
  EXPECT_EQ(classic.find('\r'), classic.find("\n\r\n") + 1);
}

}  // namespace
