// One decision of the computer from a position and a time budget alone:
// the level's search (the alpha-beta search at levels 2 to 8, the tree
// search at level 1 and on boards the alpha-beta search does not play on),
// its choice given as the move's place in the rules' own list of the
// side's moves (board::valid_moves), which stay the judge of every move.
// A game's computer and a search worker decide through it alike.
#ifndef ANTICHESS_ENGINE_SEARCH_H
#define ANTICHESS_ENGINE_SEARCH_H

#include <cstdint>
#include <vector>

#include "alpha_beta_search.h"
#include "board.h"
#include "search_memory.h"
#include "tree_search.h"

// The place of m among the moves board::valid_moves(side) lists on b, or
// -1 when it lists no such move.
int move_index(const board& b, int side, move& m);

// The alpha-beta search's choice for `side` on b (whose side to move it
// must be) at level (2 to max_level), as move_index gives it; not_searched
// when b is not a board it plays on or the side has no move, and
// refused_by_rules (logged) when the rules do not list the move it chose.
// earlier: the keys of the game's positions before b's since its last
// capture or pawn move (alpha_beta_search::choose), or null. memory, when
// given, is begun for owner (search_memory::begin) and used.
const int not_searched = -1;
const int refused_by_rules = -2;
int alpha_beta_choice(const board& b, int side, int level, long budget_ms,
                      const std::vector<std::uint64_t>* earlier,
                      search_memory* memory, std::uint64_t owner);

// A whole decision for `side` on b: at levels above 1 the alpha-beta
// choice, falling back on the tree search where it does not play; at level
// 1 the tree search, timed by clock (null: a running_clock showing the
// budget). Answers the move's place in the rules' list, or -1 when there
// is none to make (no move, no depth searched to the end, or a choice the
// rules refuse): the caller then makes its one-move choice.
int engine_search(const board& b, int side, int level, long budget_ms,
                  const std::vector<std::uint64_t>* earlier,
                  search_memory* memory, std::uint64_t owner,
                  search_clock* clock = nullptr);

// What the most recent alpha-beta decision did (for measurements).
extern search_report last_search_report;

#endif
