// The computer opponent: a seat of a game whose moves the engine chooses
// (engine_search.h: at level 1 the tree search, at levels 2 to 8 the
// alpha-beta search), within a time budget drawn from its clock
// (search_time.h).
#ifndef ANTICHESS_MACHINE_PLAYER_H
#define ANTICHESS_MACHINE_PLAYER_H

#include <cstdint>
#include <vector>

#include "engine_search.h"
#include "player.h"
#include "search_time.h"

class machine_player : public player {
 public:
  // moves_by_itself: moves as soon as its turn comes (can_go); otherwise
  // only on a make_move request.
  machine_player(long total_time, bool moves_by_itself);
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

  // The time budget a search starts with, drawn from the clock now: in a
  // lobby game its pace (lobby_pace), in a classic game the board's
  // suggested share within the level's cap (classic_budget_ms).
  long search_budget();
  using pace = search_pace;
  static pace lobby_pace(int level, long time_left_ms, long increment_ms) {
    return ::lobby_pace(level, time_left_ms, increment_ms);
  }
  // The least time from asking for a move to making it now: 0 outside
  // lobby games, at levels 1 and 8, and when only one move is allowed.
  long least_think_ms();
  // The longest any one move may take (search_time.h).
  static constexpr long move_time_cap_ms = ::move_time_cap_ms;
  // The longest a move at level may take, at most move_time_cap_ms.
  static long level_time_cap_ms(int level) {
    return ::level_time_cap_ms(level);
  }
  // Its clock ran out while it thought or waited for a worker: the game is
  // forfeited (when still undecided) as for any player out of time.
  void lose_on_time();
  // Searches here (engine_search), and answers the chosen move's place in
  // the board's list of moves for this player, or -1 when there is none
  // to make.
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
  // repeating (a worker, whose board has no history, is sent them).
  std::vector<std::uint64_t> earlier_positions() const;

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

  // The level-1 search's node cap (tree_search::node_limit), the move
  // nodes its most recent decision built (tree_search::last_nodes), and
  // what the most recent decision at level 2 or up did
  // (last_search_report); for tests and measurements.
  static long& node_limit;
  static long& last_nodes;
  static search_report& last_report;

 private:
  // Levels 2 and up: alpha_beta_choice on the game's board, in a frame of
  // its own.
  __attribute__((noinline)) int choose_by_alpha_beta();

  bool can_go;  // moves as soon as its turn comes
  int level;
  int number;
  bool thinking;  // a worker searches for this player's move
  std::uint64_t serial;  // this computer's number in this process
  search_memory* memory_ = nullptr;
  std::uint64_t memory_owner_ = 0;
};

#endif
