// The search of the computer's stronger levels: negamax with alpha-beta
// pruning and iterative deepening within a time budget, a table of searched
// positions of fixed size, move ordering (the best move found before first,
// then the moves that did well elsewhere), and an extension that follows
// compulsory capture chains and single forced replies to their end. A side
// with no move left has won; so, as the game decides it, has white when
// white has no move whoever is to move, and then black.
//
// It plays on a board of its own (search_board: a copy of the game's
// position as bitboards, which lists the very moves the rules list), making
// and taking back moves, and scores positions with the rules' evaluation,
// kept up to date move by move (with a little for the number of moves each
// side has). The move it chooses is the caller's to check against the
// rules before it is played. The lower levels search less deeply and, at
// the bottom, err on purpose.
#ifndef ANTICHESS_ALPHA_BETA_SEARCH_H
#define ANTICHESS_ALPHA_BETA_SEARCH_H

#include <string>

#include <cstdint>
#include <memory>
#include <vector>

#include "antichess_board.h"
#include "search_board.h"
#include "search_memory.h"

// How a level searches.
struct search_level {
  int max_depth;       // the deepest iteration it starts
  int time_percent;    // the share of the time budget it may use
  int noise;           // each root move's score is moved by up to this much
  int random_percent;  // chance of playing a move at random
};

// The levels of the computer: 1 is the designed search (tree_search.h),
// 2 to 8 use alpha_beta_search.
const int min_level = 1;
const int max_level = 8;
// A level as a request writes it: one digit, min_level to max_level; false
// (level unchanged) for any other text.
bool read_level(const std::string& text, int& level);
// The settings of level (2 to max_level).
const search_level& level_settings(int level);

// What one decision did, for traces and measurements.
struct search_report {
  int depth = 0;       // the deepest iteration searched to the end
  long nodes = 0;      // positions visited
  long elapsed_ms = 0;
  int score = 0;       // of the chosen move, for the side to move
  bool random = false; // the move was chosen at random
};

class alpha_beta_search {
 public:
  // A won position's score; a win found n moves ahead scores win - n.
  static const int win_score = 1000000;

  // seed drives the lower levels' deliberate errors. memory, when given,
  // is the table and history to use and keep (its owner starts each
  // decision with search_memory::begin); otherwise the search has a table
  // of its own for its lifetime.
  alpha_beta_search(int level, std::uint64_t seed,
                    search_memory* memory = nullptr);
  // A search with settings of its own (tests and measurements).
  alpha_beta_search(const search_level& how, std::uint64_t seed,
                    search_memory* memory = nullptr);
  alpha_beta_search(const alpha_beta_search&) = delete;
  alpha_beta_search& operator=(const alpha_beta_search&) = delete;
  // Lives on the stack only: its buffers (plain numbers) are freed when it
  // goes.
  static void* operator new(std::size_t) = delete;

  // Chooses a move for the side to move on b within budget_ms
  // milliseconds: it deepens until the budget is spent, a depth cut off
  // by the deadline keeping its best move found so far (at least one
  // iteration is always completed, so a move comes however small the
  // budget). False when that side has no move.
  // b itself is only read. `before`, when given,
  // holds the keys (position_hash) of the game's positions before b's
  // since its last capture or pawn move, oldest first: a line that comes
  // back to one of them, or to one of its own, scores as even.
  bool choose(antichess_board* b, long budget_ms, listed_move& chosen,
              const std::vector<std::uint64_t>* before = nullptr);

  const search_report& report() const { return last; }

  // The part of a table a search with these settings uses: 1 MiB for the
  // shallow levels, search_memory::worker_table_bytes for the others.
  static std::size_t table_bytes(const search_level& how);

 private:
  // The score of the position for the side to move, searched `depth`
  // plies deep (then forced play), `ply` plies from the root, with key h;
  // `reversible` plies since the last capture or pawn move on the line.
  int search(int depth, int ply, int alpha, int beta, std::uint64_t h,
             int reversible);
  // The score of move m for the side making it, searched `depth` plies deep:
  // with first, in the window (alpha, beta) at once; otherwise in a null
  // window first, searched again in the whole window only when it may lie
  // inside it. reversible counts the plies since the last capture or pawn
  // move on the line before it.
  int search_move(const listed_move& m, int depth, int ply, int alpha,
                  int beta, int reversible, bool first);
  // Whether m, not yet made, can never be undone by other moves: a capture
  // or a pawn's move.
  bool irreversible(const listed_move& m) const;
  // The score of the position for the side to move, which has `moves`
  // moves: the rules' evaluation of each side, and a little for each
  // side's number of moves.
  int evaluate(int moves) const;
  // Orders n moves at `moves` for ply, best guess first.
  void order(listed_move* moves, int n, int ply, int tt_from, int tt_to);
  bool time_up();
  std::uint64_t next_random();
  void make(const listed_move& m);
  void unmake(const listed_move& m);

  const search_level settings;
  std::uint64_t random_state;
  search_board* board = nullptr;  // choose's copy of the position
  long long deadline_ms = 0;
  bool stopped = false;
  long nodes = 0;
  search_report last;

  std::unique_ptr<search_memory> own_memory;  // when none was given
  search_memory* memory;
  std::vector<listed_move> move_stack;  // max_listed_moves per ply
  std::vector<int> move_scores;
  // Keys of the game's earlier positions (`earlier` of them), then of the
  // positions on the line searched.
  std::vector<std::uint64_t> path;
  int earlier = 0;
  int killers[128][2];
};

#endif
