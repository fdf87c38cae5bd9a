// The computer opponent: at level 1 iterative deepening over a search tree
// kept across depths, at levels 2 to 8 the alpha-beta search
// (alpha_beta_search.h); either within a time budget drawn from its clock.
#ifndef ANTICHESS_MACHINE_PLAYER_H
#define ANTICHESS_MACHINE_PLAYER_H

#include <cstdint>
#include <vector>

#include "alpha_beta_search.h"
#include "player.h"
#include "search_memory.h"

struct move_node;
struct search_state;

class machine_player : public player {
 public:
  // moves_by_itself: moves as soon as its turn comes (can_go); otherwise
  // only on a make_move request.
  machine_player(long total_time, bool moves_by_itself);
  http_response* get(string uri, request* req) override;
  // The page's text is written to the buffer; the stream form writes the
  // same bytes.
  void display(map<string, string>* headers, std::ostream& out,
               int viewer) const override;
  void display(map<string, string>* headers, byte_buffer& out,
               int viewer) const override;
  void you_moved(move& m) override;
  void opponent_moved(move& m, int mover) override;
  void state_changed() override;
  void associate(game* g) override;

  // Moves now when it may: with a search pool (a running server) the
  // search starts in a worker and the move is made when it answers;
  // otherwise the search runs here.
  void try_move();
  void try_alpha();
  void try_simple();
  void take_turn() override { try_move(); }
  bool is_thinking() const override { return thinking; }

  // For the search pool. The time budget a search starts with, drawn from
  // the clock now and never above the level's cap (in a worker, the budget
  // the server gave).
  long search_budget();
  void set_given_budget(long ms) { given_budget = ms; }
  // In a game made from the live lobby the computer keeps a player's
  // pace: a search may take a fortieth of the time left plus the increment
  // (never more than half the time left, nor the level's cap: two seconds
  // at level 1), and at levels 2 to 7 the move found is made no sooner
  // than a share of that time which grows with the level, within a cap
  // that keeps the low levels quick at any clock (level 1 is slow enough
  // by itself, level 8's search spends its time). Classic games draw the
  // budget from the clock as the board suggests and move as soon as the
  // search ends.
  struct pace {
    long budget_ms;
    long least_ms;
  };
  static pace lobby_pace(int level, long time_left_ms, long increment_ms);
  // The least time from asking for a move to making it now: 0 outside
  // lobby games, at levels 1 and 8, and when only one move is allowed.
  long least_think_ms();
  // The longest any one move may take, whatever the clocks say: a huge
  // clock buys a stronger move, not an hour of a processor.
  static constexpr long move_time_cap_ms = 30000;
  // The longest a move at level may take, at most move_time_cap_ms.
  static long level_time_cap_ms(int level);
  // Its clock ran out while it thought or waited for a worker: the game is
  // forfeited (when still undecided) as for any player out of time.
  void lose_on_time();
  // In the worker: searches, and answers the chosen move's place in the
  // board's list of moves for this player, or -1 when no depth was
  // searched to the end.
  int choose_move_index();
  // Back in the server: makes the move at index of the board's list, or
  // the one-move choice when index is -1 (no depth searched, or the
  // worker failed).
  void search_finished(int index);

  // The level, min_level to max_level (alpha_beta_search.h); 1, the
  // designed search, unless set. set_level answers false, changing
  // nothing, for a level out of that range.
  int get_level() const { return level; }
  bool set_level(int l);
  // The keys (position_hash) of the game's positions since its last
  // capture or pawn move, oldest first, which the levels above 1 avoid
  // repeating; a worker, whose board has no history, is given them (keys
  // must outlive the searches that use them).
  std::vector<std::uint64_t> earlier_positions() const;
  void set_earlier_positions(const std::vector<std::uint64_t>* keys) {
    given_earlier = keys;
  }

  // The table and history the levels above 1 keep from one decision to the
  // next (a search worker's), and the owner each decision is made for
  // (search_memory::begin): the same owner keeps what was learned, another
  // clears it. Without one each decision has a table of its own.
  void set_search_memory(search_memory* memory, std::uint64_t owner) {
    memory_ = memory;
    memory_owner_ = owner;
  }
  // Tells this computer at its level from every other computer of this
  // process and from itself at another level: the owner its searches name.
  std::uint64_t memory_owner() const {
    return serial * (max_level + 1) + static_cast<std::uint64_t>(level);
  }

  bool get_can_go() const { return can_go; }
  // Moves by itself from now on (on) or on request only; recorded in the
  // game's journal.
  void set_can_go(bool on);
  int get_number() const { return number; }

  // Largest number of search-tree move nodes one decision may build; when it
  // is reached the deepening ends as if the time budget had run out.
  static long node_limit;
  // Move nodes built by the most recent decision (for measurements).
  static long last_nodes;
  // What the most recent decision at level 2 or up did (for measurements).
  static search_report last_report;

 private:
  // Runs the deepening on a copy of the board and answers the move of the
  // last depth searched to the end, or null when none was.
  __attribute__((noinline)) move* search();
  bool descend(move_node* node, board* b, int depth, long score,
               search_state& s, long cutoff, bool top, move* first);
  void do_level(move_node* node, board* b, long score, search_state& s,
                long cutoff, move* first, bool top);

  // Levels 2 and up: the alpha-beta search's choice as a place in the
  // board's list of moves, -1 when the board is not one it plays on, or
  // move_refused_by_rules (logged) when the rules do not list the move.
  int choose_by_alpha_beta();
  static const int move_refused_by_rules = -2;

  bool can_go;  // moves as soon as its turn comes
  int level;
  const std::vector<std::uint64_t>* given_earlier;
  long given_budget = -1;  // -1: drawn from the clock
  int number;
  bool thinking;  // a worker searches for this player's move
  std::uint64_t serial;  // this computer's number in this process
  search_memory* memory_ = nullptr;
  std::uint64_t memory_owner_ = 0;
};

#endif
