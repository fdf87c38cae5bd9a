// The computer opponent. It searches by iterative deepening over a tree
// that is kept and grown from one depth to the next, on a copy of the game's
// board, within a time budget drawn from its clock; a greedy one-move choice
// is the fallback when no depth was searched to the end.
#include "machine_player.h"

#include <algorithm>
#include <iostream>
#include <vector>

#include "alpha_beta_search.h"
#include "antichess_board.h"
#include "check.h"
#include "debug.h"
#include "game.h"
#include "game_journal.h"
#include "position_hash.h"
#include "random_source.h"
#include "search_pool.h"

// The score of a won line and the starting value of best.
static const long win_score = 2147483647L;

// Each decision builds at most this many move nodes. A move node is 32
// bytes, and so is a move list; with the generators' moves and the move
// lists a search allocates about 110 bytes per move node (measured by the
// search benchmark), so two million nodes take about 210 MiB of heap, far below
// 1 GiB.
long machine_player::node_limit = 2000000;
long machine_player::last_nodes = 0;
search_report machine_player::last_report;

// Deepening also stops at this depth, so that the recursion (one frame per
// level) stays far from the stack's end whatever the budget: after a win
// is found each depth ends at its first move and the loop would otherwise
// go on deepening one line until the budget runs out.
static const int max_depth = 4000;

// The search tree, kept and grown from one depth to the next. Each position
// is reached by a move node; once expanded it has one move list per player
// (player 0's first), each holding the nodes of that player's moves from the
// position in the generator's order, fewer when the expansion was cut off.
struct move_list;

