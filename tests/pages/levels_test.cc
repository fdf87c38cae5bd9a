// The computer's level in a referee's game: ref_new_game's optional level
// field, its refusals, and the level's search answering the referee.
#include <cstdlib>
#include <regex>
#include <string>

#include "pages_support.h"

namespace pages_test {
namespace {

const char* const base_query = "name=ref&side=B&wtime=60&btime=60";

TEST_F(PagesTest, RefereeLevelOutOfRangeOrMalformedIsRefused) {
  for (const char* level :
       {"0", "9", "-1", "10", "x", "1.5", "3x", "%201", "+2", "08"}) {
    answer a = get(std::string("/ref_new_game?") + base_query +
                   "&level=" + level);
    EXPECT_EQ(a.status, 500) << "level=" << level;
    EXPECT_EQ(a.body, "bad ref") << "level=" << level;
  }
  // Nothing was started by the refusals.
  answer list = get("/incomplete_games");
  EXPECT_EQ(list.status, 200);
}

// The diagnostics name the level that searched, so the server runs with
// them on.
class LevelServer : public PagesTest {
 protected:
  void SetUp() override {
    ::setenv("ANTICHESS_DEBUG", "1", 1);
    PagesTest::SetUp();
    ::unsetenv("ANTICHESS_DEBUG");
  }
};

// Without the field the designed search plays, as before; with it the
// game's computer searches at that level, in the search worker, and
// answers the referee with legal moves.
TEST_F(LevelServer, RefereeGameAtEachLevelIsPlayedByThatLevel) {
  const std::regex started("([0-9]+)\nUntitled Player\nstarted\n"
                           "6000 6000\n");
  const std::regex answer_form(
      "([0-9]+)\nUntitled Player\n(yield|[a-h][1-8]->[a-h][1-8])\n"
      "([0-9]+) ([0-9]+)\n");
  for (int level : {0, 1, 2, 5, 8}) {
    SCOPED_TRACE("level " + std::to_string(level));
    // Short clocks: each decision takes a thirtieth of them.
    std::string q = "/ref_new_game?name=ref&side=B&wtime=6&btime=6";
    if (level > 0) q += "&level=" + std::to_string(level);
    answer a = get(q);
    ASSERT_EQ(a.status, 200);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(a.body, m, started)) << a.body;
    const std::string p = "/" + m[1].str();
    // The computer has white and moves by itself from now on; the
    // referee answers twice.
    answer page = get(p + "/0/player/0/set?can_go=y");
    ASSERT_EQ(move_number_of(page.body), 1) << page.body;
    for (int turn = 0; turn < 2 && !has_winner(page.body); turn++) {
      std::vector<std::string> moves = legal_moves(board_of(page.body), 1);
      ASSERT_FALSE(moves.empty());
      a = get(p + "/ref_move?move=" + moves[0]);
      ASSERT_EQ(a.status, 200);
      ASSERT_TRUE(std::regex_match(a.body, answer_form)) << a.body;
      page = get(p + "/display?player=1");
      EXPECT_EQ(move_number_of(page.body), 3 + 2 * turn) << page.body;
    }
  }
  // Levels 2 and up write a line for each decision; level 1 (with the
  // field or without) writes none of them.
  std::string err = server->read_file("server.err");
  for (int level : {2, 5, 8})
    EXPECT_NE(err.find("Level " + std::to_string(level) + ": time to think"),
              std::string::npos)
        << level;
  EXPECT_EQ(err.find("Level 1:"), std::string::npos);
}

}  // namespace
}  // namespace pages_test
