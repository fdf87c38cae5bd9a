// The moves a person may send: the generator's moves, plus exactly the
// pawn's two-square steps from other rows that the path test accepts.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "person_moves.h"
#include "rules_support.h"

namespace {

std::set<std::string> names_of(array<chess_capture_move*>* list) {
  std::set<std::string> names;
  for (int i = 0; i < list->length(); i++) names.insert(move_name((*list)[i]));
  return names;
}

std::set<std::string> generated(const antichess_board& b, int p) {
  std::set<std::string> names;
  move_generator* g = b.valid_moves(p);
  move* m;
  while (g->get(m)) names.insert(move_name(m));
  return names;
}

TEST(PersonMoves, AddOnlyThePawnsTwoSquareStepsFromOtherRows) {
  // After e2-e3 h7-h6 the pawn on e3 may step to e5, as the classic pages
  // accept; nothing else is added.
  test_board* b = board_of({"rnbqkbnr", "ppppppp-", "-------p", "--------",
                            "--------", "----P---", "PPPP-PPP", "RNBQKBNR"});
  std::set<std::string> person = names_of(person_moves(*b, 0));
  std::set<std::string> gen = generated(*b, 0);
  EXPECT_EQ(person.size(), gen.size() + 1);
  EXPECT_EQ(person.count("e3e5"), 1u);
  EXPECT_EQ(gen.count("e3e5"), 0u);

  // While a capture is there, only captures, as the generator says.
  test_board* c = board_of({"--------", "--------", "--------", "---p----",
                            "----P---", "--------", "--------", "--------"});
  EXPECT_EQ(names_of(person_moves(*c, 0)), std::set<std::string>{"e4xd5"});
}

// Over random games: every generated move is a person's move, and every
// other person's move is a pawn's two-square step straight ahead over an
// empty square from a row other than its starting row; every one of them
// is accepted by apply.
TEST(PersonMoves, HoldTheGeneratorsMovesAndOnlyTwoStepsBeyond) {
  std::mt19937 random(7);
  int extras = 0;
  for (int game = 0; game < 40; game++) {
    test_board* b = start_board();
    for (int ply = 0; ply < 120; ply++) {
      int p = b->current_player();
      array<chess_capture_move*>* person = person_moves(*b, p);
      std::set<std::string> gen = generated(*b, p);
      if (gen.empty()) break;
      std::set<std::string> names = names_of(person);
      for (const std::string& g : gen) EXPECT_EQ(names.count(g), 1u) << g;
      for (int i = 0; i < person->length(); i++) {
        chess_capture_move* m = (*person)[i];
        snapshot before(*b);
        ASSERT_EQ(b->apply(*m, p), move_made) << move_name(m);
        ASSERT_EQ(b->unapply(*m, p), 1);
        ASSERT_TRUE(snapshot(*b) == before);
        if (gen.count(move_name(m))) continue;
        extras++;
        chess_display_board::path at = m->get_path();
        int forward = p == 0 ? 1 : -1;
        EXPECT_EQ(b->fetch(at.from).piece_type, chess_display_board::pawn);
        EXPECT_EQ(at.from.file(), at.to.file());
        EXPECT_EQ(at.to.rank() - at.from.rank(), 2 * forward);
        EXPECT_NE(at.from.rank(), p == 0 ? 1 : 6) << move_name(m);
      }
      chess_capture_move* chosen = (*person)[random() % person->length()];
      ASSERT_EQ(b->apply(*chosen, p), move_made);
    }
  }
  EXPECT_GT(extras, 0);
}

}  // namespace
