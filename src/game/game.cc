// A game: one board, two players, the moves made, the message log and the
// result. Its pages and requests live with the pages.
#include "game.h"

#include <time.h>

#include <sstream>

#include "check.h"
#include "event_loop.h"
#include "chess_display_board.h"
#include "chess_capture_move.h"
#include "game_journal.h"
#include "html_escape.h"
#include "lobby.h"
#include "human_player.h"
#include "machine_player.h"
#include "metrics.h"
#include "player.h"
#include "random_source.h"
#include "sha256.h"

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
  started_wall_ms_ = wall_clock_ms();
  board_->associate(this, this);
  player0->associate(this);
  player1->associate(this);
  // The starting position as a board file, before any move; none for a
  // board that did not read (a referee's game without a board file).
  const chess_display_board* cb = tag_cast<chess_display_board>(*board_);
  if (cb && cb->initialized_correctly()) {
    std::ostringstream text;
    cb->save(text);
    std::string saved = text.str();
    start_text_ = str_of(saved);
  }
  state_changed();
  // A position in which a side has no move is decided before any move, by
  // the rule that decides after one: no clock runs and no computer thinks.
  // A rebuilt game decides again from the same start.
  notice_result(false);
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
  if (finished()) return game_decided;
  // A journal written before the limit was set is rebuilt whole.
  if (at_ply_limit() && !replaying_) {
    message(ply_limit_text);
    return move_refused;
  }
  move_result r = board_->apply(m, p);
  if (r == move_made) {
    // A move made while the mover's clock may run earns the increment,
    // kept in the move's record.
    bool paid = live_ && clock_may_run(p);
    moved_[p]++;
    if (paid && increment_ms_ > 0) get_player(p)->add_time_ms(increment_ms_);
    history.append(m.copy());
    // Before the players hear of it: what they do in turn (a computer's
    // reply, a loss on time) is recorded after it. Without a journal the
    // version still moves on.
    std::string text = "?";
    if (chess_capture_move* cm = tag_cast<chess_capture_move>(m))
      text = move_text(cm->get_path());
    record("move", string_of(p), str_of(text));
    move_versions_.append(version_);
    // Players are told before win is refreshed: during these calls the
    // game still reports no winner, even when this move decided it. A
    // player may move at once from here, re-entering apply.
    get_player(p)->you_moved(m);
    get_player(1 - p)->opponent_moved(m, p);
  }
  // A move made decides again when it is replayed; a refused one is not
  // replayed, so the result it brought to light is recorded.
  notice_result(r != move_made);
  // The side to move now plays the move it asked for in advance.
  if (r == move_made && !finished() && premove_set_[1 - p]) play_premove(1 - p);
  return r;
}

void game::play_premove(int seat) {
  chess_display_board::path wanted = premove_[seat];
  premove_set_[seat] = false;
  chess_display_board* b = tag_cast<chess_display_board>(*board_);
  if (!b || !is_to_move(seat)) return;
  // It takes no thinking time: the clock its turn started is put back.
  player* pl = get_player(seat);
  long long left = pl->micros_left();
  if (pl->clock_running()) {
    pl->stop_clock();
    pl->restore_time_us(left);
  }
  chess_capture_move m(wanted.from, wanted.to, b);
  // A move the rules now refuse is dropped without a word; its clock runs
  // as for any turn.
  if (person_move(seat, m) != refusal::none) fit_clocks();
}

void game::clear_premoves() {
  if (!premove_set_[0] && !premove_set_[1]) return;
  premove_set_[0] = premove_set_[1] = false;
  note_change();
}

void game::drop_premove(int seat) {
  if (!premove_set_[seat]) return;
  premove_set_[seat] = false;
  note_change();
}

game::refusal game::premove(int seat, const chess_display_board::path* m) {
  CHECK(seat == 0 || seat == 1, "no such seat");
  if (!live_) return refusal::not_live;
  if (finished()) return refusal::game_over;
  if (!person_seated(seat)) return refusal::not_seated;
  if (m == nullptr) {
    drop_premove(seat);
    return refusal::none;
  }
  if (is_to_move(seat)) return refusal::your_turn;
  premove_set_[seat] = true;
  premove_[seat] = *m;
  note_change();
  return refusal::none;
}

bool game::pending_premove(int seat, chess_display_board::path& m) const {
  if (seat != 0 && seat != 1) return false;
  if (!premove_set_[seat]) return false;
  m = premove_[seat];
  return true;
}

void game::mark_live(long increment_ms) {
  live_ = true;
  increment_ms_ = increment_ms;
  // A clock started before the mark (a new game's creator to move) was
  // held all along.
  for (int p = 0; p < 2; p++) {
    player* pl = get_player(p);
    if (!pl->clock_running() || clock_may_run(p)) continue;
    pl->stop_clock();
    if (moved_[p] == 0) pl->restore_time_us(pl->starting_time() * 1000LL);
  }
  fit_clocks();
  record("live", string_of(increment_ms));
}

