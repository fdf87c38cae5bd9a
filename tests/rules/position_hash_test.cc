// Position keys and the lean move list, over many positions of random games:
// the key worked out from a move's squares equals the whole position's key
// after the move, taking the move back restores the key, different
// positions get different keys, and list_moves gives exactly the moves of
// valid_moves in the same order.
#include <gc.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "position_hash.h"
#include "rules_support.h"

namespace {

std::string listed_name(const listed_move& m) {
  std::string s = m.from.name();
  if (m.taken != chess_display_board::none) s += "x";
  s += m.to.name();
  if (m.promotion) s += "=Q";
  return s;
}

std::string listed_of(const antichess_board& b, int p) {
  listed_move moves[max_listed_moves];
  int n = b.list_moves(p, moves);
  std::string s;
  for (int i = 0; i < n; i++) s += (s.empty() ? "" : " ") + listed_name(moves[i]);
  return s;
}

// Plays `games` random games from b's position (at most 200 plies each),
// calling check before every move with the position and the list.
template <class Check>
void random_games(const char* const* rows, int games, unsigned seed,
                  Check check) {
  std::mt19937 rng(seed);
  for (int g = 0; g < games; g++) {
    test_board* b = board_of({rows[0], rows[1], rows[2], rows[3], rows[4],
                              rows[5], rows[6], rows[7]});
    for (int ply = 0; ply < 200 && b->winner() == -1; ply++) {
      int p = b->current_player();
      listed_move moves[max_listed_moves];
      int n = b->list_moves(p, moves);
      ASSERT_GT(n, 0);
      check(*b, moves, n);
      const listed_move& m = moves[rng() % n];
      chess_capture_move cm(
          m.from, m.to, static_cast<chess_display_board::chess_piece>(m.taken),
          static_cast<chess_display_board::color>(m.color_taken),
          m.promotion != 0);
      ASSERT_EQ(b->apply(cm, p), move_made) << listed_name(m);
    }
    GC_gcollect();
  }
}

const char* start_rows[8] = {"rnbqkbnr", "pppppppp", "--------", "--------",
                             "--------", "--------", "PPPPPPPP", "RNBQKBNR"};
// Pawns near both end ranks, so that promotions come often.
const char* promotion_rows[8] = {"-n--k---", "PP-P--p-", "--------", "--r-----",
                                 "-----R--", "--------", "-p--pP-p", "---K--N-"};

TEST(PositionHash, KeyAfterAMoveEqualsTheWholeKeyAndComesBack) {
  for (const char* const* rows : {start_rows, promotion_rows}) {
    std::map<std::uint64_t, std::string> seen;
    random_games(rows, 20, 7, [&](antichess_board& b, listed_move* moves,
                                  int n) {
      std::uint64_t h = position_hash(b);
      std::string where = position_of(b) + std::to_string(b.current_player());
      auto [it, fresh] = seen.emplace(h, where);
      EXPECT_TRUE(fresh || it->second == where)
          << "two positions share a key:\n" << it->second << "\n" << where;
      int p = b.current_player();
      for (int i = 0; i < n; i++) {
        const listed_move& m = moves[i];
        std::uint64_t after = hash_after(h, b, m);
        chess_capture_move cm(
            m.from, m.to,
            static_cast<chess_display_board::chess_piece>(m.taken),
            static_cast<chess_display_board::color>(m.color_taken),
            m.promotion != 0);
        b.apply_internal(&cm, p);
        EXPECT_EQ(after, position_hash(b)) << listed_name(m);
        b.unapply(cm, p);
        EXPECT_EQ(h, position_hash(b)) << listed_name(m);
      }
    });
  }
}

TEST(PositionHash, SideToMoveIsPartOfTheKey) {
  test_board* w = start_board(0);
  test_board* k = start_board(1);
  EXPECT_NE(position_hash(*w), position_hash(*k));
}

TEST(ListMoves, SameMovesInTheSameOrderAsTheGenerator) {
  for (const char* const* rows : {start_rows, promotion_rows}) {
    random_games(rows, 30, 11, [&](antichess_board& b, listed_move*, int) {
      int p = b.current_player();
      EXPECT_EQ(listed_of(b, p), moves_of(b, p));
      // And nothing for the side not to move, like the generator.
      EXPECT_EQ(listed_of(b, 1 - p), "");
    });
  }
}

}  // namespace
