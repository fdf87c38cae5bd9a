// The players' requests and panels: set_time and set_name, attach, detach
// and forfeit with the incomplete-games page, and the machine's make_move
// and set.
#include "pages_support.h"

namespace pages_test {
namespace {

// The remaining time shown in a panel for a player name, or -1.
long shown_time(const std::string& page, const std::string& name) {
  std::regex r("<H3>" + name + ": Time remaining\\(ms\\): (-?[0-9]+)");
  std::smatch m;
  if (!std::regex_search(page, m, r)) return -1;
  return std::stol(m[1]);
}

TEST_F(PagesTest, SetTime) {
  // The computer (player 1) runs its clock only while it searches.
  std::string n = start("name=Ann&opponent=Computer&side=white");
  ASSERT_NE(n, "");
  const std::string p = "/" + n + "/0/player/1/";
  const std::string show = "/" + n + "/display?player=0";
  struct setting {
    std::string query;
    int status;
    std::string text;
    long time;  // shown afterwards
  };
  const setting cases[] = {
      {"set_time?msecs=7&time=9", 200, "Time set.", 7},
      {"set_time?time=5", 200, "Time set.", 5000},
      {"set_time?time=-1", 200, "Time set.", 5000},
      {"set_time?msecs=-3", 200, "Time set.", 5000},
      {"set_time?time=2147483", 200, "Time set.", 2147483000},
      {"set_time?msecs=2147483648", 400,
       "The time given is out of range: it must fit in 2147483647 "
       "milliseconds.",
       2147483000},
      {"set_time?time=2147484", 400,
       "The time given is out of range: it must fit in 2147483647 "
       "milliseconds.",
       2147483000},
      {"set_time?msecs=2147483647", 200, "Time set.", 2147483647},
      {"set_time", 400,
       "Sorry, but you need to tell me either time or msecs to do that.",
       2147483647},
      {"set_time?a==b", 400,
       "Sorry, but you need to tell me either time or msecs to do that.",
       2147483647},
      {"set_time?msecs=abc", 200, "Time set.", 0},
  };
  for (const setting& c : cases) {
    answer a = get(p + c.query);
    EXPECT_EQ(a.status, c.status) << c.query;
    EXPECT_EQ(a.body, c.text) << c.query;
    EXPECT_EQ(shown_time(get(show).body, "Untitled Player"), c.time) << c.query;
  }
  answer page = get(show);
  EXPECT_TRUE(page.has("<li> You cannot set time to a negative number.</li>"));

  // With no time left the computer forfeits when it is next notified.
  page = get("/" + n + "/0/board/move?player=0&from=e2&to=e4");
  EXPECT_TRUE(page.has("<h2> White has won.</h2>"));
}

TEST_F(PagesTest, SetNameAndUnknownRequests) {
  std::string n = start("name=Ann&opponent=Computer&side=white");
  ASSERT_NE(n, "");
  const std::string p = "/" + n + "/0/player/";
  answer a = get(p + "1/set_name?name=Deep%20Thought");
  EXPECT_EQ(a.status, 200);
  // The answer is the renamed player's page: black's, without white's forms.
  EXPECT_TRUE(a.has("<H3>Deep Thought: Time remaining(ms): "));
  EXPECT_FALSE(a.has("player/0/set_name"));
  a = get(p + "0/set_name?name=Bea");
  EXPECT_TRUE(a.has("<INPUT NAME=\"name\" VALUE=\"Bea\">\n"));

  const struct {
    std::string target;
    int status;
    std::string text;
  } cases[] = {
      {p + "0/set_name", 400, "You must specify the name you set."},
      {p + "1/set_name?name=", 400, "You must specify the name you set."},
      {p + "0/resign", 404, "I don't know how to do that, boss."},
      {p + "1/resign", 404, "I don't know how to do that, boss."},
      {p + "0/%zz", 400, "Unable to escape decode supplied URI."},
      {p + "1/%zz", 400, "Unable to unescape request; go away."},
  };
  for (const auto& c : cases) {
    answer r = get(c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body, c.text) << c.target;
  }
}

TEST_F(PagesTest, IncompleteGamesListingJoiningAndLeaving) {
  answer empty = get("/incomplete_games");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body,
            "<title>Antichess Incomplete Games</title><h1>Incomplete Games</h1>"
            "<a href=/welcome>Back to the top</a>"
            "<h2>No Incomplete Games to Attach to.</h2>\n<hr>\n<address>" +
                std::string(ANTICHESS_CONTACT_EMAIL) + "</address>\n");

  std::string n = start("name=Ann&opponent=Human&side=white");
  ASSERT_NE(n, "");
  const std::string u = base() + n + "/0/";
  answer list = get("/incomplete_games");
  EXPECT_TRUE(std::regex_search(
      list.body,
      std::regex(
          "<h2>About this game</h2>\nTime left: 300000<br>\n"
          "Opponent's name: Ann<br>\nOpponent's side: <br>\n"
          "Opponent's time left: -?[0-9]+<br>\n<form method=\"get\" action=\"" +
          u +
          "player/1/attach\">\nName of Human Player: <input "
          "name=\"name\"><br>\n"
          "<input type=\"submit\" value=\"Join this "
          "game\">\n</form>\n<hr>\n<address>")))
      << list.body;

