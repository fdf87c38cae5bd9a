// What one request can ask of the server is bounded: names have a length
// limit and must be text, heads a number of header lines, live games a
// number and each client's new games a rate, and texts that once took time
// or stack by the size of the request (file names of many slashes) are
// answered like any other. Diagnostics stay off unless asked for.
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "creation_limits.h"
#include "pages_support.h"

namespace pages_test {
namespace {

std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += piece;
  return out;
}

std::string name_refusal(int length) {
  return "<title>Name too long</title>\n<h1>Name too long</h1>\n"
         "A player's name may be at most 64 characters long; the name given "
         "has " +
         std::to_string(length) + ".\n<hr>\n<address>" +
         std::string(ANTICHESS_CONTACT_EMAIL) + "</address>\n";
}

// Every request that names a player takes 64 characters, counted after
// percent-decoding, and refuses 65 with the same page.
TEST_F(PagesTest, NamesAreAtMostSixtyFourCharacters) {
  const std::string fits = repeat("%3C", 64);  // 64 '<' once decoded
  const std::string over = repeat("n", 65);
  std::string n = start("name=Ann&opponent=Human&side=white");
  ASSERT_NE(n, "");
  const std::string seat = "/" + n + "/0/player/";
  const struct {
    const char* what;
    std::string target;  // NAME stands for the name
    bool shows_name;     // the referee's plain answer does not
  } requests[] = {
      {"new_game", "/new_game?name=NAME&opponent=Computer&side=white", true},
      {"ref_new_game", "/ref_new_game?name=NAME&side=white&wtime=60&btime=60",
       false},
      {"set_name", seat + "0/set_name?name=NAME", true},
      {"attach", seat + "1/attach?name=NAME", true},
  };
  auto with = [](std::string target, const std::string& name) {
    return target.replace(target.find("NAME"), 4, name);
  };
  for (const auto& r : requests) {
    SCOPED_TRACE(r.what);
    answer refused = get(with(r.target, over));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, name_refusal(65));
    answer taken = get(with(r.target, fits));
    EXPECT_EQ(taken.status, 200);
    if (r.shows_name) {
      EXPECT_TRUE(taken.has(repeat("&lt;", 64) + ": Time remaining"))
          << taken.body;
    }
  }
  // The refused attach left the seat free for the one that fitted.
  EXPECT_TRUE(
      get("/incomplete_games").has("No Incomplete Games to Attach to."));
  EXPECT_TRUE(server->alive());
}

