// The machine player's scores and time budget.
#include <gtest/gtest.h>

#include <string>

#include "rules_support.h"

typedef chess_display_board cdb;

TEST(Evaluation, CaptureScoresForBothSides) {
  test_board* b = board_of({"----k---", "--------", "--------", "--------",
                            "--------", "--------", "--------", "R------r"});
  snapshot before(*b);
  chess_capture_move take(0, 0, 7, 0, b);
  EXPECT_EQ(b->eval_move_delta(0, take, 0), -5);
  EXPECT_EQ(b->eval_move_delta(1, take, 0), 5);
  EXPECT_EQ(snapshot(*b), before);
}

TEST(Evaluation, QuietMovesScoreZero) {
  test_board* b = start_board();
  chess_capture_move m(4, 1, 4, 3, b);
  EXPECT_EQ(b->eval_move_delta(0, m, 0), 0);
  EXPECT_EQ(b->eval_move_delta(1, m, 0), 0);
}

TEST(Evaluation, TakingTheLastPieceIsAWinForItsOwner) {
  test_board* b = board_of({"--------", "--------", "--------", "--------",
                            "--------", "--------", "-n------", "Q-------"});
  snapshot before(*b);
  chess_capture_move take(0, 0, 1, 1, b);
  EXPECT_EQ(b->eval_move_delta(1, take, 0), 2147483647L);
  EXPECT_EQ(snapshot(*b), before);
}

TEST(Evaluation, RefusedMoveScoresZeroAndChangesNothing) {
  test_board* b = board_of({"----k---", "--------", "--------", "---p----",
                            "----P---", "--------", "-------R", "--------"});
  snapshot before(*b);
  chess_capture_move quiet(7, 1, 7, 2, b);  // a capture is compulsory
  EXPECT_EQ(b->eval_move_delta(0, quiet, 0), 0);
  EXPECT_EQ(snapshot(*b), before);
}

TEST(Evaluation, SuggestTime) {
  test_board* b = start_board();
  EXPECT_EQ(b->suggest_time(600), 20);  // nothing captured yet
  EXPECT_EQ(b->suggest_time(-600), -20);
  for (int x = 0; x < 8; x++) b->remove_piece(x, 1);  // 24 left
  EXPECT_EQ(b->suggest_time(600), 25);
  for (int x = 0; x < 8; x++) b->remove_piece(x, 6);
  for (int x = 0; x < 5; x++) b->remove_piece(x, 7);
  for (int x = 0; x < 5; x++) b->remove_piece(x, 0);  // 6 left
  EXPECT_EQ(b->suggest_time(600), 60);
}

TEST(Evaluation, EvaluatePerPlayer) {
  test_board* b = start_board();
  EXPECT_EQ(b->evaluate(0), -80);
  EXPECT_EQ(b->evaluate(1), -80);
  // The cached value belongs to one player and one position.
  b->remove_piece(0, 1);  // a white pawn
  EXPECT_EQ(b->evaluate(0), -73);
  EXPECT_EQ(b->evaluate(1), -80);
  EXPECT_EQ(b->evaluate(0), -73);
  b->remove_piece(4, 7);  // the black king
  EXPECT_EQ(b->evaluate(1), -74);
  // Evaluating leaves the board's changed flag to its other readers.
  b->update();
  b->move_piece(1, 0, 2, 2);
  EXPECT_TRUE(b->state_changed());
  EXPECT_EQ(b->evaluate(0), -73);
  EXPECT_TRUE(b->state_changed());
}
