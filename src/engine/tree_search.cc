// The first level's search: iterative deepening over a tree kept and grown
// from one depth to the next, within a time budget.
#include "tree_search.h"

#include <iostream>

#include "debug.h"
#include "event_loop.h"
#include "gc_object.h"

// Each decision builds at most this many move nodes. A move node is 32
// bytes, and so is a move list; with the generators' moves and the move
// lists a search allocates about 110 bytes per move node (measured by the
// search benchmark), so two million nodes take about 210 MiB of heap, far below
// 1 GiB.
long tree_search::node_limit = 2000000;
long tree_search::last_nodes = 0;

running_clock::running_clock(long left)
    : start_left_ms(left), start_us(monotonic_us()) {}

long running_clock::left_ms() {
  return start_left_ms -
         static_cast<long>((monotonic_us() - start_us) / 1000);
}

namespace {

// The score of a won line and the starting value of best.
const long win_score = 2147483647L;

// Deepening also stops at this depth, so that the recursion (one frame per
// level) stays far from the stack's end whatever the budget: after a win
// is found each depth ends at its first move and the loop would otherwise
// go on deepening one line until the budget runs out.
const int max_depth = 4000;

// The search tree, kept and grown from one depth to the next. Each position
// is reached by a move node; once expanded it has one move list per player
// (player 0's first), each holding the nodes of that player's moves from the
// position in the generator's order, fewer when the expansion was cut off.
struct move_list;

struct move_node : public gc_object {
  move* m = nullptr;           // the move leading here; null at the root
  long value = 0;              // the move's value for the side searched for
  move_list* lists = nullptr;  // null until the position is expanded
  move_node* next = nullptr;   // the next move of the same list
};

struct move_list : public gc_object {
  // The generator that yielded the moves; it owns the storage that the
  // nodes' moves point into.
  move_generator* gen = nullptr;
  int mover = 0;               // the player who makes these moves
  move_node* first = nullptr;  // null when the player has no move
  move_list* next = nullptr;   // the next list of the same position
};

// A search's state, on the stack of choose (scanned by the collector).
struct search_state {
  int side;            // the side searched for
  search_clock* clock;
  long best;        // highest path score seen
  move* best_move;  // first move of the line that set best
  move* chosen;     // best_move after the last depth searched to the end
  long start;       // time left when the search began
  long budget;      // time allowed
  long nodes;       // move nodes built so far
};

// Path score plus a move's value. A line that reaches a win is held at the
// win value (a win plus anything is still a win, and the sum never wraps
// past the 32-bit range); the other sums stay far inside it.
long add_score(long score, long v) {
  if (v >= win_score) return win_score;
  long sum = score + v;
  if (sum > win_score) return win_score;
  if (sum < -win_score) return -win_score;
  return sum;
}

void do_level(move_node* node, board* b, long score, search_state& s,
              long cutoff, move* first, bool top) {
  move_list* last_list = nullptr;
  for (move_list* l = node->lists; l != nullptr; l = l->next) last_list = l;
  for (int p = 0; p <= 1; p++) {
    move_list* list = new move_list();
    list->gen = b->valid_moves(p);
    list->mover = p;
    if (last_list == nullptr)
      node->lists = list;
    else
      last_list->next = list;
    last_list = list;

    move_node* tail = nullptr;
    move* m;
    while (s.nodes < tree_search::node_limit && list->gen->get(m)) {
      long v = b->eval_move_delta(s.side, *m, p);
      move_node* n = new move_node();
      n->m = m;
      n->value = v;
      if (tail == nullptr)
        list->first = n;
      else
        tail->next = n;
      tail = n;
      s.nodes++;
      long sum = add_score(score, v);
      if (sum > s.best) {
        s.best = sum;
        s.best_move = top ? m : first;
      }
      if (s.best >= cutoff) return;
    }
  }
  if (debug_output()) std::cerr << ".";
}

bool descend(move_node* node, board* b, int depth, long score,
             search_state& s, long cutoff, bool top, move* first) {
  if (depth == 0) do_level(node, b, score, s, cutoff, first, top);
  for (move_list* list = node->lists; list != nullptr; list = list->next) {
    int p = list->mover;
    for (move_node* n = list->first; n != nullptr; n = n->next) {
      b->apply(*n->m, p);
      descend(n, b, depth - 1, add_score(score, n->value), s, cutoff, false,
              top ? n->m : first);
      if (b->unapply(*n->m, p) != 1) return false;
      if (s.best >= cutoff) return true;
      if (s.start - s.clock->left_ms() > s.budget) return false;
      // The tree's size cap ends the search as the budget does.
      if (s.nodes >= tree_search::node_limit) return false;
    }
  }
  return true;
}

}  // namespace

// Runs in its own frame, so that its tree and board copy are unreachable
// once it returns.
__attribute__((noinline)) move* tree_search::choose(const board& position,
                                                    int side, long budget_ms,
                                                    search_clock& clock) {
  board* copy = position.clone();
  move_node* root = new move_node();
  search_state s;
  s.side = side;
  s.clock = &clock;
  s.best = -2147483647L;
  s.best_move = nullptr;
  s.chosen = nullptr;
  s.nodes = 0;

  s.budget = budget_ms;
  s.start = clock.left_ms();
  // The trace of a search: its budget, each depth with the time left, a dot
  // for each level of moves generated.
  bool trace = debug_output();
  if (trace) std::cerr << "Time to think " << s.budget << "\n";

  for (int depth = 0;; depth++) {
    if (s.start - clock.left_ms() >= s.budget) break;
    if (s.nodes >= node_limit || depth > max_depth) break;
    if (trace)
      std::cerr << clock.left_ms() << "\n"
                << "Starting depth " << depth << "\n";
    if (!descend(root, copy, depth, 0, s, win_score, true, nullptr)) break;
    s.chosen = s.best_move;
    if (trace) std::cerr << "\n";
  }
  if (trace) std::cerr << "\n";
  last_nodes = s.nodes;
  return s.chosen;
}