// A name must be UTF-8 text without control characters, whichever way it
// is given (percent-encoded in a query or form, or raw in a JSON string),
// on both faces; the refusal says why.
TEST_F(PagesTest, NamesAreTextWithoutControlCharacters) {
  const struct {
    const char* encoded;  // in a query or form
    const char* json;     // inside a JSON string
    const char* why;
  } bad[] = {
      {"A%FF", "A\xFF", "the byte 0xFF, which is not UTF-8 there, at byte 2."},
      {"%C0%AF", "\xC0\xAF", "the byte 0xC0"},            // longer than needed
      {"%ED%A0%80", "\xED\xA0\x80", "the byte 0xED"},     // a surrogate
      {"%F4%90%80%80", "\xF4\x90\x80\x80", "the byte 0xF4"},  // past U+10FFFF
      {"Ann%E2%82", "Ann\xE2\x82", "the byte 0xE2"},      // cut short
      {"%80", "\x80", "the byte 0x80"},                   // a stray follower
      {"A%00B", "A\\u0000B", "has U+0000 at byte 2."},
      {"A%09B", "A\\tB", "has U+0009 at byte 2."},
      {"%7F", "\x7F", "has U+007F at byte 1."},
      {"A%C2%85", "A\xC2\x85", "has U+0085 at byte 2."},
  };
  std::string n = start("name=Ann&opponent=Human&side=white");
  ASSERT_NE(n, "");
  const std::string seat = "/" + n + "/0/player/";
  auto with = [](std::string text, const std::string& name) {
    return text.replace(text.find("NAME"), 4, name);
  };
  auto post = [&](const std::string& target, const std::string& type,
                  const std::string& body) {
    return split(server->raw("POST " + target + " HTTP/1.0\r\n" +
                             cookie_line(target) + "Content-Type: " + type +
                             "\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body));
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.encoded);
    for (const std::string& target :
         {std::string("/new_game?name=NAME&opponent=Computer&side=white"),
          std::string("/ref_new_game?name=NAME&side=white&wtime=60&btime=60"),
          seat + "0/set_name?name=NAME", seat + "1/attach?name=NAME"}) {
      answer a = get(with(target, b.encoded));
      EXPECT_EQ(a.status, 400) << target;
      EXPECT_TRUE(a.has("<title>Name not accepted</title>")) << a.body;
      EXPECT_TRUE(a.has(b.why)) << target << "\n" << a.body;
    }
    answer lobby = post("/play/new", "application/x-www-form-urlencoded",
                        with("name=NAME&opponent=computer&side=white&minutes=5",
                             b.encoded));
    EXPECT_EQ(lobby.status, 400);
    EXPECT_TRUE(lobby.has(b.why)) << lobby.body;
    for (const char* action : {"name", "join"}) {
      answer a = post("/" + n + "/api/" + action, "application/json",
                      with("{\"name\":\"NAME\"}", b.json));
      EXPECT_EQ(a.status, 400) << action;
      EXPECT_TRUE(a.has(b.why)) << action << "\n" << a.body;
    }
  }
  // Nothing was renamed, and the free seat is still free.
  answer page = get("/" + n + "/display?player=0");
  EXPECT_TRUE(page.has("Ann: Time remaining")) << page.body;
  EXPECT_FALSE(get("/incomplete_games").has("No Incomplete Games"));
  // Letters beyond ASCII are welcome.
  for (const char* good : {"%C3%89ve", "%F0%9F%99%82", "%E4%B8%AD"}) {
    EXPECT_EQ(get(seat + "0/set_name?name=" + good).status, 200) << good;
    EXPECT_EQ(get(std::string("/new_game?opponent=Computer&side=white&name=") +
                  good).status, 200)
        << good;
  }
}

// A server started with some settings in its environment (restart_with).
class LimitedServer : public PagesTest {
 protected:
  // A request from the loopback address with extra header lines.
  answer send(const std::string& method, const std::string& target,
              const std::string& lines = "", const std::string& body = "") {
    std::string head = method + " " + target +
                       " HTTP/1.0\r\nHost: localhost\r\n" + lines;
    if (method == "POST")
      head += "Content-Type: application/x-www-form-urlencoded\r\n"
              "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return split(server->raw(head + "\r\n" + body));
  }
  // Every way of asking for a game, with what its success answers.
  struct way {
    const char* what;
    const char* method;
    const char* target;
    const char* body;
    int made;
  };
  static std::vector<way> ways() {
    return {
        {"classic", "GET", "/new_game?name=A&opponent=Computer&side=white", "",
         200},
        {"lobby", "POST", "/play/new", "name=A&opponent=person&side=random&minutes=3",
         303},
        // The game screen's rematch form.
        {"rematch", "POST", "/play/new",
         "name=A&opponent=computer&side=black&level=2&minutes=custom&custom=7",
         303},
        {"referee", "GET", "/ref_new_game?name=R&side=white&wtime=60&btime=60",
         "", 200},
    };
  }
  answer make(const way& w, const std::string& lines = "") {
    return send(w.method, w.target, lines, w.body);
  }
  // The refusal in each way's own face.
  void expect_refused(const way& w, const answer& a, int status,
                      const std::string& title, const std::string& why) {
    SCOPED_TRACE(w.what);
    EXPECT_EQ(a.status, status) << a.body;
    EXPECT_NE(a.head.find(status == 503 ? " Service Unavailable"
                                        : " Too Many Requests"),
              std::string::npos)
        << a.head;
    EXPECT_TRUE(a.has(why)) << a.body;
    if (std::string(w.what) == "referee") {
      EXPECT_EQ(a.body.substr(0, why.size()), why);
      EXPECT_EQ(a.body.back(), '\n');
      EXPECT_EQ(a.body.find('\n'), a.body.size() - 1);  // one line
      EXPECT_NE(a.head.find("Content-type: text/plain"), std::string::npos);
    } else {
      EXPECT_TRUE(a.has("<title>" + title + "</title>")) << a.body;
    }
  }
};

TEST_F(LimitedServer, LiveGamesAreCappedWhicheverWayTheyAreMade) {
  restart_with({{"ANTICHESS_MAX_GAMES", "4"}, {"ANTICHESS_CREATE_RATE", "0"}});
  for (const way& w : ways()) EXPECT_EQ(make(w).status, w.made) << w.what;
  const std::string why =
      "The server is full: too many games are being played. Try again later.";
  for (const way& w : ways())
    expect_refused(w, make(w), 503, "The server is full", why);
  // The lobby still lists the games there are.
  EXPECT_TRUE(get("/play").has("1 game is waiting for an opponent"));
}

// With one game a minute, each way of making a game uses the share and is
// refused once it is used. (Each way's client has its own address, given
// through the trusted proxy.)
TEST_F(LimitedServer, EachAddressMakesItsShareOfGamesAMinute) {
  restart_with({{"ANTICHESS_CREATE_RATE", "1"},
                {"ANTICHESS_TRUSTED_PROXY", "127.0.0.1"}});
  int client = 0;
  for (const way& first : ways()) {
    const std::string from = "X-Forwarded-For: 198.51.100." +
                             std::to_string(++client) + "\r\n";
    // A request that makes no game uses none of the share.
    EXPECT_EQ(send("GET", "/new_game?name=A&opponent=Nobody&side=white", from)
                  .status,
              400);
    EXPECT_EQ(make(first, from).status, first.made) << first.what;
    for (const way& w : ways())
      expect_refused(w, make(w, from), 429, "Too many new games",
                     "Too many new games from your address: wait ");
  }
}

// Behind a proxy, the address the proxy saw (the last hop it adds to
// X-Forwarded-For) is counted, but only when the request comes from the
// proxy the settings name; anyone else's X-Forwarded-For is ignored.
TEST_F(LimitedServer, AForwardedAddressCountsOnlyFromTheTrustedProxy) {
  const way w = ways()[0];
  auto from = [&](const std::string& hops) {
    return make(w, hops.empty() ? "" : "X-Forwarded-For: " + hops + "\r\n")
        .status;
  };
  restart_with({{"ANTICHESS_CREATE_RATE", "1"},
                {"ANTICHESS_TRUSTED_PROXY", "127.0.0.1"}});
  EXPECT_EQ(from("203.0.113.9, 198.51.100.1"), 200);
  EXPECT_EQ(from("198.51.100.1"), 429);
  EXPECT_EQ(from("203.0.113.9,198.51.100.2"), 200);
  EXPECT_EQ(from("2001:db8:1:2::5"), 200);
  EXPECT_EQ(from("2001:db8:1:2:ffff::9"), 429);  // the same /64
  // A hop with a port is its address's.
  EXPECT_EQ(from("203.0.113.9:5555"), 200);
  EXPECT_EQ(from("[2001:db8::7]:443, 203.0.113.9"), 429);
  EXPECT_EQ(from("[2001:db8:9::7]:443"), 200);
  EXPECT_EQ(from("2001:db8:9::8"), 429);
  // A hop that cannot be read is one unknown client, with its own share:
  // not the proxy's, which its own requests (without the header) use.
  EXPECT_EQ(from("not an address"), 200);
  for (const char* unreadable : {"unknown", "", "[2001:db8::7]", "203.0.113",
                                 "198.51.100.1:port", "203.0.113.9, "})
    EXPECT_EQ(make(w, std::string("X-Forwarded-For: ") + unreadable + "\r\n")
                  .status,
              429)
        << unreadable;
  EXPECT_EQ(from(""), 200);
  EXPECT_EQ(from(""), 429);
  restart_with({{"ANTICHESS_CREATE_RATE", "1"}});
  EXPECT_EQ(from("198.51.100.1"), 200);
  EXPECT_EQ(from("198.51.100.2"), 429);
}

// The table of recent creations regains each address's share evenly and
// keeps its size bounded however many addresses come.
TEST(RateTable, RegainsTheShareEvenlyAndStaysBounded) {
  const long long second = 1000000;
  rate_table* t = new rate_table(6, 2048);  // one every 10 s
  const string a = "192.0.2.1";
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(t->wait_us(a, 0), 0) << i;
    t->note(a, 0);
  }
  EXPECT_EQ(t->wait_us(a, 0), 10 * second);
  EXPECT_EQ(t->wait_us(a, 4 * second), 6 * second);
  EXPECT_EQ(t->wait_us(a, 10 * second), 0);
  t->note(a, 10 * second);
  EXPECT_EQ(t->wait_us(a, 10 * second), 10 * second);
  EXPECT_EQ(t->wait_us("192.0.2.2", 10 * second), 0);  // others unaffected
  // 100,000 addresses, one new game each, a millisecond apart.
  for (int i = 0; i < 100000; i++) {
    t->note(string_of(i), 100 * second + i * 1000LL);
    ASSERT_LE(t->addresses(), 2048);
  }
  // An address that used its share a moment ago is still counted.
  const long long end = 100 * second + 100000 * 1000LL;
  for (int i = 0; i < 5; i++) t->note(string_of(99999), end);
  EXPECT_GT(t->wait_us(string_of(99999), end), 0);
  // Without a limit nothing is kept.
  rate_table* free = new rate_table(0, 2048);
  free->note(a, 0);
  EXPECT_EQ(free->wait_us(a, 0), 0);
  EXPECT_EQ(free->addresses(), 0);
}

