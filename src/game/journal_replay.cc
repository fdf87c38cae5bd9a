// Replay: rebuilding a game from its journal, each game made through the
// same constructors and model methods as a live one, its records applied
// in order; and the recovery of a journal file around it.
#include "journal_replay.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>

#include "antichess_board.h"
#include "board_file.h"
#include "chess_capture_move.h"
#include "game.h"
#include "game_journal.h"
#include "human_player.h"
#include "journal_reader.h"
#include "lobby.h"
#include "machine_player.h"

namespace {

// A seat field: "0" or "1".
bool seat_of(const string& field, int& seat) {
  if (field == "0" || field == "1") {
    seat = field == "1" ? 1 : 0;
    return true;
  }
  return false;
}

bool is_digest(const string& field) {
  if (field.length() != 64) return false;
  for (int i = 0; i < 64; i++) {
    char c = field[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A starting clock in microseconds as the milliseconds a player starts
// with; false when the game could not have started with it.
bool starting_ms(long long us, long& ms) {
  if (us <= 0 || us > max_time_ms * 1000LL) return false;
  ms = static_cast<long>((us + 999) / 1000);
  return true;
}

void restore_clocks(game* g, const journal_record* r) {
  for (int p = 0; p < 2; p++) g->get_player(p)->restore_time_us(r->clocks[p]);
}

// A version ceiling as written: at most 14 digits, so that versions stay
// far below what a request's number reads (leading_decimal, 10^15) and
// what a script's numbers hold exactly (2^53).
bool ceiling_of(const string& field, long& ceiling) {
  std::string t = std_of(field);
  if (t.empty() || t.size() > 14 ||
      t.find_first_not_of("0123456789") != std::string::npos)
    return false;
  ceiling = std::stol(t);
  return true;
}

}  // namespace

int unserved_lobby::index_of(game* g) const {
  for (int i = 0; i < listed_.length(); i++)
    if (listed_[i] == g) return i;
  return -1;
}

// As the site's lobby does: a second seat left takes the game off.
void unserved_lobby::add_to_detached(game* g, int) {
  int i = index_of(g);
  if (i < 0)
    listed_.append(g);
  else
    listed_.remove_at(i);
}

void unserved_lobby::remove_from_detached(game* g) {
  int i = index_of(g);
  if (i >= 0) listed_.remove_at(i);
}

bool unserved_lobby::is_detached(game* g) {
  return !sealed_ && index_of(g) >= 0;
}

// Any record read counts, also one past a record that does not fit. A
// journal written before ceilings were recorded counted its versions from
// 0 in each run of the server, a count no run came near the milliseconds
// since 1970 with: the wall clock now is above them.
long journal_version_floor(const journal_reading* reading) {
  long floor = -1;
  for (int i = 1; i < reading->records.length(); i++) {
    const journal_record* r = reading->records[i];
    long ceiling;
    if (r->keyword == "versions" && ceiling_of(r->fields[0], ceiling) &&
        ceiling > floor)
      floor = ceiling;
  }
  return floor >= 0 ? floor : static_cast<long>(wall_clock_ms());
}


game* replay_journal(const std::string& number, const journal_reading* reading,
                     const replay_home& home, std::string& why,
                     long long& listed_at, int& misfit) {
  misfit = -1;
  lobby* where = home.where;
  journal_record* c = reading->records[0];
  const array<string>& f = c->fields;
  if (std_of(f[0]) != number) {
    why = "its creation record names another game";
    return nullptr;
  }
  if (!(f[1] == "w" || f[1] == "b")) {
    why = "the creator's side is neither w nor b";
    return nullptr;
  }
  bool creator_white = f[1] == "w";
  // The starting board file: side to move, clocks (ignored), position. A
  // game started without one (a referee's, when the data folder has no
  // initial.brd) has the board that reads from nothing, as it had then.
  std::istringstream in(std_of(f[2]));
  antichess_board* b;
  if (f[2].length() == 0) {
    b = new antichess_board(in);
  } else {
    char active = 0;
    long ignored_w = 0, ignored_b = 0;
    in >> active >> ignored_w >> ignored_b;
    if (active != 'W' && active != 'B') {
      why = "the starting board names no side to move";
      return nullptr;
    }
    b = new antichess_board(in);
    if (!b->initialized_correctly()) {
      delete b;
      why = "the starting board is not a board";
      return nullptr;
    }
    b->set_player_to_move(active == 'B' ? 1 : 0);
  }

  player* seats[2];
  int computers = 0;
  for (int p = 0; p < 2; p++) {
    const string& kind = f[3 + 3 * p];
    const string& name = f[4 + 3 * p];
    const string& seated = f[5 + 3 * p];
    long ms;
    if (!starting_ms(c->clocks[p], ms) || name.length() == 0 ||
        !(seated == "0" || seated == "1")) {
      why = "a player's clock, name or seat is not one a game starts with";
      return nullptr;
    }
    if (kind == "human") {
      seats[p] = new human_player(name, ms, where, seated == "0");
    } else if (kind == "computer") {
      machine_player* m = new machine_player(ms, false);
      if (m->get_name() != name) m->set_name(name);
      seats[p] = m;
      computers++;
    } else {
      why = "a player is neither human nor computer";
      return nullptr;
    }
  }
  if (computers > 1 || !(f[9] == "0" || f[9] == "1")) {
    why = "the players are not ones a game starts with";
    return nullptr;
  }
  bool go = f[9] == "1";
  if (where->game_numbered(str_of(number)) != nullptr) {
    why = "a game of the same number is served already";
    return nullptr;
  }
  game* g = new game(b, seats[0], seats[1], home.uri, home.image_base,
                     creator_white);
  // A game that is not rebuilt leaves no listing behind (a free seat lists
  // it as soon as it is made).
  auto give_up = [&](const std::string& reason) -> game* {
    why = reason;
    if (where->is_detached(g)) where->remove_from_detached(g);
    return nullptr;
  };
  g->set_replaying(true);
  g->set_started_at(c->wall_ms);
  restore_clocks(g, c);
  listed_at = c->wall_ms;

  for (int i = 1; i < reading->records.length(); i++) {
    journal_record* r = reading->records[i];
    const string& k = r->keyword;
    const array<string>& a = r->fields;
    int s = 0;
    bool seat_given = a.length() > 0 && seat_of(a[0], s);
    if (r->kind->names_seat() && !seat_given)
      return give_up("record " + std::to_string(i + 1) + " names no seat");
    player* who = g->get_player(s);
    human_player* h = dynamic_cast<human_player*>(who);
    machine_player* m = dynamic_cast<machine_player*>(who);
    restore_clocks(g, r);
    bool ok = true;
    if (k == "key") {
      ok = a[1] == "-" || is_digest(a[1]);
      if (ok) g->restore_key(s, a[1] == "-" ? string() : a[1]);
    } else if (k == "referee") {
      g->mark_refereed();
    } else if (k == "move") {
      chess_capture_move mv;
      ok = g->winner() == -1 && g->is_to_move(s) &&
           stomove(a[1], mv, g->get_board()) && g->apply(mv, s) == move_made;
    } else if (k == "think") {
      ok = m != nullptr;
    } else if (k == "timeout") {
      if (g->winner() != s) g->forfeit(s, game::ending::time);
    } else if (k == "forfeit") {
      // A journal written before "timeout" existed wrote this record for
      // a loss on time too: its clocks tell which.
      if (g->winner() != s)
        g->forfeit(s, g->get_player(s)->micros_left() <= 0
                          ? game::ending::time
                          : game::ending::resignation);
    } else if (k == "decided") {
      g->restore_winner(s);
    } else if (k == "name") {
      ok = a[1].length() > 0;
      if (ok) who->set_name(a[1]);
    } else if (k == "time") {
      // The record's clocks hold the time set.
    } else if (k == "attach") {
      ok = h != nullptr && !h->is_attached() && a[1].length() > 0 &&
           where->is_detached(g);
      if (ok) h->attach(a[1]);
      listed_at = r->wall_ms;
    } else if (k == "detach") {
      ok = h != nullptr && h->is_attached();
      if (ok) h->detach();
      listed_at = r->wall_ms;
    } else if (k == "setting") {
      ok = m != nullptr && (a[1] == "0" || a[1] == "1");
      go = a[1] == "1";
    } else if (k == "level") {
      ok = m != nullptr && a[1].length() == 1 && m->set_level(a[1][0] - '0');
    } else if (k == "message") {
      g->recorded_message(a[0]);
    } else if (k == "live") {
      // A game from the live lobby, with its increment in milliseconds.
      long inc = -1;
      std::string t = std_of(a[0]);
      if (!t.empty() && t.size() < 7 &&
          t.find_first_not_of("0123456789") == std::string::npos)
        inc = std::stol(t);
      ok = !g->is_live() && inc >= 0 && inc <= game::max_increment_s * 1000L;
      if (ok) g->mark_live(inc);
    } else if (k == "abort") {
      ok = g->abort(s) == game::refusal::none;
    } else if (k == "versions") {
      // Read for the version the game resumes at (journal_version_floor).
      long ceiling;
      ok = ceiling_of(a[0], ceiling);
    } else if (k == "rematch") {
      // Made between the two seated people of a finished lobby game.
      int there[2];
      ok = g->may_rematch(0) == game::refusal::none &&
           decimal_digits(std_of(a[0]), 20) && seat_of(a[1], there[0]) &&
           seat_of(a[2], there[1]) && there[0] != there[1];
      if (ok) g->rematch_made(a[0], there);
    } else if (k == "rematch_of") {
      ok = decimal_digits(std_of(a[0]), 20) && g->rematch_of().length() == 0;
      if (ok) g->mark_rematch_of(a[0]);
    } else if (k == "claimed") {
      ok = g->next_game().length() > 0;
      if (ok) g->forgo_next_seat(s);
    }
    if (!ok) {
      misfit = i;
      return give_up("record " + std::to_string(i + 1) + " (" + std_of(k) +
                     ") does not fit the game");
    }
    restore_clocks(g, r);
  }
  g->set_replaying(false);
  for (int p = 0; p < 2; p++)
    if (machine_player* m = dynamic_cast<machine_player*>(g->get_player(p)))
      m->set_can_go(go);
  return g;
}

game* recover_journal(journal_shelf* shelf, const std::string& number,
                      const replay_home& home, long shown,
                      long long& listed_at,
                      const std::function<void(game*)>& adopt) {
  const std::string name = number + ".journal";
  std::string text;
  if (!read_board_file(shelf->folder(), name, text)) return nullptr;
  if (!decimal_digits(number, 20)) {
    shelf->set_aside(name, "its name is not a game's number");
    return nullptr;
  }
  journal_reading* reading = read_journal(text);
  if (reading->result == journal_reading::damaged) {
    shelf->set_aside(name, std_of(reading->why));
    return nullptr;
  }
  // Before a record that does not fit is cut off with those after it.
  long floor = journal_version_floor(reading);
  std::string why;
  int misfit = -1;
  game* g = replay_journal(number, reading, home, why, listed_at, misfit);
  std::string bad = std_of(reading->why);
  if (!g && misfit > 0) {
    // The records before the one that does not fit make the game.
    bad = why;
    reading->records.remove_many(reading->records.length() - misfit);
    reading->whole_bytes = reading->records[misfit - 1]->end;
    reading->result = journal_reading::broken;
    g = replay_journal(number, reading, home, why, listed_at, misfit);
  }
  if (!g) {
    shelf->set_aside(name, why);
    return nullptr;
  }
  adopt(g);
  // Screens that showed the game before never see its version go back.
  g->resume_versions(shown > floor ? shown : floor);
  std::string path = shelf->path_of(number);
  if (reading->result == journal_reading::broken) {
    // Later records follow the last good one; the rest is kept aside.
    shelf->cut_back(name, reading->whole_bytes, bad);
  } else if (reading->result == journal_reading::torn) {
    // Later records follow the last whole one.
    if (::truncate(path.c_str(), reading->whole_bytes) != 0)
      std::cerr << "cannot cut the torn end off " << path << ": "
                << std::strerror(errno) << "\n";
    std::cerr << "journal " << path << " ended in a cut-short record; "
              << "recovered its " << reading->records.length()
              << " whole records\n";
  }
  g->keep_journal(game_journal::reopen(shelf, number, g));
  // A computer to move that moves by itself, or that was thinking when
  // the server stopped, thinks again.
  for (int p = 0; p < 2; p++) {
    machine_player* m = dynamic_cast<machine_player*>(g->get_player(p));
    if (!m) continue;
    bool thought = false;
    for (int i = reading->records.length() - 1; i >= 1; i--) {
      journal_record* r = reading->records[i];
      if (r->keyword == "forfeit" || r->keyword == "timeout" ||
          (r->keyword == "move" && r->fields[0] == string_of(p)))
        break;
      if (r->keyword == "think" && r->fields[0] == string_of(p)) {
        thought = true;
        break;
      }
    }
    if (m->get_can_go() || thought) m->try_move();
  }
  return g;
}
