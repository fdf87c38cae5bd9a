// The moves as text (game.pgn): the tags, the numbered moves in algebraic
// notation (pawn and piece captures, a piece named by its file when two
// could go), the result, and a start from a board file that is not the
// usual position, with black to move.
#include <time.h>

#include "pages_support.h"

namespace pages_test {
namespace {

std::string today() {
  time_t now = time(nullptr);
  tm day;
  gmtime_r(&now, &day);
  char text[16];
  strftime(text, sizeof text, "%Y.%m.%d", &day);
  return text;
}

// The text with its date written as the day the test began, should the
// day have changed since (a game started just before midnight).
std::string same_day(std::string text, const std::string& began) {
  const std::string now = "[Date \"" + today() + "\"]";
  size_t at = text.find(now);
  if (at != std::string::npos)
    text.replace(at, now.size(), "[Date \"" + began + "\"]");
  return text;
}

std::string tags(const std::string& site, const std::string& white,
                 const std::string& black, const std::string& result,
                 const std::string& day) {
  return "[Event \"Antichess game\"]\n[Site \"" + site + "\"]\n[Date \"" +
         day + "\"]\n[Round \"-\"]\n[White \"" + white +
         "\"]\n[Black \"" + black + "\"]\n[Result \"" + result +
         "\"]\n[Variant \"Antichess\"]\n";
}

TEST_F(PagesTest, MovesAsTextFollowTheGame) {
  const std::string began = today();
  std::string n = start("name=Ann%20%22A%22&opponent=Human&side=white");
  ASSERT_NE(n, "");
  const std::string g = "/" + n + "/";
  const char* moves[][3] = {{"0", "e2", "e3"}, {"1", "d7", "d5"},
                            {"0", "f1", "b5"}, {"1", "c7", "c6"},
                            {"0", "b5", "c6"}, {"1", "b8", "c6"}};
  const std::string site = base() + n + "/";
  for (int i = 0; i < 6; i++) {
    ASSERT_EQ(move_number_of(get(g + std::to_string(i) +
                                 "/board/move?player=" + moves[i][0] +
                                 "&from=" + moves[i][1] + "&to=" +
                                 moves[i][2])
                                 .body),
              i + 1)
        << i;
    // Read halfway too: the text kept for that version gives way to the
    // next one's.
    if (i == 2) {
      EXPECT_EQ(same_day(stranger_get(g + "game.pgn").body, began),
                tags(site, "Ann \\\"A\\\"", "detached", "*", began) +
                    "\n1. e3 d5 2. Bb5 *\n");
    }
  }
  answer text = stranger_get(g + "game.pgn");
  EXPECT_EQ(text.status, 200);
  EXPECT_NE(text.head.find("Content-type: text/plain; charset=utf-8"),
            std::string::npos)
      << text.head;
  EXPECT_EQ(same_day(text.body, began),
            tags(site, "Ann \\\"A\\\"", "detached", "*", began) +
                           "\n1. e3 d5 2. Bb5 c6 3. Bxc6 Nxc6 *\n");
  get(g + "yield");
  EXPECT_EQ(same_day(stranger_get(g + "game.pgn").body, began),
            tags(site, "Ann \\\"A\\\"", "detached", "0-1", began) +
                "\n1. e3 d5 2. Bb5 c6 3. Bxc6 Nxc6 0-1\n");
  // The game page offers the text.
  EXPECT_TRUE(get(g + "display?player=0")
                  .has("<a href=\"" + site +
                       "game.pgn\">The moves as text</a><BR>\n"));
}

TEST_F(PagesTest, MovesAsTextFromAnotherPositionWithBlackToMove) {
  const std::string began = today();
  server->write_file("rooks.brd",
                     "B\n300000 300000\n--------\n----p---\n--------\n"
                     "--------\n--------\n--------\n--------\nR------R\n");
  std::string n =
      start("name=Ann&opponent=Human&side=white&load=rooks.brd");
  ASSERT_NE(n, "");
  const std::string g = "/" + n + "/";
  ASSERT_EQ(move_number_of(
                get(g + "0/board/move?player=1&from=e7&to=e5").body),
            1);
  ASSERT_EQ(move_number_of(
                get(g + "1/board/move?player=0&from=a1&to=d1").body),
            2);
  ASSERT_EQ(move_number_of(
                get(g + "2/board/move?player=1&from=e5&to=e4").body),
            3);
  EXPECT_EQ(same_day(stranger_get(g + "game.pgn").body, began),
            tags(base() + n + "/", "Ann", "detached", "*", began) +
                "[SetUp \"1\"]\n[FEN \"8/4p3/8/8/8/8/8/R6R b - - 0 1\"]\n"
                "\n1... e5 2. Rad1 e4 *\n");
}

}  // namespace
}  // namespace pages_test