struct move_node : public gc_object {
  move* m = nullptr;           // the move leading here; null at the root
  long value = 0;              // the move's value for the machine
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

struct search_state {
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
static long add_score(long score, long v) {
  if (v >= win_score) return win_score;
  long sum = score + v;
  if (sum > win_score) return win_score;
  if (sum < -win_score) return -win_score;
  return sum;
}

// The serial of the next computer made in this process.
static std::uint64_t next_serial = 1;

machine_player::machine_player(long total_time, bool moves_by_itself)
    : player("Untitled Player", total_time),
      can_go(moves_by_itself),
      level(1),
      given_earlier(nullptr),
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

// The caps of levels 1 to 8. Level 1 ends at its node limit (two seconds
// from the start position on an idle development machine, some ten on a
// busy one) before the hard cap; levels 2 to 4 end their last depth in a
// tenth of a second there, so ten seconds is far beyond anything but a
// freak position; levels 5 to 7 stop at their depth and level 8 deepens
// until its time is spent, so they get the whole cap.
static const long level_caps_ms[max_level] = {
    machine_player::move_time_cap_ms, 10000, 10000, 10000,
    machine_player::move_time_cap_ms, machine_player::move_time_cap_ms,
    machine_player::move_time_cap_ms, machine_player::move_time_cap_ms};

long machine_player::level_time_cap_ms(int l) {
  if (l < min_level) l = min_level;
  if (l > max_level) l = max_level;
  return std::min(level_caps_ms[l - min_level], move_time_cap_ms);
}

// The share of a lobby move's time levels 2 to 7 take at least, and the
// most that share may be (levels 1 and 8 take none: level 1 ends at its
// node limit, level 8 searches until its budget is spent).
static const int pace_percent[max_level] = {0, 10, 15, 25, 35, 50, 70, 0};
static const long pace_cap_ms[max_level] = {0,    800,  1500, 2500,
                                            4000, 6000, 9000, 0};

machine_player::pace machine_player::lobby_pace(int l, long time_left_ms,
                                                long increment_ms) {
  if (l < min_level) l = min_level;
  if (l > max_level) l = max_level;
  long left = std::max(0L, time_left_ms);
  long share = left / 40 + std::max(0L, increment_ms);
  pace p;
  // Level 1, the beginner's, ends at its node limit in a second or two on
  // an idle machine; on a busy one its time ends it no later.
  long cap = l == min_level ? 2000 : level_time_cap_ms(l);
  p.budget_ms = std::min({share, left / 2, cap});
  p.least_ms = std::min({share * pace_percent[l - min_level] / 100,
                         pace_cap_ms[l - min_level], left / 4, p.budget_ms});
  return p;
}

long machine_player::search_budget() {
  if (given_budget >= 0) return given_budget;
  bring_up_to_date();
  if (game_->is_live())
    return lobby_pace(level, time_left_ms(), game_->increment_ms()).budget_ms;
  return std::min(game_->get_board()->suggest_time(time_left_ms()),
                  level_time_cap_ms(level));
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
  if (is_associated() && game_->winner() == -1 && out_of_time())
    consider_forfeiting();  // the game stops both clocks
  if (clock_running()) stop_clock();
}

bool machine_player::set_level(int l) {
  if (l < min_level || l > max_level) return false;
  level = l;
  if (game_) game_->record("level", string_of(number), string_of(l));
  return true;
}

int machine_player::choose_move_index() {
  if (level > 1) {
    int index = choose_by_alpha_beta();
    if (index >= 0) return index;
    // The one-move choice follows (search_finished with -1).
    if (index == move_refused_by_rules) return -1;
  }
  move* chosen = search();
  if (chosen == nullptr) return -1;
  move_generator* all = game_->get_board()->valid_moves(number);
  move* m;
  for (int i = 0; all->get(m); i++)
    if (*m == *chosen) return i;
  return -1;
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
  if (given_earlier) return *given_earlier;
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
  board* copy = game_->get_board()->clone();
  antichess_board* b = tag_cast<antichess_board>(*copy);
  if (b == nullptr) return -1;
  std::vector<std::uint64_t> before = earlier_positions();
  long budget = search_budget();
  if (memory_)
    memory_->begin(memory_owner_,
                   alpha_beta_search::table_bytes(level_settings(level)));
  alpha_beta_search s(level, random_u64(), memory_);
  listed_move best;
  if (!s.choose(b, budget, best, &before)) return -1;
  const search_report& r = s.report();
  last_report = r;
  if (debug_output())
    std::cerr << "Level " << level << ": time to think " << budget
              << ", depth " << r.depth << ", " << r.nodes << " positions in "
              << r.elapsed_ms << " ms, score " << r.score
              << (r.random ? ", a random move" : "") << "\n";
  // The move's place in the rules' own list of the game board's moves: the
  // search lists moves with a generator of its own, so its choice is
  // played only when the rules list it too.
  chess_capture_move wanted = best.as_move();
  move_generator* all = game_->get_board()->valid_moves(number);
  move* m;
  for (int i = 0; all->get(m); i++)
    if (*m == wanted) return i;
  std::cerr << "Level " << level << " chose "
            << move_text(wanted.get_path(), best.taken != chess_display_board::none)
            << ", which the rules refuse: the one-move choice is made\n";
  return move_refused_by_rules;
}

void machine_player::try_alpha() {
  if (level > 1) {
    // The choice is made in its own frame, like the search below.
    int index = choose_by_alpha_beta();
    if (index >= 0 || index == move_refused_by_rules) {
      search_finished(index >= 0 ? index : -1);
      return;
    }
  }
  // The search runs in its own frame, so that its tree and board copy are
  // unreachable before the move is made: the move notifies the opponent,
  // who may search in turn inside this call.
  move* chosen = search();
  if (chosen != nullptr)
    make_move(game_, *chosen, number, this);
  else
    try_simple();
}

move* machine_player::search() {
  board* copy = game_->get_board()->clone();
  move_node* root = new move_node();
  search_state s;
  s.best = -2147483647L;
  s.best_move = nullptr;
  s.chosen = nullptr;
  s.nodes = 0;

  s.budget = search_budget();
  s.start = time_left_ms();
  // The trace of a search: its budget, each depth with the time left, a dot
  // for each level of moves generated.
  bool trace = debug_output();
  if (trace) std::cerr << "Time to think " << s.budget << "\n";

  for (int depth = 0;; depth++) {
    bring_up_to_date();
    if (s.start - time_left_ms() >= s.budget) break;
    if (s.nodes >= node_limit || depth > max_depth) break;
    bring_up_to_date();
    if (trace)
      std::cerr << time_left_ms() << "\n"
                << "Starting depth " << depth << "\n";
    if (!descend(root, copy, depth, 0, s, win_score, true, nullptr)) break;
    s.chosen = s.best_move;
    if (trace) std::cerr << "\n";
  }
  if (trace) std::cerr << "\n";
  last_nodes = s.nodes;
  return s.chosen;
}

bool machine_player::descend(move_node* node, board* b, int depth, long score,
                             search_state& s, long cutoff, bool top,
                             move* first) {
  if (depth == 0) do_level(node, b, score, s, cutoff, first, top);
  for (move_list* list = node->lists; list != nullptr; list = list->next) {
    int p = list->mover;
    for (move_node* n = list->first; n != nullptr; n = n->next) {
      b->apply(*n->m, p);
      descend(n, b, depth - 1, add_score(score, n->value), s, cutoff, false,
              top ? n->m : first);
      if (b->unapply(*n->m, p) != 1) return false;
      if (s.best >= cutoff) return true;
      bring_up_to_date();
      if (s.start - time_left_ms() > s.budget) return false;
      // The tree's size cap ends the search as the budget does.
      if (s.nodes >= node_limit) return false;
    }
  }
  return true;
}

void machine_player::do_level(move_node* node, board* b, long score,
                              search_state& s, long cutoff, move* first,
                              bool top) {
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
    while (s.nodes < node_limit && list->gen->get(m)) {
      long v = b->eval_move_delta(number, *m, p);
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
