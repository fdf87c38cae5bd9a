// The real server binary over the wire: request forms, exact responses,
// the welcome page, static files, and connections that misbehave.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "standard_lines.h"
#include "config.h"
#include "http_server.h"
#include "server_process.h"

namespace {

using testing_support::body_of;
using testing_support::connect_to;
using testing_support::read_all;
using testing_support::send_all;
using testing_support::server_process;
using testing_support::status_of;

// The header lines end in a bare LF and only the empty line that closes the head is CR LF. There
// is no Content-length here, so the client learns where the page ends from the close of the
// connection.
const std::string head_200_html =
    "HTTP/1.0 200 Ok\nServer: Orvane Tessil HTTP server code\n"
    "MIME-version: 1.0\nContent-type: text/html\n\r\n";

// Builds a classic-face error answer with LF header lines. The length is taken from the message as
// passed, so a caller gives text that is already HTML-escaped: "x&lt;y&gt;&#39;z" counts 16 bytes,
// not the 6 of "x<y>'z".
std::string error_bytes(int code, const std::string& reason,
                        const std::string& message) {
  return "HTTP/1.0 " + std::to_string(code) + " " + reason +
         "\nServer: Orvane Tessil HTTP server code\nMIME-version: 1.0\n"
         "Content-type: text/html\nContent-length: " +
         std::to_string(message.size()) + "\n\r\n" + message;
}

// The same, as the serving loop and every answer but the classic face's
// write it: with CR LF line ends.
std::string standard_error_bytes(int code, const std::string& reason,
                                 const std::string& message) {
  return testing_support::standard_lines(error_bytes(code, reason, message));
}

// Builds the whole expected page, which the tests compare byte for byte, so a changed space or
// line break in the server's page fails them. Both base and the asset base must end in a slash,
// because "new_game" and "help.html" are appended directly.
std::string welcome_page(const std::string& base) {
  const std::string asset = ANTICHESS_ASSET_BASE;
  // Both forms carry these same fields, so they are written once. Around them the start form adds
  // the two clock times and the load form adds the file name.
  const std::string player_fields =
      "Name of Human Player: <input name=\"name\">\n"
      "<br>\n"
      "Opponent type: \n"
      "<select name=\"opponent\">\n"
      "<option selected>Computer</option>\n"
      "<option>Human</option>\n"
      "</select>\n"
      "<br>\n"
      "Side you want to play: \n"
      "<select name=\"side\">\n"
      "<option selected>white</option>\n"
      "<option>black</option>\n"
      "</select>\n"
      "<br>\n";
  return "<html> <head>\n"
         "<title>Antichess</title>\n"
         "</head><body>\n"
         "<h1>Welcome to Antichess</h1>\n"
         "For help with Antichess, go to the <a\n"
         "href=\"" +
         asset +
         "help.html\">Antichess Help Page</a>. Otherwise, you may\n"
         "start a new game, load a saved game, or \n"
         "<a href=" +
         base +
         "incomplete_games>join an incomplete game</a>.\n"
         "<hr>\n"
         "<h2>Start a New Game</h2>\n"
         "<form method=\"get\" action=\"" +
         base +
         "new_game\">\n"
         "\n" +
         player_fields +
         "Time for white (in seconds): <input name=\"wtime\" type=\"int\">\n"
         "<br>\n"
         "Time for black (in seconds): <input name=\"btime\" type=\"int\">\n"
         "<br>\n"
         "<input type=\"submit\" value=\"Enter game\">\n"
         "<input type=\"reset\" value=\"Reset game info\">\n"
         "</form>\n"
         "<hr>\n"
         "<h2>Load a Saved Game</h2>\n"
         "<form method=\"get\" action=\"" +
         base +
         "new_game\">\n"
         "\n"
         "File to load: <input name=\"load\">\n"
         "<br>\n" +
         player_fields +
         "<input type=\"submit\" value=\"Load game\">\n"
         "<input type=\"reset\" value=\"Reset game info\">\n"
         "</form>\n"
         "<hr>\n"
         "<address>" ANTICHESS_CONTACT_EMAIL "</address>\n";
}

// One server process serves every test of the suite, so what one test leaves behind, such as kept
// asset copies, is there for the next. Tests should not depend on a fresh server.
class Wire : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new server_process(dir()); }
  static void TearDownTestSuite() {
    delete server;  // null when the server did not start
    server = nullptr;
    // The folder goes only after the server that was started in it has been deleted.
    testing_support::remove_folder(dir());
  }
  static std::string dir() {
    // The process id keeps test programs running at the same time out of each other's folders.
    // Within one process each call gives the same path, so set-up and clean-up agree.
    return ::testing::TempDir() + "web_wire_" + std::to_string(::getpid());
  }
  // Checked after each test, so a server that dies is reported against the test that brought it
  // down and not a later one.
  void TearDown() override { EXPECT_TRUE(server->alive()); }
  static server_process* server;
};
server_process* Wire::server = nullptr;