bool game::seat_free(int seat) const {
  human_player* h = dynamic_cast<human_player*>(get_player(seat));
  return h && !h->is_attached();
}

bool game::person_seated(int seat) const {
  human_player* h = dynamic_cast<human_player*>(get_player(seat));
  return h && h->is_attached();
}

bool game::seat_open(int seat) const {
  human_player* h = dynamic_cast<human_player*>(get_player(seat));
  return h && !h->is_attached() && !finished() && h->open_for_joining();
}

bool game::clock_may_run(int seat) const {
  if (!live_) return true;
  if (finished() || moved_[seat == 1 ? 1 : 0] == 0) return false;
  for (int p = 0; p < 2; p++)
    if (seat_free(p)) return false;
  return true;
}

void game::fit_clocks() {
  for (int p = 0; p < 2; p++) {
    player* pl = get_player(p);
    if (pl->clock_running() && !clock_may_run(p) && !pl->is_thinking())
      pl->stop_clock();
    if (human_player* h = dynamic_cast<human_player*>(pl))
      if (!finished() && is_to_move(p) && !h->clock_running())
        h->start_clock_if_to_move();
  }
}

game::refusal game::abort(int seat) {
  CHECK(seat == 0 || seat == 1, "no such seat");
  if (!live_) return refusal::not_live;
  if (finished()) return refusal::game_over;
  if (moved_[0] > 0 && moved_[1] > 0) return refusal::too_late;
  ending_ = ending::aborted;
  note_decided(monotonic_ms());
  player0->stop_clock();
  player1->stop_clock();
  clear_premoves();
  leave_lobby();
  record("abort", string_of(seat));
  return refusal::none;
}

game::refusal game::may_rematch(int seat) const {
  CHECK(seat == 0 || seat == 1, "no such seat");
  if (!live_) return refusal::not_live;
  for (int p = 0; p < 2; p++)
    if (!person_seated(p)) return refusal::not_seated;
  if (!finished()) return refusal::not_over;
  if (next_.length() > 0) return refusal::rematched;
  return refusal::none;
}

game::refusal game::offer_rematch(int seat) {
  refusal why = may_rematch(seat);
  if (why != refusal::none) return why;
  if (rematch_offer_ == seat) return refusal::none;
  rematch_offer_ = seat;
  rematch_declined_ = false;
  note_change();
  return refusal::none;
}

game::refusal game::decline_rematch(int seat) {
  refusal why = may_rematch(seat);
  if (why != refusal::none) return why;
  if (rematch_offer_ != 1 - seat) return refusal::no_offer;
  rematch_offer_ = -1;
  rematch_declined_ = true;
  note_change();
  return refusal::none;
}

// The last component of a game's address ("http://h/12/" -> "12"): its
// number.
static string last_component_of(const string& uri) {
  std::string text = std_of(uri);
  while (!text.empty() && text.back() == '/') text.pop_back();
  size_t slash = text.rfind('/');
  return str_of(slash == std::string::npos ? text : text.substr(slash + 1));
}

void game::rematch_made(const string& next, const int next_seat[2]) {
  CHECK(next.length() > 0 && next_.length() == 0, "one rematch a game");
  next_ = next;
  next_seat_[0] = next_seat[0];
  next_seat_[1] = next_seat[1];
  rematch_offer_ = -1;
  array<string> f;
  f.append(next);
  f.append(string_of(next_seat[0]));
  f.append(string_of(next_seat[1]));
  record("rematch", f);
  // The rematch learns what it is (a replay finds it recorded there).
  if (replaying_) return;
  lobby* l = lobby_of();
  if (game* made = l ? l->game_numbered(next) : nullptr)
    made->mark_rematch_of(last_component_of(uri_));
}

void game::mark_rematch_of(const string& earlier) {
  if (rematch_of_.length() > 0 || earlier.length() == 0) return;
  rematch_of_ = earlier;
  record("rematch_of", earlier);
}

lobby* game::lobby_of() const {
  for (int p = 0; p < 2; p++)
    if (human_player* h = dynamic_cast<human_player*>(get_player(p)))
      return h->get_lobby();
  return nullptr;
}

bool game::claim_next_seat(int seat, game*& next, int& next_seat,
                           string& key) {
  if (next_.length() == 0 || (seat != 0 && seat != 1) || next_granted_[seat])
    return false;
  forgo_next_seat(seat);
  lobby* l = lobby_of();
  next = l ? l->game_numbered(next_) : nullptr;
  if (!next) return false;
  next_seat = next_seat_[seat];
  key = next->grant_seat(next_seat);
  return true;
}

