// The machine player's scores and time budget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules_support.h"

typedef chess_display_board cdb;

TEST(Evaluation, CaptureScoresForBothSides) {
  test_board* b = board_of({"----k---", "--------", "--------", "--------",
                            "--------", "--------", "--------", "R------r"});
  snapshot before(*b);
  chess_capture_move take(sq("a1"), sq("h1"), b);
  EXPECT_EQ(b->eval_move_delta(0, take, 0), -5);
  EXPECT_EQ(b->eval_move_delta(1, take, 0), 5);
  EXPECT_EQ(snapshot(*b), before);
}

TEST(Evaluation, QuietMovesScoreZero) {
  test_board* b = start_board();
  chess_capture_move m(sq("e2"), sq("e4"), b);
  EXPECT_EQ(b->eval_move_delta(0, m, 0), 0);
  EXPECT_EQ(b->eval_move_delta(1, m, 0), 0);
}

TEST(Evaluation, TakingTheLastPieceIsAWinForItsOwner) {
  test_board* b = board_of({"--------", "--------", "--------", "--------",
                            "--------", "--------", "-n------", "Q-------"});
  snapshot before(*b);
  chess_capture_move take(sq("a1"), sq("b2"), b);
  EXPECT_EQ(b->eval_move_delta(1, take, 0), 2147483647L);
  EXPECT_EQ(snapshot(*b), before);
}

TEST(Evaluation, RefusedMoveScoresZeroAndChangesNothing) {
  test_board* b = board_of({"----k---", "--------", "--------", "---p----",
                            "----P---", "--------", "-------R", "--------"});
  snapshot before(*b);
  chess_capture_move quiet(sq("h2"), sq("h3"), b);  // a capture is compulsory
  EXPECT_EQ(b->eval_move_delta(0, quiet, 0), 0);
  EXPECT_EQ(snapshot(*b), before);
}

TEST(Evaluation, SuggestTime) {
  test_board* b = start_board();
  EXPECT_EQ(b->suggest_time(600), 20);  // nothing captured yet
  EXPECT_EQ(b->suggest_time(-600), -20);
  for (int x = 0; x < 8; x++) b->remove_piece(square_at(x, 1));  // 24 left
  EXPECT_EQ(b->suggest_time(600), 25);
  for (int x = 0; x < 8; x++) b->remove_piece(square_at(x, 6));
  for (int x = 0; x < 5; x++) b->remove_piece(square_at(x, 7));
  for (int x = 0; x < 5; x++) b->remove_piece(square_at(x, 0));  // 6 left
  EXPECT_EQ(b->suggest_time(600), 60);
}

TEST(Evaluation, EvaluatePerPlayer) {
  test_board* b = start_board();
  EXPECT_EQ(b->evaluate(0), -80);
  EXPECT_EQ(b->evaluate(1), -80);
  // The cached value belongs to one player and one position.
  b->remove_piece(sq("a2"));  // a white pawn
  EXPECT_EQ(b->evaluate(0), -73);
  EXPECT_EQ(b->evaluate(1), -80);
  EXPECT_EQ(b->evaluate(0), -73);
  b->remove_piece(sq("e8"));  // the black king
  EXPECT_EQ(b->evaluate(1), -74);
  // Evaluating leaves the board's changed flag to its other readers.
  b->update();
  b->move_piece({sq("b1"), sq("c3")});
  EXPECT_TRUE(b->state_changed());
  EXPECT_EQ(b->evaluate(0), -73);
  EXPECT_TRUE(b->state_changed());
}

namespace {

const long kWin = 2147483647L;

// Whether p can move once mover's move m is made, found by making it on a
// copy of b.
bool can_move_after(const antichess_board& b, chess_capture_move m, int p) {
  antichess_board* copy = tag_cast<antichess_board>(*b.clone());
  copy->apply_internal(&m, copy->current_player());
  return copy->are_valid_move_available(p, false);
}

// Checks eval_move_delta for both players on every move of both sides
// that the path test accepts, then walks on to the given depth.
void check_verdicts(antichess_board* b, int depth, int* verdicts, int* wins) {
  for (int mover = 0; mover < 2; mover++) {
    for (int from = 0; from < 64; from++) {
      for (int to = 0; to < 64; to++) {
        cdb::path path = {square_at::at_index(from), square_at::at_index(to)};
        cdb::chess_piece taken = b->fetch(path.to).piece_type;
        if (!b->move_validity(mover, path, taken)) continue;
        chess_capture_move m(path.from, path.to, b);
        if (!b->is_legal_move(m, mover)) continue;
        unsigned long version = b->position_version();
        snapshot before(*b);
        for (int p = 0; p < 2; p++) {
          long v = b->eval_move_delta(p, m, mover);
          ASSERT_EQ(v == kWin, !can_move_after(*b, m, p))
              << position_of(*b) << " " << move_name(&m) << " by " << mover
              << " for " << p;
          ++*verdicts;
          if (v == kWin) ++*wins;
        }
        // The move was judged, not made.
        ASSERT_EQ(snapshot(*b), before);
        ASSERT_EQ(b->position_version(), version);
      }
    }
  }
  if (depth == 0) return;
  int p = b->current_player();
  move_generator* g = b->valid_moves(p);
  move* m;
  while (g->get(m)) {
    ASSERT_EQ(b->apply(*m, p), move_made);
    check_verdicts(b, depth - 1, verdicts, wins);
    ASSERT_EQ(b->unapply(*m, p), 1);
  }
}

}  // namespace

TEST(Evaluation, WinVerdictAgreesWithMakingTheMove) {
  std::vector<test_board*> boards = {
      start_board(), race_board(),
      // White's rook moving along its rank, or its pawn promoting, keeps
      // white able to move; the pawn stepping up to the black pawn blocks
      // both.
      board_of({"--------", "P-------", "--------", "-------p", "--------",
                "-------P", "--------", "R------k"}),
      // Black's last pawn can be blocked or taken.
      board_of({"--------", "--------", "--------", "--------", "----p---",
                "--------", "---P-P--", "---R----"}),
      board_of({"r-bqkb-r", "ppp--ppp", "--np-n--", "----p---", "----P---",
                "--NP----", "PPPN-PPP", "R-BQKB-R"}),
      // Black to move, and stuck; white's rook leaving a1 along the rank
      // frees black's pawn.
      board_of({"--------", "--------", "--------", "--------", "--------",
                "--------", "p-------", "R-------"},
               1)};
  int verdicts = 0, wins = 0;
  for (test_board* b : boards) check_verdicts(b, 2, &verdicts, &wins);
  EXPECT_GT(verdicts, 1000);
  EXPECT_GT(wins, 10);
}
