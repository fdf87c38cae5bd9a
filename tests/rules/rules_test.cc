// The antichess rules: compulsory capture, making and taking back moves,
// move availability and the winner.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "debug_setting.h"
#include "rules_support.h"

typedef chess_display_board cdb;

namespace {

chess_capture_move move_on(chess_display_board* b, const char* text) {
  chess_capture_move m;
  EXPECT_EQ(stomove(text, m, b), 1) << text;
  return m;
}

}  // namespace

TEST(Rules, NewGameFromTheStart) {
  test_board* b = start_board();
  EXPECT_EQ(b->winner(), -1);
  EXPECT_TRUE(b->valid_move_available(0));
  EXPECT_FALSE(b->valid_move_available(1));
}

TEST(Rules, CompulsoryCaptureRefusesQuietMovesSilently) {
  test_board* b = board_of({"----k---", "--------", "--------", "---p----",
                            "----P---", "--------", "-------R", "--------"});
  snapshot before(*b);
  chess_capture_move quiet = move_on(b, "h2-h3");
  testing::internal::CaptureStdout();
  EXPECT_EQ(b->is_legal_move(quiet, 0), 0);
  EXPECT_EQ(b->apply(quiet, 0), move_refused);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(snapshot(*b), before);
  chess_capture_move take = move_on(b, "e4xd5");
  EXPECT_EQ(b->apply(take, 0), move_made);
  EXPECT_EQ(b->fetch(sq("d5")).piece_color, cdb::white);
  EXPECT_EQ(b->pieces_remaining(1), 1);
  EXPECT_EQ(b->current_player(), 1);
}

// Only with the debug setting on: every refusal would otherwise add a board
// to the server's output.
TEST(Rules, PathRefusalWritesTheBoardOnStandardOutputWhenDebugging) {
  test_board* b = start_board();
  chess_capture_move bad = move_on(b, "e2-e5");
  {
    debug_setting on(true);
    testing::internal::CaptureStdout();
    EXPECT_EQ(b->apply(bad, 0), move_refused);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "4144\ngiven invalid move\nW\n0 0\n"
              "rnbqkbnr\npppppppp\n--------\n--------\n"
              "--------\n--------\nPPPPPPPP\nRNBQKBNR\n");
  }
  debug_setting off(false);
  testing::internal::CaptureStdout();
  EXPECT_EQ(b->apply(bad, 0), move_refused);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Rules, RefusedMovesLeaveTheBoardAlone) {
  test_board* b = start_board();
  snapshot before(*b);
  testing::internal::CaptureStdout();
  // From an empty square, of another player's piece. (A move off the
  // board cannot be made: its square cannot.)
  chess_capture_move empty(sq("e4"), sq("e5"), cdb::none, cdb::no_color, false);
  chess_capture_move theirs = move_on(b, "e7-e6");
  EXPECT_EQ(b->apply(empty, 0), move_refused);
  EXPECT_EQ(b->apply(theirs, 0), move_refused);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(snapshot(*b), before);
  // Taking back a move whose destination is empty does nothing.
  chess_capture_move never_made = move_on(b, "e2-e4");
  EXPECT_EQ(b->unapply(never_made, 0), 0);
  EXPECT_EQ(snapshot(*b), before);
}

TEST(Rules, UnapplyRestoresPromotionAndCapture) {
  test_board* b = board_of({"-r------", "P-------", "--------", "--------",
                            "--------", "--------", "-------p", "------N-"});
  snapshot before(*b);
  // A capture that promotes: queen on b8, black's rook gone.
  chess_capture_move m = move_on(b, "a7xb8");
  EXPECT_TRUE(m.was_promotion());
  ASSERT_EQ(b->apply(m, 0), move_made);
  EXPECT_EQ(b->fetch(sq("b8")).piece_type, cdb::queen);
  EXPECT_EQ(b->fetch(sq("b8")).piece_color, cdb::white);
  EXPECT_EQ(b->pieces_remaining(1), 1);
  ASSERT_EQ(b->unapply(m, 0), 1);
  EXPECT_EQ(snapshot(*b), before);
  EXPECT_EQ(b->fetch(sq("a7")).piece_type, cdb::pawn);
  EXPECT_EQ(b->fetch(sq("b8")).piece_type, cdb::rook);
  EXPECT_EQ(b->fetch(sq("b8")).piece_color, cdb::black);
  // A quiet promotion.
  b->remove_piece(sq("b8"));
  snapshot quiet_before(*b);
  chess_capture_move q = move_on(b, "a7-a8");
  ASSERT_EQ(b->apply(q, 0), move_made);
  EXPECT_EQ(b->fetch(sq("a8")).piece_type, cdb::queen);
  ASSERT_EQ(b->unapply(q, 0), 1);
  EXPECT_EQ(snapshot(*b), quiet_before);
}

