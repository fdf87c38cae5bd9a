// The game's own words, the move-number protocol, the game page and the
// out-of-sync page.
#include "pages_support.h"

namespace pages_test {
namespace {

// The board part of a page for a viewer who is not to move, usual start.
std::string still_board(const std::string& u) {
  const char* rows[8] = {"RNBQKBNR", "PPPPPPPP", "........", "........",
                         "........", "........", "pppppppp", "rnbqkbnr"};
  std::string out = "<H2> It is now white's turn. </H2><P>";
  for (int y = 7; y >= 0; y--) {
    out += std::to_string(y + 1);
    for (int x = 0; x < 8; x++) {
      char c = rows[y][x];
      std::string piece;
      switch (c | 0x20) {
        case 'p':
          piece = "pawn";
          break;
        case 'r':
          piece = "rook";
          break;
        case 'n':
          piece = "knight";
          break;
        case 'b':
          piece = "bishop";
          break;
        case 'q':
          piece = "queen";
          break;
        case 'k':
          piece = "king";
          break;
        default:
          piece = "blank";
      }
      std::string name = std::string(c >= 'A' && c <= 'Z' ? "w" : "b") +
                         ((x + y) % 2 == 0 ? "b" : "w") + piece + ".gif";
      std::string alt = c == '.' ? "_" : std::string(1, c);
      out += "<IMG BORDER=0 SRC=\"" + std::string(ANTICHESS_ASSET_BASE) + name +
             "\" ALT=\"_" + alt + "_\">";
    }
    out += "<BR>\n";
  }
  out += "<P>";
  out += "<hr><h2>Save Current Game</h2><form method=\"get\" action=\"" + u +
         "board/save\"> \n<br>\nFile name: <input name=\"file\">\n<br>\n"
         "<input type=submit value=\"Save Game\">\n</form>\n";
  out += "<HR> <ADDRESS>" + std::string(ANTICHESS_CONTACT_EMAIL) + "</ADDRESS>";
  return out;
}

// A person on black against the computer: the computer (white) waits to be
// asked, so no clock runs and the page is the same every time.
TEST_F(PagesTest, GamePageOfFreshGameIsExact) {
  answer a;
  std::string n = start("name=Ann&opponent=Computer&side=black", &a);
  ASSERT_NE(n, "");
  std::string g = base() + n + "/";
  std::string u = g + "0/";
  std::string expected =
      "<HTML> <HEAD>\n"
      "<TITLE> Game: Move Number 0</TITLE> </HEAD>\n"
      "<BODY><H1>Game: Move Number 0</H1><P>\n" +
      still_board(u) +
      // The computer's panel.
      "<H3>Untitled Player: Time remaining(ms): 300000<FORM METHOD=\"GET\" "
      "ACTION=\"" +
      u +
      "player/0/set_time\"><INPUT NAME=\"msecs\" VALUE=\"300000\">"
      "<INPUT TYPE=SUBMIT VALUE=\"Set Time\"></FORM></H3><P>\n"
      "<A HREF=\"" +
      u +
      "player/0/make_move\">Make a move</A><BR>"
      "<FORM METHOD=\"GET\" ACTION=\"" +
      u +
      "player/0/set\">Can I move immediately? "
      "<INPUT TYPE=\"RADIO\" NAME=\"can_go\" VALUE=\"y\"> Yes "
      "<INPUT TYPE=\"RADIO\" NAME=\"can_go\" VALUE=\"n\"CHECKED> No  "
      "<INPUT TYPE=\"SUBMIT\" VALUE=\"Change Setting\"> </FORM> <BR><HR>\n"
      "<P>"
      // The person's own panel.
      "<H3>Ann: Time remaining(ms): 300000<FORM METHOD=\"GET\" ACTION=\"" +
      u +
      "player/1/set_time\"><INPUT NAME=\"msecs\" VALUE=\"300000\">"
      "<INPUT TYPE=SUBMIT VALUE=\"Set Time\"></FORM>\n"
      "</H3><P>\n"
      "<FORM METHOD=\"GET\" ACTION=\"" +
      u +
      "player/1/set_name\">\n"
      "Name: <INPUT NAME=\"name\" VALUE=\"Ann\">\n"
      "<INPUT TYPE=SUBMIT VALUE=\"Change Name\"><BR></FORM>"
      "<A HREF=\"" +
      g +
      "display?player=1\">Can I move yet?</A><BR>\n"
      "<A HREF=\"" +
      u +
      "player/1/detach\">Detach from this Game</A>\n"
      "<br>\n"
      "<a href=\"" +
      u +
      "player/1/forfeit\">Forfeit game</a>\n"
      "<HR>\n"
      "<P>"
      "<a href=\"" +
      g +
      "game.pgn\">The moves as text</a><BR>\n"
      "<a href=\"/welcome\">Back to the top</a>\n"
      "<HR><ADDRESS>" +
      ANTICHESS_CONTACT_EMAIL +
      "</ADDRESS>\n"
      "</BODY></HTML>";
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, expected);
  EXPECT_NE(a.head.find("Content-type: text/html\n"), std::string::npos);
  EXPECT_NE(a.head.find("\nExpires: "), std::string::npos);
  // The same page through the game's words.
  EXPECT_EQ(get("/" + n + "/display?player=1").body, expected);
  EXPECT_EQ(get("/" + n + "/show").body, expected);
  // Seen by the other seat, the person's panel has no forms or links.
  EXPECT_NE(get("/" + n + "/display?player=0")
                .body.find("<P><H3>Ann: Time remaining(ms): 300000</H3><P>\n"
                           "<HR>\n<P><a href=\"" +
                           g + "game.pgn\">"),
            std::string::npos);
}

TEST_F(PagesTest, OutOfSyncPageIsExactAndResyncLinkWorks) {
  std::string n = start("name=Ann&opponent=Computer&side=white");
  ASSERT_NE(n, "");
  answer moved = get("/" + n + "/0/board/move?player=0&from=e2&to=e4");
  ASSERT_EQ(move_number_of(moved.body), 1);

  answer a = get("/" + n + "/0/board/select?player=0&square=<e2>");
  std::string g = base() + n + "/";
  // The request's own text goes back into the page escaped.
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(
      a.body,
      "<html> <head>\n"
      "<title> Out of sync: move 0 not 1</title></head>\n"
      "<body> <h1> Your web browser is out of sync.</h1>\n"
      "<p> Your web browser is out of sync with the game.\n"
      " Instead of being at move 1 you sent a request from the move 0board."
      "  You can try and <a href=\"" +
          g +
          "1/board/select?player=0&amp;square=&lt;e2&gt;\"> resyncing</a>."
          "</body></html>\n");
  EXPECT_EQ(a.head.find("Expires: "), std::string::npos);

  // The request under the current number reaches the board: black selects.
  answer sel = get("/" + n + "/1/board/select?player=1&square=e7");
  EXPECT_EQ(move_number_of(sel.body), 1);
  EXPECT_TRUE(sel.has("ALT=\"*p*\""));
}

TEST_F(PagesTest, GameWordsAndRoutingRefusals) {
  std::string n = start("name=Ann&opponent=Computer&side=white");
  ASSERT_NE(n, "");
  const std::string p = "/" + n;
  struct refusal {
    std::string target;
    int status;
    std::string text;
  };
  const refusal cases[] = {
      {p + "/%zz", 400, "<strong> Your request is malformed.</strong>"},
      {p + "/display", 400, "Sorry, but display requires a player number."},
      {p + "/display?a==b", 400,
       "Sorry, but display requires a player number."},
      {p + "/display?player=2", 400,
       "You included an invalid player number in a display request."},
      {p + "/display?player=-1", 400,
       "You included an invalid player number in a display request."},
      {p + "/move?a==b", 400, "Your request should include a query string."},
      {p + "/0/player/2/set_name?name=x", 404,
       " The selected player is out of range"},
      {p + "/0/undo", 404, "The requested object could not be found."},
      {p + "/0", 404, "The requested object could not be found."},
  };
  for (const refusal& c : cases) {
    answer a = get(c.target);
    EXPECT_EQ(a.status, c.status) << c.target;
    EXPECT_EQ(a.body, c.text) << c.target;
  }
  // The referee's word is refused outside a referee's game, like any
  // stranger's action (the seats test walks it with and without keys).
  EXPECT_EQ(get(p + "/ref_move").status, 403);
  // A word that is not a number counts as move 0.
  EXPECT_EQ(get(p + "/abc/board/select?player=0&square=e2").status, 200);
  EXPECT_TRUE(get(p + "/display?player=0").has("ALT=\"*P*\""));
}

TEST_F(PagesTest, MoveWordAndMessages) {
  std::string n = start("name=Ann&opponent=Computer&side=white");
  ASSERT_NE(n, "");
  const std::string p = "/" + n;
  // An unconvertible or missing move changes nothing and logs nothing.
  answer a = get(p + "/move?move=e2e4");
  EXPECT_EQ(move_number_of(a.body), 0);
  EXPECT_FALSE(a.has("Messages"));
  EXPECT_EQ(move_number_of(get(p + "/move").body), 0);

  // An illegal move logs the board's text and then "Invalid move.".
  a = get(p + "/move?move=e2-e5");
  EXPECT_TRUE(
      a.has("<h2> Messages</h2><ul>\n<li> Invalid move.</li>\n"
            "<li> Invalid move: e2->e5\n</li>\n</ul>\n"))
      << a.body;

  a = get(p + "/move?move=e2-e4");
  EXPECT_EQ(move_number_of(a.body), 1);
  EXPECT_TRUE(a.has("</H1><P>\nLast move: e2->e4\n"));
  EXPECT_TRUE(a.has("<H2> It is now  black's turn. </H2><P>"));
}

TEST_F(PagesTest, MessageLogShowsNewestTwo) {
  std::string n = start("name=Ann&opponent=Computer&side=white");
  ASSERT_NE(n, "");
  const std::string b = "/" + n + "/0/board/";
  answer a = get(b + "select?player=1&square=e7");
  EXPECT_TRUE(
      a.has("<ul>\n<li> Untitled Player selected a square out of "
            "turn.</li>\n</ul>\n"));
  get(b + "select?player=0&square=e2");
  get(b + "dest?player=0&square=e2");        // 2: deselected
  get(b + "move?player=0&from=e2&to=e5");    // 3, 4: refused
  a = get(b + "select?player=1&square=d7");  // 5
  EXPECT_TRUE(
      a.has("<h2> Messages</h2><ul>\n"
            "<li> Untitled Player selected a square out of turn.</li>\n"
            "<li> Ann made an invalid move.</li>\n</ul>\n"))
      << a.body;
  EXPECT_FALSE(a.has("Deselected"));
}

}  // namespace
}  // namespace pages_test
