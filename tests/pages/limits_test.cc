// What one request can ask of the server is bounded: names have a length
// limit, heads a number of header lines, and texts that once took time or
// stack by the size of the request (file names of many slashes) are
// answered like any other. Diagnostics stay off unless asked for.
#include <stdlib.h>

#include <string>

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
// nothing to its output or error output.
class QuietServer : public PagesTest {
 protected:
  void SetUp() override {
    ::unsetenv("ANTICHESS_DEBUG");
    PagesTest::SetUp();
  }
};

TEST_F(QuietServer, WritesNoDiagnosticsByDefault) {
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
  EXPECT_EQ(server->read_file("server.err"), "");
}

}  // namespace
}  // namespace pages_test
