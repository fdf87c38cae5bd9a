// The computer opponent. The engine chooses its moves (engine_search.h)
// within a time budget drawn from its clock (search_time.h); a greedy
// one-move choice is the fallback when the engine has none.
#include "machine_player.h"

#include <vector>

#include "antichess_board.h"
#include "check.h"
#include "game.h"
#include "game_journal.h"
#include "position_hash.h"
#include "search_pool.h"

long& machine_player::node_limit = tree_search::node_limit;
long& machine_player::last_nodes = tree_search::last_nodes;
search_report& machine_player::last_report = last_search_report;

namespace {

// The computer's own chess clock, as the level-1 search reads it: it runs
// only while the game lets it (a lobby game's first move costs nothing).
class own_clock final : public search_clock {
 public:
  explicit own_clock(const player* p) : who(p) {}
  long left_ms() override { return who->get_time(); }

 private:
  const player* who;
};

}  // namespace

// The serial of the next computer made in this process.
static std::uint64_t next_serial = 1;

machine_player::machine_player(long total_time, bool moves_by_itself)
    : player("Untitled Player", total_time),
      can_go(moves_by_itself),
      level(1),
      number(-1),
      thinking(false),
      serial(next_serial++) {}

void machine_player::set_can_go(bool on) {
  can_go = on;
  if (game_) game_->record("setting", string_of(number), on ? "1" : "0");
}

void machine_player::associate(game* g) {
  player::associate(g);
  number = g->player_index(this);
}

// Moving inside a notification goes through the game, which makes the
// move once the notifying move is complete: a long game between two
// computers then runs as a loop, not as ever deeper calls.
void machine_player::you_moved(move& m) {
  player::you_moved(m);
  if (can_go) game_->request_turn(this);
}

void machine_player::opponent_moved(move& m, int mover) {
  player::opponent_moved(m, mover);
  if (can_go) game_->request_turn(this);
}

void machine_player::state_changed() {
  player::state_changed();
  if (can_go) game_->request_turn(this);
}

// Makes the move through the game. The game's notification of the move
// stops the clock; should the game refuse it, the clock is stopped here.
// A clock running after a move made is the next turn's (a premove answered
// at once).
static void make_move(game* g, move& m, int number, player* me) {
  if (g->apply(m, number) != move_made && me->clock_running())
    me->stop_clock();
}

void machine_player::try_move() {
  if (!is_associated()) return;
  // A decided game takes no more moves: searching would only charge the
  // clock and leave it running.
  if (game_->finished()) return;
  if (!game_->get_board()->valid_move_available(number)) return;
  // Nor one the move being made has just decided (the game learns it once
  // the players have heard of the move).
  if (game_->get_board()->winner() != -1) return;
  if (thinking) return;  // one search at a time
  // A game at its move limit takes no more moves: the clock runs on and
  // decides it, as it would for a person.
  if (game_->at_ply_limit()) {
    if (!clock_running()) start_clock();
    return;
  }
  // A lobby game's first move of each side is free (start_clock).
  start_clock();
  if (search_pool* pool = search_pool::current()) {
    // The clock runs from here, while the search waits for a worker too.
    thinking = true;
    // A clock already out (a game rebuilt with no time left) decides the
    // game at once instead of starting a search.
    if (out_of_time()) {
      lose_on_time();
      return;
    }
    // Should the server stop before the move is made, the computer thinks
    // again when the game is rebuilt.
    game_->record("think", string_of(number));
    pool->request(this);
    return;
  }
  try_alpha();
}

long machine_player::search_budget() {
  bring_up_to_date();
  if (game_->is_live())
    return lobby_pace(level, time_left_ms(), game_->increment_ms()).budget_ms;
  return classic_budget_ms(*game_->get_board(), level, time_left_ms());
}

long machine_player::least_think_ms() {
  if (game_ == nullptr || !game_->is_live() || level <= min_level) return 0;
  bring_up_to_date();
  long least =
      lobby_pace(level, time_left_ms(), game_->increment_ms()).least_ms;
  if (least <= 0) return 0;
  // A forced move is made at once, as anyone would.
  move_generator* all = game_->get_board()->valid_moves(number);
  move* m;
  int n = 0;
  while (n < 2 && all->get(m)) n++;
  return n < 2 ? 0 : least;
}