  // Joining: the answer is the joined seat's page, and the game leaves the
  // list.
  answer a = get("/" + n + "/0/player/1/attach");
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body, "A request to attach must include a name.");
  a = get("/" + n + "/0/player/1/attach?name=Bob");
  EXPECT_EQ(a.status, 200);
  EXPECT_TRUE(a.has("<H3>Bob: Time remaining(ms): "));
  EXPECT_TRUE(a.has("player/1/set_name"));
  EXPECT_TRUE(
      get("/incomplete_games").has("No Incomplete Games to Attach to."));
  a = get("/" + n + "/attach?name=Cy");
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body, "Unable to attach an already attached player.");

  // Leaving: the welcome page; the game is listed again with Ann as opponent.
  a = get("/" + n + "/0/player/1/detach");
  EXPECT_EQ(a.status, 200);
  EXPECT_TRUE(a.has("Welcome to Antichess"));
  EXPECT_TRUE(get("/incomplete_games").has(u + "player/1/attach\">"));
  // Leaving gave the seat's key up: its browser acts for it no more.
  a = get("/" + n + "/0/player/1/detach");
  EXPECT_EQ(a.status, 403);
  EXPECT_TRUE(a.has("This seat belongs to another player."));

  // The game's attach word finds the free seat.
  a = get("/" + n + "/attach?name=Dee");
  EXPECT_EQ(a.status, 200);
  EXPECT_TRUE(a.has("<H3>Dee: Time remaining(ms): "));

  // Both seats left: the game is no longer offered, and joining it is
  // refused without stopping the server.
  EXPECT_EQ(get("/" + n + "/detach").status, 200);  // the opponent's seat (Dee)
  EXPECT_TRUE(get("/incomplete_games").has(u + "player/1/attach\">"));
  EXPECT_EQ(get("/" + n + "/0/player/0/detach").status, 200);
  EXPECT_TRUE(
      get("/incomplete_games").has("No Incomplete Games to Attach to."));
  for (const char* seat : {"0", "1"}) {
    a = get("/" + n + "/0/player/" + seat + "/attach?name=Eve");
    EXPECT_EQ(a.status, 400) << seat;
    EXPECT_EQ(a.body, "This game is no longer open for joining.") << seat;
  }
  EXPECT_EQ(get("/" + n + "/attach?name=Eve").status, 400);
  EXPECT_TRUE(server->alive());
  EXPECT_EQ(get("/" + n + "/display?player=0").status, 200);
}

TEST_F(PagesTest, IncompleteGamesSeparatesGamesByOneRule) {
  std::string a = start("name=Ann&opponent=Human&side=white");
  std::string b = start("name=Bob&opponent=Human&side=black");
  ASSERT_NE(a, "");
  ASSERT_NE(b, "");
  std::string page = get("/incomplete_games").body;
  // Two sections, one rule between them and one before the address.
  std::regex section("<h2>About this game</h2>\n[\\s\\S]*?</form>\n");
  std::string shape = std::regex_replace(page, section, "[game]");
  EXPECT_EQ(shape,
            "<title>Antichess Incomplete Games</title><h1>Incomplete Games</h1>"
            "<a href=/welcome>Back to the top</a>[game]<hr>\n[game]<hr>\n"
            "<address>" +
                std::string(ANTICHESS_CONTACT_EMAIL) + "</address>\n")
      << page;
  EXPECT_NE(page.find(base() + a + "/0/player/1/attach"), std::string::npos);
  EXPECT_NE(page.find(base() + b + "/0/player/0/attach"), std::string::npos);
}

TEST_F(PagesTest, DetachFromComputerGameListsTheComputer) {
  std::string n = start("name=Ann&opponent=Computer&side=black");
  ASSERT_NE(n, "");
  EXPECT_EQ(get("/" + n + "/0/player/1/detach").status, 200);
  answer list = get("/incomplete_games");
  EXPECT_TRUE(list.has("Opponent's name: Untitled Player<br>\n"));
  EXPECT_TRUE(list.has(base() + n + "/0/player/1/attach\">"));
  answer a = get("/" + n + "/0/player/1/attach?name=Zoe");
  EXPECT_EQ(a.status, 200);
  EXPECT_TRUE(a.has("<H3>Zoe: "));
}

