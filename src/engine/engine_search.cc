// One decision from a position and a budget.
#include "engine_search.h"

#include <iostream>

#include "antichess_board.h"
#include "debug.h"
#include "square_at.h"
#include "random_source.h"

// Turns a board, a level and a time budget into an index into the rules' own move list. Levels
// above min_level go to the alpha-beta search; the lowest level, and a search that could not run,
// go to the one-thinking tree search. Either choice passes through move_index, so the caller gets
// a place in valid_moves(side) or -1. Each completed alpha-beta search overwrites the global
// last_search_report.
search_report last_search_report;

// The index counts in the generator's order, so it holds only for the same position and side; -1
// means the move is not listed.
int move_index(const board& b, int side, move& m) {
  move_generator* all = b.valid_moves(side);
  move* each;
  for (int i = 0; all->get(each); i++)
    if (*each == m) return i;
  return -1;
}

int alpha_beta_choice(const board& position, int side, int level,
                      long budget_ms,
                      const std::vector<std::uint64_t>* earlier,
                      search_memory* memory, std::uint64_t owner) {
  // The search gets a clone, so position is still the one move_index needs afterwards.
  board* copy = position.clone();
  antichess_board* b = tag_cast<antichess_board>(*copy);
  if (b == nullptr) return not_searched;
  if (memory)
    memory->begin(owner,
                  alpha_beta_search::table_bytes(level_settings(level)));
  alpha_beta_search s(level, random_u64(), memory);
  listed_move best;
  if (!s.choose(b, budget_ms, best, earlier)) return not_searched;
  const search_report& r = s.report();
  last_search_report = r;
  if (debug_output())
    std::cerr << "Level " << level << ": time to think " << budget_ms
              << ", depth " << r.depth << ", " << r.nodes << " positions in "
              << r.elapsed_ms << " ms, score " << r.score
              << (r.random ? ", a random move" : "") << "\n";
  // The move's place in the rules' own list of the board's moves: the
  // search lists moves with a generator of its own, so its choice is
  // played only when the rules list it too.
  chess_capture_move wanted = best.as_move();
  int index = move_index(position, side, wanted);
  if (index >= 0) return index;
  std::cerr << "Level " << level << " chose "
            << move_text(wanted.get_path(),
                         best.taken != chess_display_board::none)
            << ", which the rules refuse: the one-move choice is made\n";
  return refused_by_rules;
}

int engine_search(const board& b, int side, int level, long budget_ms,
                  const std::vector<std::uint64_t>* earlier,
                  search_memory* memory, std::uint64_t owner,
                  search_clock* clock) {
  if (level > min_level) {
    int index =
        alpha_beta_choice(b, side, level, budget_ms, earlier, memory, owner);
    if (index >= 0) return index;
    // Only not_searched falls through to the tree search; a refused move ends here.
    if (index == refused_by_rules) return -1;
  }
  // Starts counting now, and is used when the caller passes no clock.
  running_clock own(budget_ms);
  move* chosen =
      tree_search::choose(b, side, budget_ms, clock ? *clock : own);
  if (chosen == nullptr) return -1;
  return move_index(b, side, *chosen);
}
