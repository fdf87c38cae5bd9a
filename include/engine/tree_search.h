// The computer's first level: iterative deepening over a search tree that
// is kept and grown from one depth to the next, on a copy of the position,
// within a time budget. Every position in the tree is expanded for both
// sides (each side's moves in the generator's order); a line's score is the
// sum of its moves' values (board::eval_move_delta) for the side searched
// for, and the first move of the best line at the last depth searched to
// the end is the choice.
//
// The tree is the collector's (its nodes and their move lists are
// gc_objects) and is reachable only from the search's own frames while it
// runs: once the search returns, all but the chosen move is garbage.
#ifndef ANTICHESS_TREE_SEARCH_H
#define ANTICHESS_TREE_SEARCH_H

#include "board.h"

// Where a search reads the time it has used: the time left on a clock, as
// the clock reads now. A game's computer reads its own chess clock; a
// search without a game runs one from the monotonic clock.
class search_clock {
 public:
  virtual long left_ms() = 0;

 protected:
  ~search_clock() = default;
};

// A clock that shows `left_ms` when made and counts down with the
// monotonic clock from then on.
class running_clock : public search_clock {
 public:
  explicit running_clock(long left_ms);
  long left_ms() override;

 private:
  long start_left_ms;
  long long start_us;
};

class tree_search {
 public:
  // Searches for `side` on a copy of b within budget_ms milliseconds of
  // `clock`, and answers the move of the last depth searched to the end
  // (one of the moves of the tree's root: either side's), or null when no
  // depth was.
  static move* choose(const board& b, int side, long budget_ms,
                      search_clock& clock);

  // Largest number of move nodes one decision may build; when it is
  // reached the deepening ends as if the time budget had run out.
  static long node_limit;
  // Move nodes built by the most recent decision (for measurements).
  static long last_nodes;
};

#endif
