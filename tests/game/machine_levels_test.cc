// The computer's levels in games: a level from 1 to 8, games between
// levels through collections, a choice the rules refuse giving way to the
// one-move choice, and a move made on a tiny clock at every level.
#include <gc.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "antichess_board.h"
#include "game.h"
#include "machine_player.h"
#include "refusing_board.h"
#include "test_players.h"

namespace {

typedef chess_display_board cdb;

antichess_board* board_of(const std::vector<std::string>& rows) {
  std::string text;
  for (auto& r : rows) text += r + "\n";
  std::istringstream in(text);
  return new antichess_board(in);
}

// A middlegame with captures about (white's one move is Nf3xe5).
const std::vector<std::string> middle_rows = {
    "r-bqk--r", "pp---ppp", "--n--n--", "--p-p---",
    "----P---", "--NP-N--", "PP---PPP", "R-BQK--R"};

std::string text_of(move* m) {
  move_path p = tag_cast<chess_capture_move>(*m)->get_path();
  return p.from.name() + p.to.name();
}

std::string position_of(const cdb& b) {
  std::string s;
  for (int y = 7; y >= 0; y--)
    for (int x = 0; x < 8; x++) s += b.squaretoc(b.fetch(square_at(x, y)));
  return s + std::to_string(b.current_player());
}

// Has the collector collect, then fills the heap with fresh objects: any
// object held only where the collector does not look would be reclaimed
// and overwritten.
void collect_and_churn() {
  GC_gcollect();
  for (int i = 0; i < 200; i++) {
    array<cdb::square_content>* junk = new array<cdb::square_content>(64);
    for (int k = 0; k < 64; k++) junk->append(cdb::square_content());
  }
}

// The machine players of a game of levels 8 and 5, with collections
// between their moves, make only the moves the rules allow, on a board
// that stays the game's.
TEST(MachineLevels, GamesSurviveCollectionsBetweenSearches) {
  machine_player* w = new machine_player(3000, false);
  ASSERT_TRUE(w->set_level(8));
  machine_player* k = new machine_player(3000, false);
  ASSERT_TRUE(k->set_level(5));
  game* g = new game(board_of(middle_rows), w, k, "http://h/9/", "", true);
  antichess_board* referee = board_of(middle_rows);
  for (int ply = 0; ply < 12 && g->winner() == -1; ply++) {
    collect_and_churn();
    machine_player* mover = ply % 2 ? k : w;
    mover->try_move();
    ASSERT_EQ(g->number_moves(), ply + 1);
    move* made = nullptr;
    ASSERT_TRUE(g->get_move(ply, made));
    ASSERT_EQ(referee->apply(*made, ply % 2), move_made) << text_of(made);
    EXPECT_EQ(position_of(*tag_cast<cdb>(*g->get_board())),
              position_of(*referee));
  }
}

// A move the search chooses and the rules refuse is never played: the
// computer makes its one-move choice instead and says so.
TEST(MachineLevels, AChoiceTheRulesRefuseGivesWayToTheOneMoveChoice) {
  // The rook's way to win is a1-a2, which the pawn must take.
  std::string text =
      "--------\n--------\n--------\n--------\n--------\n-p------\n"
      "--------\nR-------\n";
  move_path refused{square_at(0, 0), square_at(0, 1)};
  std::istringstream in(text);
  machine_player* w = new machine_player(60000, false);
  ASSERT_TRUE(w->set_level(5));
  std::string log;
  game* g = new game(new refusing_board(in, refused), w,
                     new recording_player(&log, 'b'), "http://h/7/", "", true);
  ::testing::internal::CaptureStderr();
  w->try_move();
  std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(g->number_moves(), 1);
  move* made = nullptr;
  ASSERT_TRUE(g->get_move(0, made));
  EXPECT_NE(text_of(made), "a1a2");
  EXPECT_NE(said.find("a1-a2"), std::string::npos) << said;
  EXPECT_NE(said.find("refuse"), std::string::npos) << said;
}

// The level of a machine player: 1 to 8, 1 unless set.
TEST(MachineLevels, OneToEight) {
  machine_player* m = new machine_player(1000, false);
  EXPECT_EQ(m->get_level(), 1);
  for (int l : {0, -1, 9, 100}) {
    EXPECT_FALSE(m->set_level(l)) << l;
    EXPECT_EQ(m->get_level(), 1);
  }
  for (int l = 1; l <= 8; l++) {
    EXPECT_TRUE(m->set_level(l));
    EXPECT_EQ(m->get_level(), l);
  }
}

// A machine at a higher level moves from a game's clock like level 1: a
// clock of a few milliseconds still gets a legal move made.
TEST(MachineLevels, MachineMovesOnATinyClock) {
  for (int level = 2; level <= max_level; level++) {
    std::string log;
    machine_player* w = new machine_player(5, false);
    ASSERT_TRUE(w->set_level(level));
    game* g = new game(board_of(middle_rows), w,
                       new recording_player(&log, 'b'), "http://h/8/", "",
                       true);
    w->try_move();
    EXPECT_EQ(g->number_moves(), 1) << "level " << level;
    EXPECT_FALSE(w->clock_running());
  }
}

}  // namespace
