// One decision from a position and a budget alone (engine_search): at
// every level a place in the rules' own list of the side's moves, none for
// a side without a move or for a choice the rules refuse, and a level-1
// tree that lives through collections in the middle of its search.
#include <gc.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "antichess_board.h"
#include "engine/engine_boards.h"
#include "engine_search.h"
#include "refusing_board.h"
#include "search_time.h"

namespace {

typedef chess_display_board cdb;

using engine_test::board_of;
using engine_test::middle_rows;

std::string position_of(const cdb& b) {
  std::string s;
  for (int y = 7; y >= 0; y--)
    for (int x = 0; x < 8; x++) s += b.squaretoc(b.fetch(square_at(x, y)));
  return s + std::to_string(b.current_player());
}

int moves_of(const board& b, int side) {
  move_generator* g = b.valid_moves(side);
  move* m;
  int n = 0;
  while (g->get(m)) n++;
  return n;
}

// Caps the level-1 search's tree for a test.
struct node_cap {
  explicit node_cap(long n) : saved(tree_search::node_limit) {
    tree_search::node_limit = n;
  }
  ~node_cap() { tree_search::node_limit = saved; }
  long saved;
};

// A clock that never runs (the node cap ends the search) and has the
// collector collect, and the heap filled with fresh objects, every
// `every` readings: the tree, held only by the search's frames, must live
// through it.
class collecting_clock final : public search_clock {
 public:
  explicit collecting_clock(int n) : every(n) {}
  long left_ms() override {
    if (every > 0 && ++readings % every == 0) {
      GC_gcollect();
      collections++;
      for (int i = 0; i < 100; i++) {
        array<cdb::square_content>* junk = new array<cdb::square_content>(64);
        for (int k = 0; k < 64; k++) junk->append(cdb::square_content());
      }
    }
    return 1000000;
  }
  int collections = 0;

 private:
  int every;
  long readings = 0;
};

TEST(EngineSearch, EveryLevelAnswersAPlaceInTheRulesList) {
  node_cap cap(50000);
  for (int side = 0; side <= 1; side++)
    for (int level = min_level; level <= max_level; level++) {
      antichess_board* b = board_of(middle_rows, side);
      std::string before = position_of(*b);
      std::vector<std::uint64_t> earlier;
      search_memory memory(1 << 20);
      int index = engine_search(*b, side, level, 40, &earlier,
                                level > 1 ? &memory : nullptr, 7);
      EXPECT_GE(index, 0) << "level " << level << " side " << side;
      EXPECT_LT(index, moves_of(*b, side)) << "level " << level;
      EXPECT_EQ(position_of(*b), before) << "level " << level;
    }
}

TEST(EngineSearch, NoneForASideWithoutAMove) {
  // White has no piece left; black has moves.
  for (int level = min_level; level <= max_level; level++) {
    antichess_board* b =
        board_of({"--------", "p-------", "--------", "--------", "--------",
                  "--------", "--------", "--------"},
                 0);
    EXPECT_EQ(engine_search(*b, 0, level, 20, nullptr, nullptr, 0), -1)
        << "level " << level;
  }
}

// The rook's way to win is a1-a2, which the pawn must take; a board whose
// rules refuse it has the search's choice answered with none, and said.
TEST(EngineSearch, AChoiceTheRulesRefuseIsNone) {
  std::string text =
      "--------\n--------\n--------\n--------\n--------\n-p------\n"
      "--------\nR-------\n";
  std::istringstream in(text);
  refusing_board b(in, move_path{square_at(0, 0), square_at(0, 1)});
  ::testing::internal::CaptureStderr();
  int index = engine_search(b, 0, 5, 1000, nullptr, nullptr, 0);
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(index, -1);
  EXPECT_NE(said.find("a1-a2"), std::string::npos) << said;
  EXPECT_NE(said.find("refuse"), std::string::npos) << said;
  EXPECT_EQ(alpha_beta_choice(b, 0, 5, 1000, nullptr, nullptr, 0),
            refused_by_rules);
}

// The level-1 search stopped by its node cap is the same search with
// collections in its middle as without: nothing of its tree was taken.
TEST(EngineSearch, TheLevelOneTreeLivesThroughCollections) {
  node_cap cap(30000);
  antichess_board* b = board_of(middle_rows, 0);
  collecting_clock quiet(0), collecting(500);
  move* plain = tree_search::choose(*b, 0, 1000, quiet);
  ASSERT_NE(plain, nullptr);
  long nodes = tree_search::last_nodes;
  move* collected = tree_search::choose(*b, 0, 1000, collecting);
  EXPECT_GT(collecting.collections, 5);
  ASSERT_NE(collected, nullptr);
  EXPECT_TRUE(*plain == *collected);
  EXPECT_EQ(tree_search::last_nodes, nodes);
  EXPECT_EQ(engine_search(*b, 0, 1, 1000, nullptr, nullptr, 0, &collecting),
            move_index(*b, 0, *plain));
}

}  // namespace
