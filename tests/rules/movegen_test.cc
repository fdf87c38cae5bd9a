// Move generation: the fixed order, captures only, promotions, perft.
#include <gc.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "rules_support.h"

namespace {

// Leaves below b at the given depth, making and taking back every move with
// the checked apply; every generated move must be accepted.
long perft(antichess_board* b, int depth) {
  if (depth == 0) return 1;
  int p = b->current_player();
  move_generator* g = b->valid_moves(p);
  long leaves = 0;
  move* m;
  while (g->get(m)) {
    EXPECT_EQ(b->apply(*m, p), move_made) << move_name(m);
    leaves += perft(b, depth - 1);
    EXPECT_EQ(b->unapply(*m, p), 1) << move_name(m);
  }
  return leaves;
}

// Walks every node to the given depth, checking that taking back each move
// restores the position exactly.
void walk_restores(antichess_board* b, int depth, int* nodes) {
  if (depth == 0) return;
  int p = b->current_player();
  snapshot before(*b);
  move_generator* g = b->valid_moves(p);
  move* m;
  while (g->get(m)) {
    ASSERT_EQ(b->apply(*m, p), move_made);
    ++*nodes;
    walk_restores(b, depth - 1, nodes);
    ASSERT_EQ(b->unapply(*m, p), 1);
    ASSERT_EQ(snapshot(*b), before) << "after " << move_name(m);
  }
}

}  // namespace

TEST(Perft, FromTheStart) {
  const long expected[] = {20, 400, 8067, 153299};
  for (int depth = 1; depth <= 4; depth++) {
    EXPECT_EQ(perft(start_board(), depth), expected[depth - 1]) << depth;
  }
}

TEST(Perft, PromotionRace) {
  const long expected[] = {9, 81, 1228, 18115};
  for (int depth = 1; depth <= 4; depth++) {
    EXPECT_EQ(perft(race_board(), depth), expected[depth - 1]) << depth;
  }
}

TEST(Perft, ApplyThenUnapplyRestoresEveryNode) {
  int nodes = 0;
  walk_restores(start_board(), 3, &nodes);
  EXPECT_EQ(nodes, 20 + 400 + 8067);
  nodes = 0;
  walk_restores(race_board(), 3, &nodes);
  EXPECT_EQ(nodes, 9 + 81 + 1228);
}

TEST(MoveGeneration, OrderFromTheStart) {
  EXPECT_EQ(moves_of(*start_board(), 0),
            "b1c3 b1a3 g1h3 g1f3 a2a3 a2a4 b2b3 b2b4 c2c3 c2c4 d2d3 d2d4 "
            "e2e3 e2e4 f2f3 f2f4 g2g3 g2g4 h2h3 h2h4");
  EXPECT_EQ(moves_of(*start_board(1), 1),
            "a7a6 a7a5 b7b6 b7b5 c7c6 c7c5 d7d6 d7d5 e7e6 e7e5 f7f6 f7f5 "
            "g7g6 g7g5 h7h6 h7h5 b8c6 b8a6 g8h6 g8f6");
  // The player who is not to move has no moves.
  EXPECT_EQ(moves_of(*start_board(), 1), "");
}

TEST(MoveGeneration, CapturesOnlyInScanOrder) {
  test_board* b = board_of({"----k---", "--------", "--------", "---p----",
                            "----P---", "--------", "r------R", "--------"});
  EXPECT_EQ(moves_of(*b, 0), "h2xa2 e4xd5");
  // Black's only capture is the one it is offered.
  b->set_to_move(1);
  EXPECT_EQ(moves_of(*b, 1), "a2xh2 d5xe4");
}

TEST(MoveGeneration, PromotionListedOnceWithItsFlag) {
  test_board* b = board_of({"-----n--", "P-------", "--------", "--------",
                            "--------", "--------", "--------", "-------K"});
  EXPECT_EQ(moves_of(*b, 0), "h1g1 h1g2 h1h2 a7a8=Q");
  b->place_piece(sq("b8"), chess_display_board::rook,
                 chess_display_board::black);
  EXPECT_EQ(moves_of(*b, 0), "a7xb8=Q");
}

