// The board page and the board's requests: move, select, dest and save.
#include <sys/stat.h>

#include "pages_support.h"

namespace pages_test {
namespace {

TEST_F(PagesTest, BoardRequestRefusals) {
  std::string n = start("name=Ann&opponent=Computer&side=white");
  ASSERT_NE(n, "");
  const std::string b = "/" + n + "/0/board/";
  struct refusal {
    std::string request;
    int status;
    std::string text;
  };
  const refusal cases[] = {
      {"move?player=0&from=e2&to=e9", 400, "Improper move specification."},
      {"move?player=0&to=e4", 400, "Improper move specification."},
      {"move?from=e2&to=e4", 400,
       "Requests to move must include a player number."},
      {"move?player=5&from=e2&to=e4", 400, "Player number out of range"},
      {"select?player=0", 400,
       "A selection request must contain botha square and player"},
      {"select?square=e2", 400,
       "A selection request must contain botha square and player"},
      {"select?player=0&square=z9", 400,
       "Couldn't find square and player number."},
      {"select?player=2&square=e2", 400, "Player number out of range."},
      {"select?player=-1&square=e2", 400, "Player number out of range."},
      {"dest?player=0", 400,
       "A selection request must contain botha square and player"},
      {"dest?player=0&square=e22", 400,
       "Couldn't find square and player number."},
      {"dest?player=3&square=e4", 400, "Player number out of range."},
      {"dest?player=0&square=e4", 400,
       "You can't dest a square until you select a source."},
      {"save", 400, "Must specify a file to save to."},
      {"save?file=..%2F", 400,
       "The file name must not be empty or start with a dot."},
      {"save?file=.bashrc", 400,
       "The file name must not be empty or start with a dot."},
      {"save?file=%2F%2F", 400,
       "The file name must not be empty or start with a dot."},
      {"undo", 404, "The requested operation was not found."},
      {"%zz", 400, "Unable to decode escaped URI."},
  };
  for (const refusal& c : cases) {
    answer a = get(b + c.request);
    EXPECT_EQ(a.status, c.status) << c.request;
    EXPECT_EQ(a.body, c.text) << c.request;
  }
  // Nothing moved, nothing was selected, no file was written.
  answer page = get("/" + n + "/display?player=0");
  EXPECT_EQ(move_number_of(page.body), 0);
  EXPECT_FALSE(page.has("ALT=\"*"));
  EXPECT_EQ(server->read_file(".bashrc"), "");
}

TEST_F(PagesTest, MovesOutOfTurnAreRefused) {
  // Two people: nobody moves by itself. White (Ann) is to move.
  std::string n = start("name=Ann&opponent=Human&side=white");
  ASSERT_NE(n, "");
  answer a = get("/" + n + "/0/player/1/attach?name=Bob");
  ASSERT_EQ(a.status, 200);
  a = get("/" + n + "/0/board/move?player=1&from=e7&to=e5");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(move_number_of(a.body), 0);
  EXPECT_TRUE(a.has("<li> Bob tried to move out of turn.</li>"));

  // The game's own move word plays for the creator, here black.
  std::string m = start("name=Cy&opponent=Human&side=black");
  ASSERT_NE(m, "");
  a = get("/" + m + "/move?move=e7-e5");
  EXPECT_EQ(move_number_of(a.body), 0);
  EXPECT_TRUE(a.has("<li> Cy tried to move out of turn.</li>"));

  // White moves, and then black's move goes through.
  a = get("/" + n + "/0/board/move?player=0&from=e2&to=e4");
  EXPECT_EQ(move_number_of(a.body), 1);
  a = get("/" + n + "/1/board/move?player=1&from=e7&to=e5");
  EXPECT_EQ(move_number_of(a.body), 2);
}

TEST_F(PagesTest, SelectAndDestMakeAMove) {
  std::string n = start("name=Ann&opponent=Computer&side=white");
  ASSERT_NE(n, "");
  const std::string u = base() + n + "/0/";
  const std::string b = "/" + n + "/0/board/";

  answer a = get(b + "select?player=0&square=e2");
  // e2 is a light square: the selected image has "s" in front, ALT in stars.
  EXPECT_TRUE(a.has("<A HREF=\"" + u +
                    "board/dest?player=0&square=e2\"><IMG BORDER=0 SRC=\"" +
                    ANTICHESS_ASSET_BASE + "swwpawn.gif\" ALT=\"*P*\"></A>"));
  EXPECT_TRUE(a.has("<A HREF=\"" + u +
                    "board/dest?player=0&square=a3\"><IMG BORDER=0 SRC=\"" +
                    ANTICHESS_ASSET_BASE + "bbblank.gif\" ALT=\"___\"></A>"));
  EXPECT_TRUE(a.has("Move From: <INPUT NAME=\"from\" VALUE=\"e2\">\n"));
  EXPECT_FALSE(a.has("board/select?"));

  // The same square again deselects.
  a = get(b + "dest?player=0&square=e2");
  EXPECT_TRUE(a.has("<li> Deselected square at user request.</li>"));
  EXPECT_TRUE(a.has("board/select?player=0&square=e2"));
  EXPECT_TRUE(a.has("Move From: <INPUT NAME=\"from\">\n"));

  // A refused destination keeps the selection.
  get(b + "select?player=0&square=e2");
  a = get(b + "dest?player=0&square=e5");
  EXPECT_TRUE(a.has("<li> Ann made an invalid move.</li>"));
  EXPECT_TRUE(a.has("ALT=\"*P*\""));

  a = get(b + "dest?player=0&square=e4");
  EXPECT_EQ(move_number_of(a.body), 1);
  EXPECT_TRUE(a.has("Last move: e2->e4\n"));
  EXPECT_TRUE(a.has("<H2> It is now  black's turn. </H2><P>"));
  // White is no longer to move: no links and no move form, but the save form.
  EXPECT_FALSE(a.has("<A HREF=\"" + base() + n + "/1/board/"));
  EXPECT_FALSE(a.has("board/move\">"));
  EXPECT_TRUE(a.has("<form method=\"get\" action=\"" + base() + n +
                    "/1/board/save\"> \n"));

  // White selecting while it is black's turn.
  a = get("/" + n + "/1/board/select?player=0&square=d2");
  EXPECT_TRUE(a.has("<li> Ann selected a square out of turn.</li>"));
}

TEST_F(PagesTest, MoveFormAndGameOver) {
  std::string n = start("name=Ann&opponent=Computer&side=white");
  ASSERT_NE(n, "");
  answer a = get("/" + n + "/0/board/move?player=0&from=E2&to=e4");
  EXPECT_EQ(move_number_of(a.body), 1);
  EXPECT_TRUE(a.has("Last move: e2->e4\n"));

  // Black (the computer) moves through the form too; then white gives up.
  a = get("/" + n + "/1/board/move?player=1&from=e7&to=e5");
  EXPECT_EQ(move_number_of(a.body), 2);
  a = get("/" + n + "/2/player/0/forfeit");
  EXPECT_EQ(a.status, 200);
  a = get("/" + n + "/display?player=0");
  EXPECT_TRUE(a.has("<h2> Black has won.</h2>8"));
  // The links are still offered; a move then only logs a message.
  a = get("/" + n + "/2/board/move?player=0&from=d2&to=d4");
  EXPECT_EQ(move_number_of(a.body), 2);
  EXPECT_TRUE(a.has("<li> You can move after the game is over!</li>"));
}

TEST_F(PagesTest, SaveWritesTheBoardFileAndItLoadsAgain) {
  std::string n = start("name=Ann&opponent=Computer&side=white");
  ASSERT_NE(n, "");
  get("/" + n + "/0/board/move?player=0&from=e2&to=e4");
  answer a = get("/" + n + "/1/board/save?file=sub%2Fgame.brd");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body,
            "<head><title>Default Response</title>\n<body>This is the default "
            "HTTP response\n");