void machine_player::lose_on_time() {
  thinking = false;
  if (is_associated()) game_->settle_time(number);  // stops both clocks
  if (clock_running()) stop_clock();
}

bool machine_player::set_level(int l) {
  if (l < min_level || l > max_level) return false;
  level = l;
  if (game_) game_->record("level", string_of(number), string_of(l));
  return true;
}

int machine_player::choose_move_index() {
  std::vector<std::uint64_t> before;
  if (level > min_level) before = earlier_positions();
  own_clock clock(this);
  return engine_search(*game_->get_board(), number, level, search_budget(),
                       &before, memory_, memory_owner_, &clock);
}

void machine_player::search_finished(int index) {
  thinking = false;
  if (!is_associated() || game_->finished()) {
    if (clock_running()) stop_clock();
    return;
  }
  move* chosen = nullptr;
  if (index >= 0) {
    move_generator* all = game_->get_board()->valid_moves(number);
    move* m;
    for (int i = 0; i <= index && all->get(m); i++)
      if (i == index) chosen = m;
  }
  if (chosen != nullptr)
    make_move(game_, *chosen, number, this);
  else
    try_simple();
}

std::vector<std::uint64_t> machine_player::earlier_positions() const {
  std::vector<std::uint64_t> before;
  const antichess_board* now =
      tag_cast<antichess_board>(*game_->get_board());
  if (now == nullptr) return before;
  // The keys of the game's positions since its last capture or pawn move,
  // found by taking the moves back on a copy.
  antichess_board* back = tag_cast<antichess_board>(*now->clone());
  for (int i = game_->number_moves() - 1; i >= 0 && before.size() < 200;
       i--) {
    move* m = nullptr;
    if (!game_->get_move(i, m)) break;
    chess_capture_move* cm = tag_cast<chess_capture_move>(*m);
    if (cm == nullptr || cm->get_piece_taken() != chess_display_board::none ||
        cm->was_promotion())
      break;
    auto p = cm->get_path();
    if (back->fetch(p.to).piece_type == chess_display_board::pawn) break;
    if (back->unapply(*cm, 1 - back->current_player()) != 1) break;
    before.insert(before.begin(), position_hash(*back));
  }
  return before;
}

int machine_player::choose_by_alpha_beta() {
  std::vector<std::uint64_t> before = earlier_positions();
  return alpha_beta_choice(*game_->get_board(), number, level,
                           search_budget(), &before, memory_, memory_owner_);
}

void machine_player::try_alpha() {
  if (level > min_level) {
    // The choice is made in its own frame, like the search below.
    int index = choose_by_alpha_beta();
    if (index >= 0 || index == refused_by_rules) {
      search_finished(index >= 0 ? index : -1);
      return;
    }
  }
  // The search runs in its own frame, so that its tree and board copy are
  // unreachable before the move is made: the move notifies the opponent,
  // who may search in turn inside this call.
  own_clock clock(this);
  move* chosen =
      tree_search::choose(*game_->get_board(), number, search_budget(), clock);
  if (chosen != nullptr)
    make_move(game_, *chosen, number, this);
  else
    try_simple();
}

void machine_player::try_simple() {
  if (!is_associated()) return;
  board* b = game_->get_board();
  if (!b->valid_move_available(number)) return;
  if (!clock_is_running) start_clock();
  move_generator* mg = b->valid_moves(number);
  move* tm = nullptr;
  CHECK(mg->get(tm), "There were no moves from valid_moves");
  move* candidate = tm;
  long best = b->eval_move_delta(number, *tm, number);
  while (mg->get(tm)) {
    long v = b->eval_move_delta(number, *tm, number);
    if (v > best) {
      best = v;
      candidate = tm;
    }
  }
  make_move(game_, *candidate, number, this);
  delete mg;
}
