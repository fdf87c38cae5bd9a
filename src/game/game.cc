// A game: one board, two players, the moves made, the message log and the
// result. Its pages and requests live with the pages.
#include "game.h"

#include <sstream>

#include "check.h"
#include "event_loop.h"
#include "chess_display_board.h"
#include "cookies.h"
#include "http_response.h"
#include "human_player.h"
#include "player.h"
#include "random_source.h"
#include "url_ops.h"

game::game(board* b, player* p0, player* p1, string uri, string image_base,
           bool creator_white)
    : player0(p0),
      player1(p1),
      board_(b),
      uri_(uri),
      image_base_(image_base),
      creator_is_white(creator_white),
      history(50),
      messages(),
      win(-1),
      taking_turns(false),
      last_request_ms(monotonic_ms()),
      decided_ms(0) {
  board_->associate(this, this);
  player0->associate(this);
  player1->associate(this);
  state_changed();
}

game::~game() {
  // The players' storage goes straight back to the collector; no player
  // destructor runs.
  GC_free(player0);
  player0 = nullptr;
  GC_free(player1);
  player1 = nullptr;
  delete board_;
  board_ = nullptr;
  // history and messages release their storage in their own destructors;
  // the move copies are left to the collector.
}

move_result game::apply(move& m, int p) {
  CHECK((p >= 0)&&(p < players()), "player out of range");
  if (win != -1) return game_decided;
  move_result r = board_->apply(m, p);
  if (r == move_made) {
    history.append(m.copy());
    // Players are told before win is refreshed: during these calls the
    // game still reports no winner, even when this move decided it. A
    // player may move at once from here, re-entering apply.
    get_player(p)->you_moved(m);
    get_player(1 - p)->opponent_moved(m, p);
  } else if (r == move_refused) {
    std::ostringstream text;
    m.display(nullptr, text);
    std::string shown = text.str();
    message(string("Invalid move: ") + string(shown.data(), (int)shown.size()));
  }
  int w = board_->winner();
  if (w != -1) win = w;
  note_decided(monotonic_ms());
  note_change();
  return r;
}

void game::forfeit(int p) {
  CHECK((p == 0)||(p == 1), "player forfeits but not actually a player");
  CHECK(win != p, "Winner wants to forfeit.");
  win = (p == 0) ? 1 : 0;
  note_decided(monotonic_ms());
  // The game is over: neither clock may go on counting.
  player0->stop_clock();
  player1->stop_clock();
  note_change();
}

void game::note_change() {
  version_++;
  if (event_loop* loop = event_loop::current()) loop->changed();
}

void game::note_decided(long long now_ms) {
  if (win != -1 && decided_ms == 0) decided_ms = now_ms;
}

void game::touch() {
  last_request_ms = monotonic_ms();
  note_decided(last_request_ms);
}

bool game::retirable(long long now_ms, long long after_decided_ms,
                     long long after_idle_ms) {
  // A decision that came some other way is noticed here at the latest.
  note_decided(now_ms);
  for (int p = 0; p < players(); p++)
    if (get_player(p)->is_thinking()) return false;
  if (decided_ms != 0) return now_ms - decided_ms >= after_decided_ms;
  return now_ms - last_request_ms >= after_idle_ms;
}

void game::state_changed() {
  player0->state_changed();
  player1->state_changed();
  note_change();
}

void game::message(string text) {
  // The oldest message makes room for the newest once the log is full.
  if (messages.length() == max_messages) messages.remove_at(0);
  messages.append(text);
  note_change();
}

int game::player_index(const player* p) const {
  if (p == player0) return 0;
  if (p == player1) return 1;
  return -1;
}

bool game::get_move(int i, move*& m) const {
  if (i < 0 || i >= number_moves()) return false;
  m = history[i];
  return true;
}

generator<move*>* game::move_history() const {
  return new history_gen(&history);
}

string game::uri_with_move() const {
  return uri_ + string_of(number_moves()) + "/";
}

long game::time_left(int p) const { return get_player(p)->get_time(); }

bool game::is_to_move(int p) const {
  const chess_display_board* b = tag_cast<chess_display_board>(*board_);
  return b == nullptr || b->current_player() == p;
}

void game::request_turn(player* p) {
  turns.append(p);
  if (taking_turns) return;  // the loop below, further up, takes it
  taking_turns = true;
  for (int next = 0; next < turns.length(); next++) turns[next]->take_turn();
  turns.clear();
  taking_turns = false;
}

void game::settle_clocks() {
  if (win != -1 || !ready_for(string())) return;
  for (int p = 0; p < players(); p++) {
    if (!is_to_move(p) || !get_player(p)->out_of_time()) continue;
    forfeit(p);
    return;
  }
}

bool game::ready_for(string uri) {
  // The JSON interface answers at once, also while the computer thinks: its
  // state shows the thinking, and its actions are judged as they come.
  if (first_component(extract_pathname(uri)) == "api") return true;
  for (int p = 0; p < players(); p++)
    if (get_player(p)->is_thinking()) return false;
  return true;
}

namespace {

// Equal keys, compared in time that does not depend on where they differ.
bool same_key(const string& a, const string& b) {
  if (a.length() != b.length()) return false;
  char* x = a.get_chars();
  char* y = b.get_chars();
  unsigned diff = 0;
  for (int i = 0; i < a.length(); i++)
    diff |= static_cast<unsigned char>(x[i]) ^ static_cast<unsigned char>(y[i]);
  return diff == 0;
}

// The name of the cookie holding a seat's key: the game's number and the
// seat, so that a browser keeps the keys of many games and both seats.
string key_cookie(const game& g, int seat) {
  return string("seat_") + last_component(g.uri()) + "_" + string_of(seat);
}

// 128 bits from the system's random source, in hexadecimal.
string fresh_key() {
  std::string hex = random_hex(16);
  return string(hex.data(), static_cast<int>(hex.size()));
}

}  // namespace

void game::grant_seat(int seat, http_response* answer) {
  CHECK(seat == 0 || seat == 1, "no such seat");
  keys[seat] = fresh_key();
  answer->set_cookie(key_cookie(*this, seat), keys[seat], url_path(uri_));
  note_change();
}

void game::revoke_seat(int seat, http_response* answer) {
  CHECK(seat == 0 || seat == 1, "no such seat");
  keys[seat] = string();
  answer->set_cookie(key_cookie(*this, seat), string(), url_path(uri_));
  note_change();
}

bool game::may_act_for(int seat, map<string, string>* headers) const {
  if (seat != 0 && seat != 1) return false;
  if (refereed) return true;
  // The seats whose key lets the request act: a person's seat its own, the
  // computer's seat any person's seat of the game.
  for (int s = 0; s < 2; s++) {
    bool counts = s == seat || (dynamic_cast<human_player*>(get_player(seat)) ==
                                    nullptr &&
                                dynamic_cast<human_player*>(get_player(s)));
    string held;
    if (counts && keys[s].length() > 0 &&
        request_cookie(headers, key_cookie(*this, s), held) &&
        same_key(held, keys[s]))
      return true;
  }
  return false;
}