void game::forgo_next_seat(int seat) {
  CHECK(seat == 0 || seat == 1, "no such seat");
  if (next_.length() == 0 || next_granted_[seat]) return;
  next_granted_[seat] = true;
  record("claimed", string_of(seat));
}

void game::leave_lobby() {
  lobby* l = lobby_of();
  if (l && l->is_detached(this)) l->remove_from_detached(this);
}

void game::notice_result(bool record_it) {
  int w = board_->winner();
  if (w != -1 && w != win) {
    win = w;
    ending_ = ending::no_moves;
    // The game is over: no clock goes on, also not the one the move just
    // started (the side that ran out of moves need not be the one to move).
    player0->stop_clock();
    player1->stop_clock();
    clear_premoves();
    leave_lobby();
    if (record_it) record("decided", string_of(w));
  }
  note_decided(monotonic_ms());
}

game::refusal game::person_move(int seat, move& m) {
  CHECK(seat == 0 || seat == 1, "no such seat");
  if (finished()) return refusal::game_over;
  if (!is_to_move(seat)) return refusal::not_your_turn;
  switch (apply(m, seat)) {
    case move_made:
      return refusal::none;
    case game_decided:
      return refusal::game_over;
    default:  // apply refuses every move at the limit, saying so
      return at_ply_limit() ? refusal::move_limit : refusal::illegal;
  }
}

game::refusal game::resign(int seat) {
  CHECK(seat == 0 || seat == 1, "no such seat");
  if (win == seat) return refusal::already_won;
  if (finished()) return refusal::game_over;
  forfeit(seat, ending::resignation);
  return refusal::none;
}

game::refusal game::take_seat(int seat, const string& name, string& key) {
  human_player* h = dynamic_cast<human_player*>(get_player(seat));
  if (!h || h->is_attached()) return refusal::seat_taken;
  if (finished()) return refusal::game_over;
  if (!name_refusal(name).empty()) return refusal::bad_name;
  if (!h->open_for_joining()) return refusal::not_open;
  h->attach(name);
  key = grant_seat(seat);
  return refusal::none;
}

game::refusal game::leave_seat(int seat) {
  human_player* h = dynamic_cast<human_player*>(get_player(seat));
  if (!h || !h->is_attached()) return refusal::seat_free;
  h->detach();
  revoke_seat(seat);
  drop_premove(seat);
  // A key of the rematch its browser has not claimed is nobody's now: the
  // seat it was for is left there too.
  if (next_.length() > 0 && !next_granted_[seat]) {
    forgo_next_seat(seat);
    lobby* l = lobby_of();
    game* next = l ? l->game_numbered(next_) : nullptr;
    if (next && next->person_seated(next_seat_[seat]))
      next->leave_seat(next_seat_[seat]);
  }
  return refusal::none;
}

game::refusal game::rename(int seat, const string& name) {
  CHECK(seat == 0 || seat == 1, "no such seat");
  if (!name_refusal(name).empty()) return refusal::bad_name;
  get_player(seat)->set_name(name);
  return refusal::none;
}

machine_player* game::computer(int* seat) const {
  for (int s = 0; s < 2; s++)
    if (machine_player* m = dynamic_cast<machine_player*>(get_player(s))) {
      if (seat) *seat = s;
      return m;
    }
  return nullptr;
}

game::refusal game::set_computer_moves(bool on) {
  machine_player* m = computer();
  if (!m) return refusal::no_computer;
  m->set_can_go(on);
  // Moving by itself, it moves now when its turn has come.
  if (on) m->try_move();
  return refusal::none;
}

game::refusal game::set_computer_level(int level) {
  machine_player* m = computer();
  if (!m) return refusal::no_computer;
  return m->set_level(level) ? refusal::none : refusal::bad_level;
}

game::refusal game::set_clock(int seat, long ms) {
  CHECK(seat == 0 || seat == 1, "no such seat");
  if (ms < 0) return refusal::negative_time;
  if (ms > max_time_ms) return refusal::time_too_large;
  get_player(seat)->set_time(ms);
  return refusal::none;
}

void game::forfeit(int p, ending why) {
  CHECK((p == 0)||(p == 1), "player forfeits but not actually a player");
  CHECK(win != p, "Winner wants to forfeit.");
  win = (p == 0) ? 1 : 0;
  ending_ = why;
  note_decided(monotonic_ms());
  // The game is over: neither clock may go on counting.
  player0->stop_clock();
  player1->stop_clock();
  clear_premoves();
  leave_lobby();
  record(why == ending::time ? "timeout" : "forfeit", string_of(p));
}

