// The games a site serves, by number: the one path by which every game is
// made (the faces' forms, a rematch, the referee), the games rebuilt from
// their journals, the games let go, and how many there may be. The site
// root gives each game its number and address and serves it (game_home);
// the registry knows no requests.
#ifndef ANTICHESS_GAME_REGISTRY_H
#define ANTICHESS_GAME_REGISTRY_H

#include <string>

#include "gc_object.h"
#include "str.h"
#include "template/bhash"

class board;
class game;
class game_keeper;
class journal_shelf;
class lobby;
class player;

// What a new game is made of, as a face reads it from its request.
struct game_order {
  string name;                   // the creator's
  bool person_opponent = false;  // a person (the other seat free) or the computer
  bool creator_white = true;
  // In the data folder; the callers name initial_board_file when none is
  // asked for.
  string board_file;
  // The board file's text itself, in place of board_file (a board the
  // player sent).
  bool board_text_given = false;
  std::string board_text;
  // The times (milliseconds, any value: make judges them) that
  // replace the board file's, when given.
  bool white_time_given = false, black_time_given = false;
  long white_ms = 0, black_ms = 0;
  int level = 1;                 // the computer's
  bool computer_moves_by_itself = false;
  // A game of the live lobby: fair clocks, abort, premoves, and this
  // increment (milliseconds added a move, 0 to game::max_increment_s).
  bool live = false;
  long increment_ms = 0;
  // A referee program's game: the board file's side to move and times are
  // not read (white moves first, with the times given), a board file that
  // does not read leaves an empty board, and the game takes the referee's
  // moves without keys (game::mark_refereed).
  bool refereed = false;
};

// Why no game was made.
enum class creation_refusal {
  none,
  bad_name,            // the creator's name is not one a player may have
  no_side_to_move,     // the board file names no side to move (or is missing)
  unreadable_times,    // the board file's clocks do not read
  bad_board,           // the board file's position does not read
  times_not_positive,  // a starting time is zero or below
  times_too_large,     // a starting time does not fit the clock
  bad_level,           // the computer's level is out of range
};
// Where the registry's games are served: the site root.
class game_home {
 public:
  // A number no served game has, for a new game.
  virtual std::string fresh_number() = 0;
  // The address of the game numbered number, and the base of its images.
  virtual string address_of(const std::string& number) = 0;
  virtual string image_base() = 0;
  // A new game is being made (on) until it is made (off): a seat it lists
  // meanwhile is listed when the game started.
  virtual void making(bool on) = 0;
  // The game numbered number is served from now on (and is added to the
  // registry through add).
  virtual void serve_game(const std::string& number, game* g) = 0;
  // The game numbered number is let go: no longer served nor listed (and
  // taken off the registry through remove).
  virtual void let_go(const std::string& number) = 0;

 protected:
  ~game_home() = default;
};

class game_registry : public gc_object {
 public:
  // people: the lobby the games' people see; home: where games are served.
  game_registry(lobby* people, game_home* home);
  game_registry(const game_registry&) = delete;
  game_registry& operator=(const game_registry&) = delete;

  // Makes the game that order asks for, as its creator's request. Answers
  // creation_refusal::none with the game (served, its computer set up and,
  // when it moves by itself and its turn has come, thinking), or why no
  // game was made. The creator's seat is order.creator_white's; the seat
  // keys are the face's to grant.
  creation_refusal make(const game_order& order, game*& made);

  // The games, by number: every game served is here (game_home::serve_game and
  // let_go keep it so).
  void add(const std::string& number, game* g);
  void remove(const std::string& number);
  game* numbered(const std::string& number) const;
  int count() const { return games_->count(); }
  // The games that are decided or aborted (walks every game).
  int finished() const;

  // Every game made from now on keeps its journal on shelf, and a game
  // let go has its journal retired.
  void keep_journals_in(journal_shelf* shelf) { shelf_ = shelf; }
  journal_shelf* shelf() const { return shelf_; }
  // The games that finish and the games let go are told to keeper (with
  // journals only: it reads them). The walk of retire finds the finished
  // games, once each journal holds the game's end on the disk, and tells
  // at most finished_per_walk of them (the keeper reads each journal on the
  // loop: the games a restart rebuilt finished are told over a few walks).
  void keep_finished_with(game_keeper* keeper) { keeper_ = keeper; }
  static const int finished_per_walk = 256;

  // Games are let go (game::retirable) after_decided_ms after their
  // result, or after after_idle_ms without a request while undecided.
  void retire_after(long long after_decided_ms, long long after_idle_ms);
  // The walk over every game: the keeper hears of the games finished
  // since, then of the games let go now.
  void retire(long long now_ms);

  // At most max_games games at once; and at most games_by_descriptors
  // more when that is lower (a negative value: no such cap; see
  // descriptor_budget.h).
  void limit(long max_games) { max_games_ = max_games; }
  void limit_by_descriptors(long games) { descriptor_games_ = games; }
  long allowed_by_descriptors() const { return descriptor_games_; }
  long allowed() const {
    return descriptor_games_ >= 0 && descriptor_games_ < max_games_
               ? descriptor_games_
               : max_games_;
  }
  bool full() const { return count() >= allowed(); }

 private:
  // Numbers a new game of b between the creator and the opponent, makes it
  // and has it served.
  game* enlist(board* b, player* creator, player* opponent,
               bool creator_is_white);
  lobby* people_;
  game_home* home_;
  map<string, game*>* games_;
  journal_shelf* shelf_ = nullptr;
  game_keeper* keeper_ = nullptr;
  // The served games the keeper was told have finished, by number.
  map<string, game*>* told_;
  long long retire_decided_ms_ = 3600LL * 1000;
  long long retire_idle_ms_ = 24 * 3600LL * 1000;
  long max_games_ = 0;
  long descriptor_games_ = -1;
};

#endif