TEST_F(Wire, FullAndOneLineFormsOfTheWelcomePage) {
  const std::string page = welcome_page(server->base_url());
  // All of these must give the same page: bare LF works like CR LF, a POST body is accepted, a
  // query or a further path part changes nothing, and %77 decodes to "w", which makes the path
  // /welcome.
  const char* full_requests[] = {
      "GET /welcome HTTP/1.0\r\nHost: x\r\nAccept: */*\r\n\r\n",
      "GET /welcome HTTP/1.0\nHost: x\n\n",
      "POST /welcome HTTP/1.0\r\nContent-length: 3\r\n\r\nabc",
      // Browsers send HTTP/1.1; it is answered exactly like HTTP/1.0.
      "GET /welcome HTTP/1.1\r\nHost: x\r\nConnection: keep-alive\r\n\r\n",
      "GET / HTTP/1.0\r\n\r\n",
      "GET /?x=1 HTTP/1.0\r\n\r\n",
      "GET /welcome/x HTTP/1.0\r\n\r\n",
      "GET /%77elcome HTTP/1.0\r\n\r\n",
  };
  for (const char* request : full_requests)
    EXPECT_EQ(server->raw(request), head_200_html + page) << request;

  // A request line without a protocol gets the page alone, with no status line or head, and
  // trailing spaces do not count as a protocol.
  const char* one_line[] = {"GET /welcome\r\n", "GET /welcome   \r\n",
                            "GET /welcome\n"};
  for (const char* request : one_line)
    EXPECT_EQ(server->raw(request), page) << request;
}

TEST_F(Wire, EarlyEndsCloseWithoutAByte) {
  const char* requests[] = {
      "",
      "\x16\x03\x01\x02\x00 \r\n\r\n",
      "GET welcome HTTP/1.0\r\n\r\n",
      "GET",
      "GET   \r\n  ",
      "GET /welcome",
      "GET /welcome HTTP/1.0\r\n",
      "GET /welcome HTTP/1.0\r\nHost: x\r\n",
  };
  for (const char* request : requests)
    EXPECT_EQ(server->raw(request), "") << request;
}

