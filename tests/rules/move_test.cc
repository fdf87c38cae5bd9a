// The path test and the chess move record with its text forms.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "rules_support.h"

typedef chess_display_board cdb;

namespace {

int validity(const chess_display_board& b, int player, const char* from,
             const char* to, cdb::chess_piece taken) {
  return b.move_validity(player, {sq(from), sq(to)}, taken);
}

}  // namespace

TEST(PathTest, EdgeCases) {
  // Rank 8 first.
  test_board* b = board_of({"r-------", "----p---", "--------", "----p---",
                            "----P--P", "---p-N-p", "PPPPPPPP", "RNBQKB-R"});
  test_board* open = board_of({"--------", "--------", "--------", "--------",
                               "----P---", "--------", "--------", "R--Q--B-"});
  test_board* blocked =
      board_of({"--------", "--------", "--------", "--------", "--------",
                "----p---", "--------", "--B-----"});
  struct {
    test_board* board;
    int player;
    const char* from;
    const char* to;
    cdb::chess_piece taken;
    int expected;
  } cases[] = {
      // Pawns: two steps from any rank, never through or onto a piece.
      {open, 0, "e4", "e6", cdb::none, 1},
      {b, 0, "e4", "e6", cdb::none, 0},  // e5 occupied
      {b, 0, "g2", "g4", cdb::none, 1},
      {b, 0, "d2", "d3", cdb::none, 0},  // d3 holds a black pawn
      {b, 0, "e2", "e3", cdb::none, 1},
      {b, 0, "c2", "d3", cdb::pawn, 1},  // capture with the right claim
      {b, 0, "c2", "d3", cdb::none, 0},  // claim that nothing is taken
      {b, 0, "e2", "d3", cdb::pawn, 1},
      {b, 0, "e2", "f3", cdb::none, 0},  // own knight
      {b, 1, "e7", "e6", cdb::none, 1},
      {b, 1, "e7", "e8", cdb::none, 0},  // black goes down
      {b, 1, "e7", "e5", cdb::none, 0},  // e5 holds black's own pawn
      {b, 0, "h4", "h3", cdb::pawn, 0},  // white never goes back
      // Knights jump.
      {b, 0, "b1", "c3", cdb::none, 1},
      {b, 0, "b1", "d2", cdb::none, 0},  // own pawn
      {b, 0, "f3", "h4", cdb::none, 0},  // own pawn on h4
      {b, 0, "b1", "d5", cdb::none, 0},  // two jumps in one line
      // Bishops, rooks, queens.
      {blocked, 0, "c1", "h6", cdb::none, 0},  // e3 occupied on the way
      {open, 0, "g1", "b6", cdb::none, 1},
      {open, 0, "g1", "b6", cdb::pawn, 0},  // false claim of a capture
      {open, 0, "a1", "a8", cdb::none, 1},
      {open, 0, "a1", "b2", cdb::none, 0},
      {open, 0, "a1", "c1", cdb::none, 1},
      {open, 0, "a1", "e1", cdb::none, 0},  // d1 in the way
      {open, 0, "d1", "h5", cdb::none, 1},
      {open, 0, "d1", "d8", cdb::none, 1},
      {open, 0, "d1", "e3", cdb::none, 0},
      {open, 0, "d1", "d1", cdb::none, 0},  // not a move
      // Kings: one square, no castling, no notion of check.
      {b, 0, "e1", "g1", cdb::none, 0},
      {b, 0, "e1", "f2", cdb::none, 0},  // own pawn
      // Whose piece it is.
      {b, 1, "e2", "e3", cdb::none, 0},
      {b, 0, "a8", "a7", cdb::none, 0},
      {b, 0, "c3", "c4", cdb::none, 0},  // empty origin
  };
  for (auto& c : cases) {
    EXPECT_EQ(validity(*c.board, c.player, c.from, c.to, c.taken), c.expected)
        << c.from << "-" << c.to << " for player " << c.player;
  }
}

