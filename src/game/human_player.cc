// A player whose moves come from a person's browser. Its panel and its
// requests live with the pages.
#include "human_player.h"

#include "check.h"
#include "game.h"
#include "game_journal.h"

human_player::human_player(string n, long total_time, lobby* s, bool detached)
    : player(n, total_time), attached(!detached), number(-1), lobby_(s) {}

void human_player::start_clock_if_to_move() {
  if (attached && game_->get_board()->valid_move_available(number))
    start_clock();
}

void human_player::you_moved(move& m) {
  player::you_moved(m);
  start_clock_if_to_move();
}

void human_player::opponent_moved(move& m, int mover) {
  player::opponent_moved(m, mover);
  start_clock_if_to_move();
}

void human_player::state_changed() {
  player::state_changed();
  consider_forfeiting();
  start_clock_if_to_move();
}

void human_player::associate(game* g) {
  player::associate(g);
  number = g->player_index(this);
  if (!attached) lobby_->add_to_detached(g, number);
}

bool human_player::open_for_joining() const {
  return lobby_->is_detached(game_);
}

void human_player::detach() {
  stop_clock();
  // A decided game is not offered: its seat stays empty.
  if (!game_->finished()) lobby_->add_to_detached(game_, number);
  attached = false;
  game_->record("detach", string_of(number));
  // A lobby game's clocks wait for both seats to be taken.
  if (game_->is_live()) game_->fit_clocks();
}

// Takes the seat over. Normally the game is listed with this free seat and
// leaves the list. When both seats had been left the game is no longer
// listed; it is then listed again with the other seat, which is still
// free, so the table keeps exactly the games with one free seat and a
// stale join form can never reach the check of remove_from_detached.
void human_player::attach(string newname) {
  if (lobby_->is_detached(game_)) {
    lobby_->remove_from_detached(game_);
  } else {
    int other = 1 - number;
    human_player* h = dynamic_cast<human_player*>(game_->get_player(other));
    if (h != nullptr && !h->is_attached())
      lobby_->add_to_detached(game_, other);
  }
  attached = true;
  CHECK(newname.length() > 0, "name never specified");
  name = newname;
  // The clock starts at once when the seat taken is to move.
  if (!clock_running()) start_clock_if_to_move();
  game_->record("attach", string_of(number), name);
  // Both seats taken, a lobby game's clock may start.
  if (game_->is_live()) game_->fit_clocks();
}
