// Replay: a game rebuilt from its journal's records, through the same
// constructors and model methods as a live one, its records applied in
// order; and the recovery of a journal file on the shelf (read, replayed
// up to its last good record, cut there, and opened again to go on).
#ifndef ANTICHESS_JOURNAL_REPLAY_H
#define ANTICHESS_JOURNAL_REPLAY_H

#include <functional>
#include <string>

#include "gc_object.h"
#include "lobby.h"
#include "str.h"
#include "template/array"

class game;
struct journal_reading;
class journal_shelf;

// A lobby that serves nothing, for a game rebuilt only to be read (a
// finished journal made into the archive's record, an archived game shown
// again): it lists games only so that their seats are left and taken as
// they were, and knows no game by number. Sealed once the games are
// rebuilt, it offers none of their seats.
class unserved_lobby : public gc_object, public lobby {
 public:
  void add_to_detached(game* g, int player_num) override;
  void remove_from_detached(game* g) override;
  bool is_detached(game* g) override;
  game* game_numbered(const string&) const override { return nullptr; }
  void seal() { sealed_ = true; }

 private:
  int index_of(game* g) const;
  array<game*> listed_;
  bool sealed_ = false;
};

// Where a rebuilt game lives: the lobby that lists it while a seat is free
// (and knows the games served by number), its address and the base of its
// images.
struct replay_home {
  lobby* where;
  string uri;
  string image_base;
};

// The game of a journal's records (reading->records, which hold its
// creation record first), numbered number, or null with why, and misfit:
// the first record that does not fit the game (-1 when none is to blame).
// listed_at: when a seat of it was last left or taken (ms since 1970), or
// when it was created. A game that is not rebuilt leaves no listing behind.
game* replay_journal(const std::string& number, const journal_reading* reading,
                     const replay_home& home, std::string& why,
                     long long& listed_at, int& misfit);

// No version above this was shown of the game before the restart: the last
// ceiling its journal recorded ("versions"), or, for a journal written
// before ceilings were, the wall-clock milliseconds now.
long journal_version_floor(const journal_reading* reading);

// The game of the journal of game number on shelf, up to its last good
// record, with its journal open to go on, its version above every one
// shown before (and above shown, the version of the game it replaces), and
// a computer to move that moves by itself, or that was thinking, thinking
// again. A journal cut short is cut back to its last whole record, one with
// a bad record or a record that does not fit is cut before it (the rest
// kept in damaged/), one that cannot be read is set aside. adopt is called
// with the game once its records are replayed, before it goes on (the site
// serves it from then). Null when there is no such journal or it was set
// aside, leaving no listing behind.
game* recover_journal(journal_shelf* shelf, const std::string& number,
                      const replay_home& home, long shown,
                      long long& listed_at,
                      const std::function<void(game*)>& adopt);

#endif