TEST_F(PagesTest, Forfeit) {
  std::string n = start("name=Ann&opponent=Human&side=white");
  ASSERT_NE(n, "");
  get("/" + n + "/0/player/1/attach?name=Bob");
  // White gives up through the game's word: black wins.
  answer a = get("/" + n + "/yield");
  EXPECT_EQ(a.status, 200);
  EXPECT_TRUE(a.has("Welcome to Antichess"));
  a = get("/" + n + "/display?player=1");
  EXPECT_TRUE(a.has("<h2> Black has won.</h2>"));
  EXPECT_TRUE(a.has("<li> Annforfeits</li>"));
  // White's clock was running when she gave up; it stops with the game.
  const std::regex ann_time("Ann: Time remaining\\(ms\\): (-?[0-9]+)");
  std::smatch before, after;
  ASSERT_TRUE(std::regex_search(a.body, before, ann_time));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  answer later = get("/" + n + "/display?player=1");
  ASSERT_TRUE(std::regex_search(later.body, after, ann_time));
  EXPECT_EQ(before[1].str(), after[1].str());
  // The winner cannot give up.
  a = get("/" + n + "/0/player/1/forfeit");
  EXPECT_EQ(a.status, 200);
  EXPECT_TRUE(a.has("<li> Bob tried to forfeit after winning!</li>"));
  EXPECT_TRUE(a.has("<h2> Black has won.</h2>"));
  EXPECT_TRUE(a.has("player/1/set_name"));
}

TEST_F(PagesTest, MachineMakeMoveAndSet) {
  // The computer plays white and waits to be asked; a small clock keeps its
  // searches short.
  answer a;
  std::string n = start("name=Ann&opponent=Computer&side=black&wtime=10", &a);
  ASSERT_NE(n, "");
  ASSERT_TRUE(a.has("/0/player/0/make_move\">Make a move</A>"));
  a = get("/" + n + "/0/player/0/make_move");
  EXPECT_EQ(move_number_of(a.body), 1);
  EXPECT_TRUE(a.has("Last move: "));
  EXPECT_TRUE(
      a.has("player/1/set_name"));     // the page of the computer's opponent
  EXPECT_FALSE(a.has("Make a move"));  // black's turn now

  // Black moves; the computer still waits. The game's word asks it.
  std::vector<std::string> moves = legal_moves(board_of(a.body), 1);
  ASSERT_FALSE(moves.empty());
  a = get("/" + n + "/move?move=" + moves[0]);
  EXPECT_EQ(move_number_of(a.body), 2);
  a = get("/" + n + "/opponent_move");
  EXPECT_EQ(move_number_of(a.body), 3);

  // Black moves again; setting can_go=y makes the computer move at once.
  EXPECT_EQ(get("/" + n + "/3/player/0/set?a==b").body,
            "No query string, no functionality!");
  moves = legal_moves(board_of(a.body), 1);
  ASSERT_FALSE(moves.empty());
  a = get("/" + n + "/move?move=" + moves[0]);
  ASSERT_EQ(move_number_of(a.body), 4);
  a = get("/" + n + "/4/player/0/set?can_go=y");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(move_number_of(a.body), 5);
  EXPECT_TRUE(a.has("NAME=\"can_go\" VALUE=\"y\"CHECKED> Yes"));
  // From now on it answers every move within the request. Five moves
  // from the start decide no game, and its clock has time for many more.
  ASSERT_FALSE(has_winner(a.body)) << a.body;
  moves = legal_moves(board_of(a.body), 1);
  ASSERT_FALSE(moves.empty()) << a.body;
  a = get("/" + n + "/move?move=" + moves[0]);
  EXPECT_EQ(move_number_of(a.body), 7) << a.body;
  EXPECT_FALSE(has_winner(a.body)) << a.body;
  // set without can_go leaves the setting alone; "n" turns it off.
  int now = move_number_of(a.body);
  a = get("/" + n + "/" + std::to_string(now) + "/player/0/set?");
  EXPECT_TRUE(a.has("VALUE=\"y\"CHECKED> Yes"));
  a = get("/" + n + "/" + std::to_string(now) + "/player/0/set?can_go=no");
  EXPECT_TRUE(a.has("VALUE=\"n\"CHECKED> No"));
}

// A player whose time is up loses before any page is made: whoever loads
// the next page sees the result, and no page shows the game undecided with
// a negative clock.
TEST_F(PagesTest, TimeRunsOutWhenItRunsOut) {
  for (const char* msecs : {"0", "1", "3"}) {
    std::string n = start("name=Ann&opponent=Computer&side=white");
    ASSERT_NE(n, "");
    ASSERT_EQ(get("/" + n + "/0/player/0/set_time?msecs=" + msecs).status, 200);
    answer page;
    // A hang limit, not a time: the clock runs out after a few pages.
    for (int i = 0; i < 100000; i++) {
      page = stranger_get("/" + n + "/display?player=1");
      if (has_winner(page.body)) break;
      ASSERT_GE(shown_time(page.body, "Ann"), 0) << msecs << page.body;
    }
    EXPECT_TRUE(page.has("<h2> Black has won.</h2>")) << msecs << page.body;
    EXPECT_EQ(move_number_of(page.body), 0);
    // White's move is refused now: the game is over.
    answer late = get("/" + n + "/0/board/move?player=0&from=e2&to=e3");
    EXPECT_EQ(move_number_of(late.body), 0) << msecs;
  }
}

}  // namespace
}  // namespace pages_test