TEST(PathTest, StayingPutIsNoMove) {
  test_board* b = start_board();
  for (const char* at : {"a1", "e2", "d8", "e4"})
    EXPECT_EQ(b->move_validity(0, {sq(at), sq(at)}, cdb::none), 0) << at;
}

TEST(ChessMove, FromTextAndBackToText) {
  test_board* b = start_board();
  for (const char* text : {"e2-e4", "e2 e4", "e2xe4", "E2-E4"}) {
    chess_capture_move m;
    ASSERT_EQ(stomove(text, m, b), 1) << text;
    cdb::path p = m.get_path();
    EXPECT_EQ(p.from.file(), 4);
    EXPECT_EQ(p.from.rank(), 1);
    EXPECT_EQ(p.to.file(), 4);
    EXPECT_EQ(p.to.rank(), 3);
    EXPECT_EQ(m.get_piece_taken(), cdb::none);
    EXPECT_EQ(m.get_color_taken(), cdb::no_color);
    EXPECT_FALSE(m.was_promotion());
    std::ostringstream out;
    m.display(nullptr, out);
    EXPECT_EQ(out.str(), "e2->e4\n");
  }
  chess_capture_move untouched(sq("b3"), sq("d5"), cdb::rook, cdb::black, true);
  for (const char* text : {"e2e4", "e2-e44", "e9-e4", "e2-z4", "e2e", ""}) {
    EXPECT_EQ(stomove(text, untouched, b), 0) << text;
  }
  EXPECT_EQ(untouched.get_path().from, sq("b3"));
  EXPECT_EQ(untouched.get_piece_taken(), cdb::rook);
}

TEST(ChessMove, RecordsCaptureAndPromotion) {
  test_board* b = board_of({"r-------", "-P------", "--------", "--------",
                            "--------", "--------", "--------", "R-------"});
  chess_capture_move pawn_takes(sq("b7"), sq("a8"), b);
  EXPECT_EQ(pawn_takes.get_piece_taken(), cdb::rook);
  EXPECT_EQ(pawn_takes.get_color_taken(), cdb::black);
  EXPECT_TRUE(pawn_takes.was_promotion());
  chess_capture_move rook_takes(sq("a1"), sq("a8"), b);
  EXPECT_FALSE(rook_takes.was_promotion());
  chess_capture_move quiet(sq("b7"), sq("b8"), b);
  EXPECT_TRUE(quiet.was_promotion());
  EXPECT_EQ(quiet.get_piece_taken(), cdb::none);
}

// A move of some other kind, for comparisons.
class other_move : public move {
 public:
  void display(map<string, string>*, std::ostream&) override {}
  int operator==(move&) override { return 0; }
  move* copy() override { return new other_move(); }
  void* force(unsigned long&) override { return nullptr; }
};

TEST(ChessMove, EqualityAndCopy) {
  chess_capture_move a(sq("a1"), sq("a8"), cdb::rook, cdb::black, false);
  chess_capture_move same(sq("a1"), sq("a8"), cdb::rook, cdb::black, false);
  chess_capture_move other_taken(sq("a1"), sq("a8"), cdb::queen, cdb::black,
                                 false);
  chess_capture_move other_promotion(sq("a1"), sq("a8"), cdb::rook, cdb::black,
                                     true);
  chess_capture_move other_path(sq("a1"), sq("a7"), cdb::rook, cdb::black,
                                false);
  other_move o;
  EXPECT_TRUE(a == same);
  EXPECT_FALSE(a == other_taken);
  EXPECT_FALSE(a == other_promotion);
  EXPECT_FALSE(a == other_path);
  EXPECT_FALSE(a == o);
  move* c = a.copy();
  EXPECT_NE(c, &a);
  EXPECT_TRUE(*c == a);
  chess_capture_move assigned;
  assigned = other_taken;
  EXPECT_TRUE(assigned == other_taken);
}
