// Starting games: the welcome page's new_game (refusals, saved files, times,
// numbers, free seats), the games' numbers and the referee's ref_new_game.
#include <regex>
#include <set>
#include <vector>

#include "pages_support.h"

namespace pages_test {
namespace {

struct refusal {
  const char* query;
  int status;
  const char* text;
};

TEST_F(PagesTest, NewGameRefusesEachFaultInOrderAndCreatesNothing) {
  const char* positive = "Starting times must be greater than zero.";
  const char* too_large =
      "Starting times must fit in 2147483647 milliseconds (2147483 seconds).";
  const refusal cases[] = {
      {"", 400, "Improperly formatted query string"},
      {"a==1", 400, "Improperly formatted query string"},
      {"name=x&&opponent=C", 400, "Improperly formatted query string"},
      {"opponent=Computer&side=white", 400,
       "<strong> Request contained no player name.</strong>"},
      {"name=&opponent=Computer&side=white", 400,
       "<strong> Request contained no player name.</strong>"},
      {"name=x&side=white", 400,
       "<strong> Request contained no opponent specification.</strong>"},
      {"name=x&opponent=x&side=green", 400,
       "<strong> Request contained invalid opponent.</string>"},
      {"name=x&opponent=C", 400,
       "<strong> Request contained missing or invalid side "
       "specification.</strong>"},
      {"name=x&opponent=H&side=", 400,
       "<strong> Request contained missing or invalid side "
       "specification.</strong>"},
      {"name=x&opponent=H&side=green", 400,
       "<strong> Invalid player side specified.</strong>"},
      {"name=x&opponent=H&side=w&load=nosuch.brd", 400,
       "Unable to load active color from board."},
      {"name=x&opponent=H&side=w&wtime=0", 400, positive},
      {"name=x&opponent=H&side=b&btime=-5", 400, positive},
      {"name=x&opponent=H&side=w&btime=abc", 400, positive},
      {"name=x&opponent=H&side=w&wtime=2147484", 400, too_large},
      {"name=x&opponent=H&side=w&btime=99999999999999999999", 400, too_large},
  };
  for (const refusal& c : cases) {
    answer a = get(std::string("/new_game?") + c.query);
    EXPECT_EQ(a.status, c.status) << c.query;
    EXPECT_EQ(a.body, c.text) << c.query;
  }
  // None of the refused free-seat games was registered.
  EXPECT_TRUE(
      get("/incomplete_games").has("No Incomplete Games to Attach to."));
  EXPECT_TRUE(server->alive());
}

TEST_F(PagesTest, NewGameRefusesFaultyBoardFiles) {
  const char* position =
      "rnbqkbnr\npppppppp\n--------\n--------\n--------\n--------\n"
      "PPPPPPPP\nRNBQKBNR\n";
  const char* invalid =
      "<strong>  The initial board position file is in an invalid format. "
      "</strong>";
  struct bad_file {
    const char* text;
    int status;
    const char* message;
  };
  const std::string pos = position;
  const std::string files[] = {
      "X\n300000 300000\n" + pos,
      "W\nab\n" + pos,
      "W\n300000 300000\n" + pos.substr(0, pos.size() - 2) +
          "\n",  // 63 squares
      "W\n300000 300000\nrnbqkbnr\npppxpppp\n" + pos.substr(18),
      "W\n",
      "W\n0 300000\n" + pos,
  };
  const std::pair<int, std::string> expected[] = {
      {400, "Unable to load active color from board."},
      {500, "Unable to read times from board file."},
      {500, invalid},
      {500, invalid},
      {500, invalid},
      {400, "Starting times must be greater than zero."},
  };
  for (size_t i = 0; i < sizeof files / sizeof files[0]; i++) {
    server->write_file("bad.brd", files[i]);
    answer a = get("/new_game?name=x&opponent=C&side=w&load=bad.brd");
    EXPECT_EQ(a.status, expected[i].first) << files[i];
    EXPECT_EQ(a.body, expected[i].second) << files[i];
  }
  EXPECT_TRUE(server->alive());
}

TEST_F(PagesTest, NewGameLoadsSavedFileWithSlashesRemoved) {
  // Black to move in the file, times of its own, squares spread over lines.
  server->write_file(
      "gamessaved1",
      "B 7000\n9000\nrnbqkbnrpppppppp\n- - - - - - - -\n--------\n"
      "--------\n----P---\nPPPP-PPP\nRNBQKBNR\n");
  answer page;
  std::string n =
      start("name=Ann&opponent=Computer&side=black&load=games/saved1", &page);
  ASSERT_NE(n, "");
  EXPECT_EQ(page.status, 200);
  // A loaded board goes on with the side to move the file names: black,
  // Ann, whose clock runs from the start.
  EXPECT_TRUE(page.has("<H2> It is now  black's turn. </H2><P>"));
  EXPECT_TRUE(page.has("<H3>Untitled Player: Time remaining(ms): 7000<FORM"));
  const std::regex ann_clock(
      "<H3>Ann: Time remaining\\(ms\\): [0-9]{1,4}<FORM");
  EXPECT_TRUE(std::regex_search(page.body, ann_clock)) << page.body;
  EXPECT_NE(square_link(page.body, "e7"), "");
  EXPECT_EQ(board_of(page.body).substr(2 * 8, 8), "....P...");  // rank 3

  // A field replaces the file's time; an empty field leaves it.
  start(
      "name=Ann&opponent=Computer&side=black&load=gamessaved1&wtime=90&btime=",
      &page);
  EXPECT_TRUE(page.has("<H3>Untitled Player: Time remaining(ms): 90000<FORM"));
  EXPECT_TRUE(std::regex_search(page.body, ann_clock));
}

TEST_F(PagesTest, NewGameSidesOpponentsAndNumbers) {
  answer white_page, black_page;
  std::string a = start("name=Ann&opponent=Computer&side=white", &white_page);
  std::string b = start("name=Bob&opponent=computer&side=Black", &black_page);
  ASSERT_NE(a, "");
  ASSERT_NE(b, "");
  EXPECT_NE(a, b);
  // The person's own panel has the forms: player 0 for white, 1 for black.
  EXPECT_TRUE(white_page.has(base() + a + "/0/player/0/set_name"));
  EXPECT_TRUE(black_page.has(base() + b + "/0/player/1/set_name"));
  EXPECT_TRUE(white_page.has("<H3>Ann: Time remaining(ms): "));
  EXPECT_EQ(get("/" + a + "/display?player=1").status, 200);
  EXPECT_EQ(get("/" + b + "/display?player=0").status, 200);

  // Human and Hal both leave the other seat free.
  std::string h1 = start("name=Cy&opponent=human&side=white");
  std::string h2 = start("name=Di&opponent=Hal&side=b");
  answer list = get("/incomplete_games");
  EXPECT_TRUE(list.has(base() + h1 + "/0/player/1/attach\">"));
  EXPECT_TRUE(list.has(base() + h2 + "/0/player/0/attach\">"));
  EXPECT_FALSE(list.has(base() + a + "/"));
}

TEST_F(PagesTest, RefereeNewGameRefusalsAndAnswer) {
  const char* refused[] = {
      "",
      "a==1",
      "side=W&wtime=300&btime=300",
      "name=&side=W&wtime=300&btime=300",
      "name=r&wtime=300&btime=300",
      "name=r&side=X&wtime=300&btime=300",
      "name=r&side=W&btime=300",
      "name=r&side=W&wtime=300",
      "name=r&side=W&wtime=0&btime=300",
      "name=r&side=B&wtime=300&btime=-4",
      "name=r&side=B&wtime=300&btime=2147484",
  };
  for (const char* q : refused) {
    answer a = get(std::string("/ref_new_game?") + q);
    EXPECT_EQ(a.status, 500) << q;
    EXPECT_EQ(a.body, "bad ref") << q;
  }

  answer a = get("/ref_new_game?name=ref&side=W&wtime=300&btime=300");
  EXPECT_EQ(a.status, 200);
  EXPECT_NE(a.head.find("Expires: "), std::string::npos);
  std::smatch m;
  // White's clock runs from the game's start: on a busy machine the answer
  // may be written a few milliseconds later.
  ASSERT_TRUE(std::regex_match(a.body, m,
                               std::regex("([0-9]+)\nUntitled Player\nstarted\n"
                                          "(300000|29[0-9]{4}) 300000\n")))
      << a.body;
  // The number names a game under the root, with the referee on white.
  answer page = get("/" + m[1].str() + "/display?player=0");
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(page.has("<H3>ref: Time remaining(ms): "));
}

// Game numbers cannot be worked out from one another: 64 random bits each,
// so that numbers of games started one after another share no pattern.
TEST_F(PagesTest, GameNumbersShowNoArithmeticRelation) {
  std::vector<unsigned long long> numbers;
  for (int i = 0; i < 16; i++) {
    std::string n =
        start(i % 2 ? "name=A&opponent=Computer&side=white"
                    : "name=B&opponent=Human&side=black&wtime=9&btime=9");
    ASSERT_TRUE(std::regex_match(n, std::regex("[1-9][0-9]{0,19}|0"))) << n;
    numbers.push_back(std::stoull(n));
  }
  std::set<unsigned long long> distinct(numbers.begin(), numbers.end());
  EXPECT_EQ(distinct.size(), numbers.size());
  // Neither one residue nor one difference between neighbours (a chance
  // of 2^-60 or less with random numbers), and the high bits are used.
  std::set<unsigned long long> residues, steps;
  unsigned long long high = 0;
  for (size_t i = 0; i < numbers.size(); i++) {
    residues.insert(numbers[i] % 16);
    if (i > 0) steps.insert(numbers[i] - numbers[i - 1]);
    high |= numbers[i] ^ numbers[0];
  }
  EXPECT_GT(residues.size(), 1u);
  EXPECT_GT(steps.size(), 1u);
  EXPECT_NE(high >> 48, 0u) << "the numbers differ only in their low bits";
  // Every number names its game.
  for (unsigned long long n : numbers)
    EXPECT_EQ(get("/" + std::to_string(n) + "/show").status, 200);
}

// The lobby's forms start games only for pages of this site: the Origin a
// browser sends must be the server's own address (its BASE_URL), whatever
// Host a proxy in front passes on.
TEST_F(PagesTest, LobbyFormsComeFromTheServersOwnAddress) {
  const std::string port = std::to_string(server->port());
  const struct {
    std::string host;
    std::string origin;  // "" for none
    int status;
  } cases[] = {
      {"localhost", "", 303},
      {"localhost", "http://localhost:" + port, 303},
      {"backend.internal:8080", "http://localhost:" + port, 303},
      {"localhost", "HTTP://LocalHost:" + port, 303},
      {"localhost", "http://evil.example", 403},
      {"backend.internal:8080", "http://backend.internal:8080", 403},
      {"localhost:1", "http://localhost:1", 403},
      {"localhost", "https://localhost:" + port, 403},
      {"localhost", "null", 403},
  };
  const std::string form = "name=Ann&opponent=person&side=white&minutes=5";
  for (const auto& c : cases) {
    answer a = split(server->raw(
        "POST /play/new HTTP/1.0\r\nHost: " + c.host + "\r\n" +
        (c.origin.empty() ? "" : "Origin: " + c.origin + "\r\n") +
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(form.size()) + "\r\n\r\n" + form));
    EXPECT_EQ(a.status, c.status) << c.host << " " << c.origin << "\n" << a.body;
    EXPECT_EQ(a.head.find("Set-Cookie") != std::string::npos, c.status == 303);
  }
}

}  // namespace
}  // namespace pages_test