// A file name of 8,100 slashes once took the server minutes to strip (each
// slash rescanned the rest); now it is answered like any missing file.
TEST_F(PagesTest, FileNameOfThousandsOfSlashesIsAnswered) {
  answer a = get("/new_game?name=x&opponent=Computer&side=white&load=" +
                 repeat("a/", 8100));
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body, "Unable to load active color from board.");
  EXPECT_EQ(get("/welcome").status, 200);
}

// 6,000 header lines (under the head's size limit) are refused as too large
// at the 101st; 100 are served.
TEST_F(PagesTest, HeadOfThousandsOfHeaderLinesIsRefused) {
  auto lines = [](int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += "X-" + std::to_string(i) + ": v\r\n";
    return out;
  };
  answer many = split(
      server->raw("GET /welcome HTTP/1.0\r\n" + lines(6000) + "\r\n"));
  EXPECT_EQ(many.status, 400);
  EXPECT_EQ(many.body, "<b>Request head too large</b>\n");
  answer hundred =
      split(server->raw("GET /welcome HTTP/1.0\r\n" + lines(100) + "\r\n"));
  EXPECT_EQ(hundred.status, 200);
  EXPECT_TRUE(hundred.has("Welcome to Antichess"));
}

// The server started without ANTICHESS_DEBUG: refused moves, the computer's
// search (in its worker) and a board file that does not parse write
// nothing to its output or error output, which hold only what the start
// wrote (the version and the settings in force).
class QuietServer : public PagesTest {
 protected:
  void SetUp() override {
    ::unsetenv("ANTICHESS_DEBUG");
    PagesTest::SetUp();
  }
};