TEST(MoveGeneration, SlidingPieceOrders) {
  test_board* q = board_of({"--------", "--------", "--------", "--------",
                            "--------", "--------", "--------", "Q-------"});
  EXPECT_EQ(moves_of(*q, 0),
            "a1b1 a1c1 a1d1 a1e1 a1f1 a1g1 a1h1 "
            "a1a2 a1a3 a1a4 a1a5 a1a6 a1a7 a1a8 "
            "a1b2 a1c3 a1d4 a1e5 a1f6 a1g7 a1h8");
  test_board* b = board_of({"--------", "--------", "--------", "--------",
                            "---B----", "--------", "--------", "--------"});
  EXPECT_EQ(moves_of(*b, 0),
            "d4e5 d4e3 d4c5 d4c3 d4f6 d4f2 d4b6 d4b2 d4g7 d4g1 d4a7 d4a1 "
            "d4h8");
  // A line ends at the first occupied square, taking it when it is the
  // opponent's; the captures then stand alone.
  test_board* r = board_of({"--------", "---p----", "--------", "--------",
                            "---R--P-", "--------", "--------", "--------"});
  EXPECT_EQ(moves_of(*r, 0), "d4xd7");
  r->remove_piece(sq("d7"));
  EXPECT_EQ(moves_of(*r, 0),
            "d4e4 d4f4 d4c4 d4b4 d4a4 d4d5 d4d6 d4d7 d4d8 d4d3 d4d2 d4d1 "
            "g4g5");
}

TEST(MoveGeneration, PawnsAndBlockedPieces) {
  // The two-step advance only from the starting row; a pawn facing a piece
  // has no forward move, even with the square beyond it empty.
  test_board* b = board_of({"--------", "--------", "--------", "--------",
                            "----P---", "-----n--", "-----P-P", "--------"});
  EXPECT_EQ(moves_of(*b, 0), "h2h3 h2h4 e4e5");
  // Pieces blocked by their own side (and a pawn facing an enemy straight
  // ahead) give an empty list.
  test_board* stuck =
      board_of({"--------", "--------", "--------", "p-------", "P-------",
                "P-------", "P-------", "--------"});
  EXPECT_EQ(moves_of(*stuck, 0), "");
  EXPECT_FALSE(stuck->valid_move_available(0));
}

TEST(MoveGeneration, YieldedMovesOutliveTheGenerator) {
  // A move from the middle of the list, held only by its own address.
  test_board* b = start_board();
  move* kept = nullptr;
  {
    move_generator* g = b->valid_moves(0);
    for (int i = 0; i < 6; i++) ASSERT_TRUE(g->get(kept));
  }
  // Lists of the same size but other moves would take its place if it
  // were collected.
  test_board* other = start_board(1);
  for (int round = 0; round < 3; round++) {
    GC_gcollect();
    for (int i = 0; i < 200; i++) other->valid_moves(1);
  }
  EXPECT_EQ(move_name(kept), "a2a4");
  EXPECT_EQ(b->apply(*kept, 0), move_made);
}

namespace {

// Every move the path test accepts for the player to move, as names, less
// the two-step advances off the starting row; captures only when any exist.
std::set<std::string> reference_moves(const antichess_board& b) {
  typedef chess_display_board cdb;
  int p = b.current_player();
  std::set<std::string> quiet, captures;
  for (int from = 0; from < 64; from++) {
    for (int to = 0; to < 64; to++) {
      cdb::path path = {square_at::at_index(from), square_at::at_index(to)};
      cdb::square_content target = b.fetch(path.to);
      if (!b.move_validity(p, path, target.piece_type)) continue;
      cdb::square_content piece = b.fetch(path.from);
      int dy = path.to.rank() - path.from.rank();
      if (piece.piece_type == cdb::pawn && (dy == 2 || dy == -2) &&
          path.from.rank() != (p == 0 ? 1 : 6))
        continue;
      chess_capture_move m(path.from, path.to, &b);
      (target.piece_type == cdb::none ? quiet : captures).insert(move_name(&m));
    }
  }
  return captures.empty() ? quiet : captures;
}

void compare_with_reference(antichess_board* b, int depth, int* nodes) {
  int p = b->current_player();
  std::set<std::string> generated;
  move_generator* g = b->valid_moves(p);
  move* m;
  while (g->get(m)) generated.insert(move_name(m));
  ++*nodes;
  ASSERT_EQ(generated, reference_moves(*b)) << position_of(*b);
  if (depth == 0) return;
  g = b->valid_moves(p);
  while (g->get(m)) {
    ASSERT_EQ(b->apply(*m, p), move_made);
    compare_with_reference(b, depth - 1, nodes);
    ASSERT_EQ(b->unapply(*m, p), 1);
  }
}

}  // namespace

TEST(MoveGeneration, AgreesWithThePathTestEverywhere) {
  test_board* middlegame =
      board_of({"r-bqkb-r", "ppp--ppp", "--np-n--", "----p---", "----P---",
                "--NP----", "PPPN-PPP", "R-BQKB-R"});
  test_board* boards[] = {start_board(), race_board(), middlegame};
  for (test_board* b : boards) {
    int nodes = 0;
    compare_with_reference(b, 2, &nodes);
    EXPECT_GT(nodes, 9);
  }
}
