// Moves that answer moves: two computers that move by themselves play a
// game as a loop of turns, however long, not as ever deeper calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "game.h"
#include "machine_player.h"

namespace {

class tick : public move {
 public:
  void display(map<string, string>*, std::ostream& out) override {
    out << "tick\n";
  }
  int operator==(move& other) override {
    return dynamic_cast<tick*>(&other) != nullptr;
  }
  move* copy() override { return new tick; }
  void* force(unsigned long&) override { return nullptr; }
};

// Each side in turn has one move, until `length` moves have been made; the
// side to move then has none, and wins.
class ticking_board : public board {
 public:
  explicit ticking_board(long n) : length(n) {}
  int is_legal_move(move&, int p) const override {
    return p == made % 2 && made < length;
  }
  move_result apply(move& m, int p) override {
    if (!is_legal_move(m, p)) return move_refused;
    // How deep in the stack the moves are made.
    char here;
    std::uintptr_t at = reinterpret_cast<std::uintptr_t>(&here);
    if (made == 0 || at < lowest) lowest = at;
    if (made == 0 || at > highest) highest = at;
    made++;
    return move_made;
  }
  int unapply(move&, int) override {
    made--;
    return 1;
  }
  int winner() override { return made == length ? made % 2 : -1; }
  bool valid_move_available(int p) const override {
    return p == made % 2 && made < length;
  }
  move_generator* valid_moves(int p) const override {
    return new one_move(valid_move_available(p));
  }
  long eval_move_delta(int, move&, int) const override { return 0; }
  long evaluate(int) const override { return 0; }
  board* clone() const override {
    ticking_board* b = new ticking_board(length);
    b->made = made;
    clone_part(*b);
    return b;
  }
  // No time to think: each decision is the one-move choice.
  long suggest_time(long) const override { return 0; }
  void* force(unsigned long&) override { return nullptr; }

  struct one_move : public move_generator {
    explicit one_move(bool any) : left(any) {}
    bool get(move*& m) override {
      if (!left) return false;
      left = false;
      m = new tick;
      return true;
    }
    bool left;
  };

  long length;
  long made = 0;
  std::uintptr_t lowest = 0, highest = 0;
};

// A game as long as a game may be: each nested move used to take several
// frames of the stack, so the stack grew with the game; as a loop, every
// move is made at about the same depth.
TEST(Turns, ALongGameBetweenComputersRunsAsALoop) {
  const long plies = game::max_plies;
  ticking_board* b = new ticking_board(plies);
  machine_player* w = new machine_player(1000000, true);
  machine_player* k = new machine_player(1000000, true);
  ::testing::internal::CaptureStderr();
  game* g = new game(b, w, k, "http://h/1/", "", true);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(g->number_moves(), plies);
  EXPECT_EQ(g->winner(), static_cast<int>(plies % 2));
  EXPECT_FALSE(w->clock_running());
  EXPECT_FALSE(k->clock_running());
  EXPECT_LT(b->highest - b->lowest, 16384u);
}

}  // namespace