TEST(Rules, UnapplyRestoresAPawnThatStartedOnItsBackRank) {
  // Board files may put a pawn on its own back rank. Taking its move back
  // must give back the pawn, not a queen.
  std::istringstream in(
      "W\n0 0\n"
      "---p----\n--------\n--------\n--------\n"
      "--------\n--------\n--------\n----P---\n");
  char side;
  long wt, bt;
  in >> side >> wt >> bt;
  test_board* b = new test_board(in);
  ASSERT_TRUE(b->initialized_correctly());
  snapshot start(*b);
  chess_capture_move white_up = move_on(b, "e1-e2");
  EXPECT_FALSE(white_up.was_promotion());
  ASSERT_EQ(b->apply(white_up, 0), move_made);
  snapshot after_white(*b);
  chess_capture_move black_down = move_on(b, "d8-d7");
  ASSERT_EQ(b->apply(black_down, 1), move_made);
  ASSERT_EQ(b->unapply(black_down, 1), 1);
  EXPECT_EQ(snapshot(*b), after_white);
  EXPECT_EQ(b->fetch(sq("d8")).piece_type, cdb::pawn);
  ASSERT_EQ(b->unapply(white_up, 0), 1);
  EXPECT_EQ(snapshot(*b), start);
  EXPECT_EQ(b->fetch(sq("e1")).piece_type, cdb::pawn);
  // The evaluation makes and takes back moves on the board itself.
  b->eval_move_delta(0, white_up, 0);
  EXPECT_EQ(snapshot(*b), start);
}

TEST(Rules, Winner) {
  struct {
    const char* what;
    std::initializer_list<const char*> rows;
    int to_move;
    int expected;
  } cases[] = {
      {"white has no pieces, black to move",
       {"----k---", "--------", "--------", "--------", "--------", "--------",
        "--------", "--------"},
       1,
       0},
      {"black has no pieces",
       {"--------", "--------", "--------", "--------", "--------", "--------",
        "--------", "----K---"},
       0,
       1},
      {"black's only pawn is blocked",
       {"--------", "--------", "--------", "p-------", "P-------", "--------",
        "--------", "----K---"},
       1,
       1},
      {"neither side can move",
       {"--------", "--------", "--------", "p-------", "P-------", "--------",
        "--------", "--------"},
       0,
       0},
      {"white can move only when it is not its turn",
       {"--------", "--------", "--------", "--------", "--------", "--------",
        "-------k", "-------K"},
       1,
       -1},
  };
  for (auto& c : cases) {
    test_board* b = board_of(c.rows, c.to_move);
    EXPECT_EQ(b->winner(), c.expected) << c.what;
  }
}

TEST(Rules, MoveAvailability) {
  // A rook whose only move is to take a piece directly above it; a queen
  // the same way below; only the king free; a rook boxed in by its own side.
  struct {
    const char* what;
    std::initializer_list<const char*> rows;
    bool white_can_move;
  } cases[] = {
      {"rook takes upwards",
       {"--------", "--------", "--------", "--------", "p-------", "R-------",
        "P-------", "N-------"},
       true},
      {"queen takes downwards",
       {"--------", "--------", "--------", "Pp------", "QP------", "n-------",
        "--------", "--------"},
       true},
      {"only the king",
       {"--------", "--------", "--------", "--------", "p-------", "P-------",
        "--------", "-------K"},
       true},
      {"rook boxed in, pawns blocked",
       {"--------", "--------", "p-------", "P-------", "Pp------", "RP------",
        "P-------", "--------"},
       false},
  };
  for (auto& c : cases) {
    test_board* b = board_of(c.rows);
    EXPECT_EQ(b->are_valid_move_available(0, true), c.white_can_move) << c.what;
    EXPECT_EQ(b->are_valid_move_available(0, false), c.white_can_move)
        << c.what;
    // The availability test agrees with generation for the player to move.
    EXPECT_EQ(moves_of(*b, 0) != "", c.white_can_move) << c.what;
  }
  // Not being to move means no move with the flag, pieces or not.
  test_board* b = start_board();
  EXPECT_FALSE(b->are_valid_move_available(1, true));
  EXPECT_TRUE(b->are_valid_move_available(1, false));
  test_board* none = board_of({"--------", "--------", "--------", "--------",
                               "--------", "--------", "--------", "----K---"},
                              1);
  EXPECT_FALSE(none->are_valid_move_available(1, true));
  EXPECT_FALSE(none->are_valid_move_available(1, false));
}

TEST(RulesFatal, InvalidPlayerNumber) {
  EXPECT_DEATH(start_board()->are_valid_move_available(2, false),
               "CHECK FAILED: Invalid player\n.*`player_num==1'");
}
