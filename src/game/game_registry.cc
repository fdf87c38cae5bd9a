#include "game_registry.h"

#include <cstdio>
#include <sstream>
#include <string>

#include "antichess_board.h"
#include "alpha_beta_search.h"
#include "board_file.h"
#include "check.h"
#include "game.h"
#include "game_journal.h"
#include "game_keeper.h"
#include "human_player.h"
#include "lobby.h"
#include "machine_player.h"
#include "metrics.h"

namespace {

// The text of a board file in the data folder, empty when it cannot be read.
std::string board_file_text(const string& name) {
  std::string text;  // left empty when the file cannot be read
  read_board_file(".", name.get_chars(), text);
  return text;
}

}  // namespace

game_registry::game_registry(lobby* people, game_home* home)
    : people_(people),
      home_(home),
      games_(new map<string, game*>(0)),
      told_(new map<string, game*>(0)) {}

creation_refusal game_registry::make(const game_order& order, game*& made) {
  if (!name_refusal(order.name).empty()) return creation_refusal::bad_name;
  if (!order.person_opponent &&
      (order.level < min_level || order.level > max_level))
    return creation_refusal::bad_level;
  std::istringstream in(order.board_text_given
                            ? order.board_text
                            : board_file_text(order.board_file));
  char active = 'W';
  int file_wtime = 0, file_btime = 0;
  if (order.refereed) {
    char ignored;
    in >> ignored >> file_wtime >> file_btime;
  } else {
    if (!(in >> active) || (active != 'W' && active != 'B'))
      return creation_refusal::no_side_to_move;
    in >> file_wtime >> file_btime;
    if (!in.good() && !in.eof()) return creation_refusal::unreadable_times;
  }
  long wtime = order.white_time_given ? order.white_ms : file_wtime;
  long btime = order.black_time_given ? order.black_ms : file_btime;

  antichess_board* b = new antichess_board(in);
  if (!order.refereed && !b->initialized_correctly()) {
    delete b;
    return creation_refusal::bad_board;
  }
  // The side to move is the one the file names.
  b->set_player_to_move(active == 'B' ? 1 : 0);
  // A player needs a positive time that fits the clock's 32 bits. This is
  // judged after the board so that a file ending after its colour line is
  // reported as a bad board file.
  if (wtime <= 0 || btime <= 0 || !ms_in_range(wtime) || !ms_in_range(btime)) {
    delete b;
    return wtime <= 0 || btime <= 0 ? creation_refusal::times_not_positive
                                    : creation_refusal::times_too_large;
  }

  bool white = order.creator_white;
  player* person =
      new human_player(order.name, white ? wtime : btime, people_, false);
  player* other;
  machine_player* computer = nullptr;
  if (order.person_opponent)
    other = new human_player("detached", white ? btime : wtime, people_, true);
  else
    other = computer = new machine_player(white ? btime : wtime, false);
  made = enlist(b, person, other, white);
  if (order.refereed) made->mark_refereed();
  // Before the computer may move: its first move is free too.
  if (order.live) made->mark_live(order.increment_ms);
  if (computer) {
    if (order.level != computer->get_level()) computer->set_level(order.level);
    if (order.computer_moves_by_itself) made->set_computer_moves(true);
  }
  return creation_refusal::none;
}

// Every game starts here, whichever way it was asked for: it gets its
// number and address from the site, its seats (the creator on the chosen
// side), its journal, and is served.
game* game_registry::enlist(board* b, player* creator, player* opponent,
                            bool creator_is_white) {
  std::string number = home_->fresh_number();
  player* white = creator_is_white ? creator : opponent;
  player* black = creator_is_white ? opponent : creator;
  home_->making(true);
  game* g = new game(b, white, black, home_->address_of(number),
                     home_->image_base(), creator_is_white);
  home_->making(false);
  home_->serve_game(number, g);
  CHECK(numbered(number) == g, "a new game is served under its number");
  if (shelf_) g->keep_journal(game_journal::create(shelf_, number, g));
  metrics::count("antichess_games_made_total");
  // A game decided before its first move (a side without a move) waits
  // for nobody.
  if (g->finished() && people_->is_detached(g)) people_->remove_from_detached(g);
  return g;
}

void game_registry::add(const std::string& number, game* g) {
  string key = str_of(number);
  if (games_->contains(key)) return;
  games_->add(key, g);
  games_->allowAutoResize();
}

void game_registry::remove(const std::string& number) {
  game* gone = nullptr;
  games_->remove(str_of(number), gone);
  told_->remove(str_of(number), gone);
}

game* game_registry::numbered(const std::string& number) const {
  game* g = nullptr;
  return games_->find(str_of(number), g) ? g : nullptr;
}

int game_registry::finished() const {
  int n = 0;
  mapping_generator<string, game*>* all = games_->mappings();
  string number;
  while (all->get(number))
    if (all->value()->finished()) n++;
  GC_free(all);
  return n;
}

void game_registry::retire_after(long long after_decided_ms,
                                 long long after_idle_ms) {
  retire_decided_ms_ = after_decided_ms;
  retire_idle_ms_ = after_idle_ms;
}

void game_registry::retire(long long now_ms) {
  array<string> done;
  array<game*> going;
  array<string> ended;
  array<game*> ending;
  mapping_generator<string, game*>* all = games_->mappings();
  string number;
  while (all->get(number)) {
    game* g = all->value();
    // A journal whose last records wait for their round is looked at on a
    // later walk: the keeper reads the game's end from the disk.
    game* told = nullptr;
    if (keeper_ && ended.length() < finished_per_walk && g->finished() &&
        g->journal() && g->journal()->settled() &&
        !(told_->find(number, told) && told == g)) {
      ended.append(number);
      ending.append(g);
    }
    if (g->retirable(now_ms, retire_decided_ms_, retire_idle_ms_)) {
      done.append(number);
      going.append(g);
    }
  }
  GC_free(all);
  for (int i = 0; i < ended.length(); i++) {
    told_->store(ended[i], ending[i]);
    told_->allowAutoResize();
    keeper_->finished(std_of(ended[i]), ending[i],
                      shelf_->path_of(std_of(ended[i])));
  }
  for (int i = 0; i < done.length(); i++) {
    std::string journal;
    if (game_journal* j = going[i]->journal()) journal = j->retire();
    if (keeper_) keeper_->let_go(std_of(done[i]), going[i], journal);
    home_->let_go(std_of(done[i]));
  }
}