// A HEAD is answered with its GET's status line and head, byte for byte
// (the length its body would have included), and nothing after; other
// methods of HTTP with 405 and the methods served, other words with 501.
TEST_F(Wire, EveryMethodIsAnswered) {
  const std::string page = welcome_page(server->base_url());
  std::string asset = server->get("/assets/wbking.gif");
  // Searching for LF CR LF finds the end of the head in both line styles, since a CR LF head also
  // ends with those three bytes. Adding 3 keeps them, as a HEAD answer includes the closing empty
  // line.
  std::string asset_head = asset.substr(0, asset.find("\n\r\n") + 3);
  std::string missing = server->get("/xyz");
  std::string missing_head = missing.substr(0, missing.find("\n\r\n") + 3);
  // Makes sure the GET really gave a head with a length. Otherwise the HEAD case below could match
  // an answer that was cut in the wrong place.
  ASSERT_NE(asset_head.find("Content-length: "), std::string::npos);
  ASSERT_EQ(missing,
            error_bytes(404, "Not Found", "Component not found: xyz"));
  // Stops right before the length so that each case can add its own. The message quotes the
  // method, so PUT gives 67 bytes and OPTIONS, four letters longer, gives 71; both counts include
  // the final newline.
  const std::string allow_405 =
      "HTTP/1.0 405 Method Not Allowed\nServer: Orvane Tessil HTTP server "
      "code\nMIME-version: 1.0\nContent-type: text/html\nContent-length: ";
  struct {
    std::string request;
    std::string answer;
  } cases[] = {
      {"GET /welcome HTTP/1.0\r\n\r\n", head_200_html + page},
      {"HEAD /welcome HTTP/1.0\r\n\r\n", head_200_html},
      {"HEAD /welcome HTTP/1.1\r\nHost: x\r\n\r\n", head_200_html},
      {"HEAD /welcome\r\n", head_200_html},
      {"HEAD /assets/wbking.gif HTTP/1.0\r\n\r\n", asset_head},
      {"HEAD /xyz HTTP/1.0\r\n\r\n", missing_head},
      {"PUT /welcome HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc",
       testing_support::standard_lines(
           allow_405 +
           "67\nAllow: GET, HEAD, POST\n\r\n<b>The method \"PUT\" is not "
           "allowed here: use GET, HEAD or POST</b>\n")},
      {"OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n",
       testing_support::standard_lines(
           allow_405 +
           "71\nAllow: GET, HEAD, POST\n\r\n<b>The method \"OPTIONS\" is "
           "not allowed here: use GET, HEAD or POST</b>\n")},
      {"get /welcome HTTP/1.0\r\n\r\n",
       standard_error_bytes(501, "Not Implemented",
                   "<b>Don't know how to handle method \"get\"</b>\n")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(server->raw(c.request), c.answer) << c.request;
  for (const char* method : {"DELETE", "PATCH", "TRACE", "CONNECT"})
    EXPECT_EQ(status_of(server->raw(std::string(method) +
                                    " /welcome HTTP/1.1\r\n\r\n")),
              405)
        << method;
  // Method names are case-sensitive: "Get" is an unknown word and gets 501, not the page and not
  // 405.
  for (const char* method : {"BREW", "Get", "FOO"})
    EXPECT_EQ(status_of(server->raw(std::string(method) +
                                    " /welcome HTTP/1.1\r\n\r\n")),
              501)
        << method;
}

TEST_F(Wire, RefusedRequestsGetExactErrors) {
  EXPECT_EQ(
      server->raw("GET /welcome HTTP/2.0\r\n\r\n"),
      standard_error_bytes(501, "Not Implemented",
                  "<b>Don't know how to handle protocol \"HTTP/2.0\"</b>\n"));
  // Everything after the target is taken as the protocol, and it comes back HTML-escaped, so
  // markup in a request cannot become markup in the error page.
  EXPECT_EQ(server->raw("GET /welcome <i>x&y\r\n\r\n"),
            standard_error_bytes(501, "Not Implemented",
                        "<b>Don't know how to handle protocol "
                        "\"&lt;i&gt;x&amp;y\"</b>\n"));
  // The quoted line has lost its leading and trailing spaces, and the angle brackets are escaped.
  EXPECT_EQ(
      server->raw("GET / HTTP/1.0\r\nHost: x\r\n  no colon <here>  \r\n\r\n"),
      standard_error_bytes(400, "Bad Request",
                  "Invalid header line: \"no colon &lt;here&gt;\"\n"));
  EXPECT_EQ(
      server->get("/%zz"),
      error_bytes(400, "Bad Request",
                  "<strong> Your request contained a URIthat could not be "
                  "escape decoded; throw away your browser and get a "
                  "life.</strong>"));
  EXPECT_EQ(server->get("/xyz"),
            error_bytes(404, "Not Found", "Component not found: xyz"));
  // The query is cut off before the name is looked up, so "?q" does not appear in the message. The
  // apostrophe is escaped as well as the brackets.
  EXPECT_EQ(
      server->get("/x<y>'z?q"),
      error_bytes(404, "Not Found", "Component not found: x&lt;y&gt;&#39;z"));
}

TEST_F(Wire, ServesAssetFilesWithTypeLengthAndCaching) {
  struct {
    const char* name;
    const char* type;
  } files[] = {{"wbking.gif", "image/gif"},
               {"sbwblank.gif", "image/gif"},
               {"help.html", "text/html"}};
  for (const auto& f : files) {
    std::string bytes =
        testing_support::file_text(std::string(ANTICHESS_ASSET_DIR) + "/" + f.name);
    ASSERT_FALSE(bytes.empty()) << f.name;
    std::string expected = testing_support::standard_lines(
        "HTTP/1.0 200 Ok\nServer: Orvane Tessil HTTP server code\n"
        "MIME-version: 1.0\nContent-type: " +
        std::string(f.type) +
        "\nContent-length: " + std::to_string(bytes.size()) +
        "\nCache-control: max-age=86400\n\r\n" + bytes);
    // Twice: the second answer comes from the kept copy.
    for (int i = 0; i < 2; i++)
      EXPECT_EQ(server->get(std::string("/assets/") + f.name), expected)
          << f.name;
  }
  // Guards the test data: the image must hold a zero byte, so that the comparisons above would
  // catch a body cut short by C string handling.
  EXPECT_NE(
      testing_support::file_text(std::string(ANTICHESS_ASSET_DIR) + "/wbking.gif").find('\0'),
      std::string::npos);

  // Escapes are not decoded into a usable name: %6b is "k", yet the last target is refused
  // although wbking.gif itself is served. All these targets get the same 404, whatever the reason.
  const char* refused[] = {"/assets/",
                           "/assets/../CMakeLists.txt",
                           "/assets/..%2fCMakeLists.txt",
                           "/assets/%2e%2e/CMakeLists.txt",
                           "/assets/.hidden.gif",
                           "/assets/..gif",
                           "/assets/x/../wbking.gif",
                           "/assets/wbking.gif/",
                           "/assets/nosuch.gif",
                           "/assets/generate.sh",
                           "/assets/wb%6bing.gif"};
  for (const char* target : refused)
    EXPECT_EQ(server->get(target),
              standard_error_bytes(404, "Not Found", "File not found"))
        << target;
}

// A client that goes away before reading its answer must not end the
// process or disturb the next client.
TEST_F(Wire, EarlyClosingClientsDoNotStopTheServer) {
  // Odd rounds ask for the generated page and even rounds for a file, so both ways of answering
  // meet a closed client ten times.
  for (int i = 0; i < 20; i++) {
    int fd = connect_to(server->port());
    ASSERT_GE(fd, 0);
    send_all(fd, i % 2 ? "GET /welcome HTTP/1.0\r\n\r\n"
                       : "GET /assets/help.html HTTP/1.0\r\n\r\n");
    linger hard{1, 0};  // close with a reset
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
  }
  EXPECT_EQ(status_of(server->get("/welcome")), 200);
}

// A connection that sends nothing does not hold up a complete request that
// arrives after it: the second client is answered while the first is still
// open, and the first is then answered too (unless a slow machine took it
// past its deadline: then it must have been closed unanswered).
TEST_F(Wire, SilentConnectionDoesNotDelayOthers) {
  // Taken before connecting, so the time measured is never shorter than the server's own count for
  // this connection. Taken later, the deadline check below could fail on a correct close.
  const auto connected = std::chrono::steady_clock::now();
  int silent = connect_to(server->port());
  ASSERT_GE(silent, 0);
  EXPECT_EQ(status_of(server->get("/welcome")), 200);
  send_all(silent, "GET /xyz HTTP/1.0\r\n\r\n");
  std::string late = read_all(silent);
  if (late.empty())
    EXPECT_GE(std::chrono::steady_clock::now() - connected,
              std::chrono::milliseconds(http_server::head_deadline_ms));
  else
    EXPECT_EQ(status_of(late), 404);
  ::close(silent);

  // More connections than are held at once: the oldest idle ones make room.
  std::vector<int> idle;
  // These stay open until the next request has been answered. Closing them earlier would take away
  // the crowding that the test needs.
  for (int i = 0; i < 80; i++) idle.push_back(connect_to(server->port()));
  EXPECT_EQ(status_of(server->get("/welcome")), 200);
  for (int fd : idle) ::close(fd);
}

// A client that trickles its head is closed at the deadline, unanswered.
TEST_F(Wire, TricklingClientIsClosedAtTheDeadline) {
  int fd = connect_to(server->port());
  ASSERT_GE(fd, 0);
  // The request line is complete but the empty line that ends a head is never sent, so the server
  // can only go on waiting.
  send_all(fd, "GET /welcome HTTP/1.0\r\n");
  std::string got;
  bool closed = false;
  // The deadline is a few seconds; a minute is the hang limit.
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!closed && std::chrono::steady_clock::now() < give_up) {
    send_all(fd, "X: y\r\n");
    pollfd p{fd, POLLIN, 0};
    // The wait also sets the pace: six bytes about every 200 ms is some 1800 bytes in a minute.
    // The head stays far below the oversized ones tested below, so the deadline is what ends it.
    if (::poll(&p, 1, 200) > 0) {
      char buf[4096];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      // Zero is an orderly close and a negative result covers a reset, which can follow when lines
      // are sent to a socket the server has already closed. Both count as closed.
      if (n <= 0)
        closed = true;
      else
        got.append(buf, n);
    }
  }
  ::close(fd);
  EXPECT_TRUE(closed);
  EXPECT_EQ(got, "");
  EXPECT_EQ(status_of(server->get("/welcome")), 200);
}

// Oversized heads are refused with a 400 before they are read whole.
TEST_F(Wire, OversizedHeadIsRefused) {
  const std::string refusal =
      standard_error_bytes(400, "Bad Request", "<b>Request head too large</b>\n");
  std::string long_line = "GET /" + std::string(20000, 'a') + " HTTP/1.0\r\n";
  // Each filler line is 112 bytes, so it takes 625 of them to pass 70000. This head is large
  // through its number of lines, while long_line is a single line of about 20 KB.
  std::string many_lines = "GET / HTTP/1.0\r\n";
  while (many_lines.size() < 70000)
    many_lines += "X-Filler: " + std::string(100, 'b') + "\r\n";
  for (const std::string& head : {long_line, many_lines}) {
    int fd = connect_to(server->port());
    ASSERT_GE(fd, 0);
    send_all(fd, head);  // the head never ends; the server must not wait
    EXPECT_EQ(read_all(fd), refusal);
    ::close(fd);
  }
  // A whole head of 70 KB in fewer than a hundred lines, sent at once.
  std::string whole = "GET / HTTP/1.0\r\n";
  // Lines of 1012 bytes reach the size after 70 of them, so the refusal here rests on the total
  // size, not on a high line count.
  while (whole.size() < 70000)
    whole += "X-Filler: " + std::string(1000, 'c') + "\r\n";
  EXPECT_EQ(server->raw(whole + "\r\n"), refusal);
  EXPECT_EQ(status_of(server->get("/welcome")), 200);
}

TEST(CommandLine, WrongArgumentCountsPrintUsage) {
  // Covers none, one and three arguments; two is the accepted number. A null ends a shorter list,
  // but the row of three has none, so the loop that copies it also needs its own bound.
  const char* argument_lists[][3] = {
      {nullptr, nullptr, nullptr}, {"8080", nullptr, nullptr}, {"1", "2", "3"}};
  for (const auto& args : argument_lists) {
    std::string err =
        ::testing::TempDir() + "usage_" + std::to_string(::getpid());
    pid_t pid = ::fork();
    if (pid == 0) {
      // The redirection survives execv, so the usage text written by the new program lands in the
      // file the parent reads.
      std::freopen(err.c_str(), "w", stderr);
      // These strings own the writable characters that argv points to, so they must live until
      // execv. An absent argument becomes an empty string because a std::string cannot be built
      // from null; it is not passed on.
      std::string words[4] = {ANTICHESS_BINARY, args[0] ? args[0] : "",
                              args[1] ? args[1] : "", args[2] ? args[2] : ""};
      char* argv[5] = {words[0].data(), nullptr, nullptr, nullptr, nullptr};
      for (int i = 0; i < 3 && args[i]; i++) argv[i + 1] = words[i + 1].data();
      ::execv(ANTICHESS_BINARY, argv);
      // Reached only when execv fails. _exit skips the test program's own exit handlers in the
      // child, and 127 differs from the expected 1, so a binary that cannot be started fails the
      // test.
      _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit code has meaning only after a normal exit, so a child killed by a signal stops the
    // test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(testing_support::file_text(err), std::string("Usage: ") + ANTICHESS_BINARY +
                                   " port my_url_with_slash\n");
    std::remove(err.c_str());
  }
}

}  // namespace