  // The slash is removed: the file lies in the working directory.
  std::string saved = server->read_file("subgame.brd");
  ASSERT_EQ(saved.substr(0, 2), "B\n") << saved;
  size_t rows = saved.find('\n', 2) + 1;
  EXPECT_EQ(saved.substr(rows),
            "rnbqkbnr\npppppppp\n--------\n--------\n----P---\n--------\nPPPP-"
            "PPP\nRNBQKBNR\n");
  // Created with 0664 as reduced by the umask, which the server inherited.
  mode_t mask = umask(0);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/subgame.brd").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u & ~mask);

  // Loading it goes on with black to move, as the file's first line says,
  // on the saved position: black's player may move, white's may not.
  answer loaded;
  start("name=Bo&opponent=Computer&side=black&load=subgame.brd", &loaded);
  EXPECT_EQ(loaded.status, 200);
  EXPECT_TRUE(loaded.has("<H2> It is now  black's turn. </H2><P>"));
  EXPECT_EQ(board_of(loaded.body)[3 * 8 + 4], 'P');
  EXPECT_EQ(board_of(loaded.body)[1 * 8 + 4], '.');
  EXPECT_NE(square_link(loaded.body, "e7"), "");
  std::string m = number_in(loaded.body);
  answer moved = get("/" + m + "/0/board/move?player=1&from=e7&to=e5");
  EXPECT_EQ(move_number_of(moved.body), 1);
  EXPECT_TRUE(moved.has("<H2> It is now white's turn. </H2><P>"));
  start("name=Cy&opponent=Computer&side=white&load=subgame.brd", &loaded);
  EXPECT_TRUE(loaded.has("<H2> It is now  black's turn. </H2><P>"));
  EXPECT_EQ(square_link(loaded.body, "e2"), "");
}

}  // namespace
}  // namespace pages_test