TEST_F(QuietServer, WritesNoDiagnosticsByDefault) {
  const std::string started = server->read_file("server.err");
  EXPECT_EQ(started.rfind("antichess ", 0), 0u) << started;
  EXPECT_NE(started.find("  ANTICHESS_DEBUG unset (off)\n"), std::string::npos)
      << started;
  server->write_file("bad.brd", "W\n1000 1000\nrnbqkbnr\n");
  answer bad = get("/new_game?name=x&opponent=Computer&side=white&load=bad.brd");
  EXPECT_EQ(bad.status, 500);
  std::string n = start("name=Ann&opponent=Computer&side=white");
  ASSERT_NE(n, "");
  answer refused = get("/" + n + "/0/board/move?player=0&from=e2&to=e5");
  EXPECT_TRUE(refused.has("made an invalid move.")) << refused.body;
  answer moved = get("/" + n + "/0/board/move?player=0&from=e2&to=e4");
  ASSERT_EQ(move_number_of(moved.body), 1) << moved.body;
  answer answered = get("/" + n + "/opponent_move");
  EXPECT_EQ(move_number_of(answered.body), 2) << answered.body;
  EXPECT_EQ(server->read_file("server.out"), "");
  EXPECT_EQ(server->read_file("server.err"), started);
}

}  // namespace
}  // namespace pages_test