void game::note_change() {
  if (journal_ && version_ >= version_ceiling_) {
    long ceiling = version_ + version_step;
    if (!journal_->record("versions", string_of(ceiling))) return;
    version_ceiling_ = ceiling;
  }
  version_++;
  if (event_loop* loop = event_loop::current()) loop->subject_changed(this);
}

void game::resume_versions(long floor) {
  if (floor > version_) version_ = floor;
  version_++;
  for (int i = 0; i < move_versions_.length(); i++)
    move_versions_[i] = version_;
  // The next change records a ceiling above this version first.
  version_ceiling_ = 0;
}

int game::ply_at_version(long v) const {
  // The first move whose version is past v.
  int low = 0, high = move_versions_.length();
  while (low < high) {
    int mid = low + (high - low) / 2;
    if (move_versions_[mid] <= v)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

// A change its journal did not keep is not shown to watchers: the game is
// rebuilt from its journal (journal_shelf::take_failed) instead.
void game::record(const char* keyword) {
  if (journal_ && !journal_->record(keyword)) return;
  note_change();
}

void game::record(const char* keyword, const string& a) {
  if (journal_ && !journal_->record(keyword, a)) return;
  note_change();
}

void game::record(const char* keyword, const string& a, const string& b) {
  if (journal_ && !journal_->record(keyword, a, b)) return;
  note_change();
}

void game::record(const char* keyword, const array<string>& fields) {
  if (journal_ && !journal_->record(keyword, fields)) return;
  note_change();
}

void game::note_decided(long long now_ms) {
  if (!finished() || decided_ms != 0) return;
  decided_ms = now_ms;
  // A rebuilt game's end was counted before the restart.
  if (replaying_) return;
  static const char* const reasons[] = {
      "", "reason=\"no_moves\"", "reason=\"time\"",
      "reason=\"resignation\"", "reason=\"aborted\""};
  int why = static_cast<int>(ending_);
  if (why > 0 && why < 5)
    metrics::count("antichess_games_finished_total", reasons[why]);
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

void game::message(string words) { message(string(), words); }

void game::message(string name, string words) {
  // The oldest message makes room for the newest once the log is full.
  if (messages.length() == max_messages) messages.remove_at(0);
  messages.append(new game_message(name, words, false));
  record("message", html_escape(name) + words);
}

void game::recorded_message(string html) {
  if (messages.length() == max_messages) messages.remove_at(0);
  messages.append(new game_message(string(), html, true));
  record("message", html);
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

bool game::settle_time(int seat) {
  CHECK(seat == 0 || seat == 1, "no such seat");
  if (finished() || replaying_ || !get_player(seat)->out_of_time())
    return false;
  forfeit(seat, ending::time);
  return true;
}

void game::settle_clocks() {
  if (finished() || thinking()) return;
  for (int p = 0; p < players(); p++)
    if (is_to_move(p) && settle_time(p)) return;
}

bool game::thinking() const {
  for (int p = 0; p < players(); p++)
    if (get_player(p)->is_thinking()) return true;
  return false;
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

// 128 bits from the system's random source, in hexadecimal.
string fresh_key() {
  std::string hex = random_hex(16);
  return str_of(hex);
}

}  // namespace

// The digest the game keeps of a key.
static string digest_of(const string& key) {
  return str_of(sha256_hex(std_of(key)));
}

string game::grant_seat(int seat) {
  CHECK(seat == 0 || seat == 1, "no such seat");
  string key = fresh_key();
  keys[seat] = digest_of(key);
  record("key", string_of(seat), keys[seat]);
  return key;
}

void game::revoke_seat(int seat) {
  CHECK(seat == 0 || seat == 1, "no such seat");
  keys[seat] = string();
  record("key", string_of(seat), "-");
}

void game::restore_key(int seat, string hash) {
  CHECK(seat == 0 || seat == 1, "no such seat");
  keys[seat] = hash;
}

void game::restore_winner(int p) {
  CHECK(p == 0 || p == 1, "no such player");
  win = p;
  ending_ = ending::no_moves;
  leave_lobby();
  note_decided(monotonic_ms());
}

void game::mark_refereed() {
  refereed = true;
  record("referee");
}

bool game::may_act_for(int seat, const held_keys& held) const {
  if (seat != 0 && seat != 1) return false;
  if (refereed) return true;
  // The seats whose key lets the request act: a person's seat its own, the
  // computer's seat any person's seat of the game.
  for (int s = 0; s < 2; s++) {
    bool counts = s == seat || (dynamic_cast<human_player*>(get_player(seat)) ==
                                    nullptr &&
                                dynamic_cast<human_player*>(get_player(s)));
    if (counts && keys[s].length() > 0 && held.key[s].length() > 0 &&
        same_key(digest_of(held.key[s]), keys[s]))
      return true;
  }
  return false;
}
