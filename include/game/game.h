// A game ties one board to two players: it records the moves, keeps the
// message log, knows the winner and keeps the seats' keys. The pages answer
// the requests under its number through a node of their own (game_node).
#ifndef ANTICHESS_GAME_H
#define ANTICHESS_GAME_H

#include "board.h"
#include "chess_display_board.h"
#include "check.h"

class game_journal;
class lobby;
class machine_player;
class player;

// One entry of a game's message log, in plain text: the player it is about
// (the name as the player gave it; empty for none) and the system's own
// words after the name. Each face puts it in its own form: the classic
// pages escape the name for HTML and write the words as they are, the JSON
// interface gives both as they are. An entry read back from a journal
// holds the HTML text the journal kept (html set, name empty), which the
// classic pages write as it is and the JSON interface reads as text.
struct game_message : public gc_object {
  game_message(string who, string said, bool as_html)
      : name(who), words(said), html(as_html) {}
  string name;
  string words;
  bool html;
};

class game : public gc_object, public clock_reader {
 public:
  game(board* b, player* p0, player* p1, string uri, string image_base,
       bool creator_white);
  // A game owns its board and players (the destructor frees them): a copy
  // would free them twice.
  game(const game&) = delete;
  game& operator=(const game&) = delete;
  virtual ~game();

  // move_made, game_decided (already over) or move_refused (also every
  // move once the game has made max_plies). The move is made as given:
  // whose turn it is is the caller's to know (the computer, a journal's
  // replay); a person's move goes through person_move.
  move_result apply(move& m, int p);
  // A game takes at most this many moves, far more than real play needs:
  // the cost of a game's pages and exports stays bounded. The move beyond
  // it is refused (with ply_limit_text in the log), so the side to move
  // can only run out of time.
  static constexpr int max_plies = 2000;
  static constexpr const char* ply_limit_text =
      "The game has reached its limit of 2000 moves.";
  bool at_ply_limit() const { return number_moves() >= max_plies; }

  // ---- What a person or the referee asks of the game ----
  // The operations both faces (the classic pages, the live interface) call.
  // Each answers refusal::none when it was done, else why it was not; the
  // faces put the outcome into words, each its own.
  enum class refusal {
    none,
    game_over,      // the game is decided
    not_your_turn,  // the other side is to move
    move_limit,     // the game has made max_plies moves
    illegal,        // the rules refuse the move
    already_won,    // the winner cannot give up
    seat_taken,     // the seat is held (or is the computer's)
    seat_free,      // nobody holds the seat
    not_open,       // both seats were left: the game takes nobody
    bad_name,       // the name is not one a player may have (name_fault)
    no_computer,    // the game has no computer player
    bad_level,      // the level is outside min_level to max_level
    negative_time,  // a clock cannot be set below zero
    time_too_large, // a clock cannot be set beyond max_time_ms
    too_late,       // both sides have moved: the game can no longer be aborted
    not_seated,     // the seat's player is not a person holding it
    your_turn,      // a premove is for the side not to move
    not_live,       // only a game made from the live lobby does that
    not_over,       // the game is still being played
    no_offer,       // the other side has offered nothing to answer
    rematched,      // the rematch has been made already
  };
  // Seat's move m, for a person or the referee.
  refusal person_move(int seat, move& m);
  // Seat gives up: the other side wins.
  refusal resign(int seat);
  // Seat calls the game off before both sides have made their first move:
  // it ends with no winner (ending::aborted) and the clocks stop.
  refusal abort(int seat);
  // Seat (a person holding it, whose turn it is not) asks for m to be
  // played as soon as its turn comes; an empty move takes the wish back.
  // One a seat: a later one replaces it. It is played through person_move
  // the moment the opponent's move is made, or dropped when the rules then
  // refuse it.
  refusal premove(int seat, const chess_display_board::path* m);
  // The move seat has asked to play when its turn comes (premove).
  bool pending_premove(int seat, chess_display_board::path& m) const;
  // A person named name takes the free seat; key is set to the seat's
  // fresh key, for the face to give to the person's browser. A decided
  // game takes nobody (game_over), nor is it ever listed.
  refusal take_seat(int seat, const string& name, string& key);
  // The person in seat leaves it, and its key stops working. A key of the
  // rematch not yet given to seat's browser lapses, and the seat it was
  // for in the rematch is left too, free for someone else.
  refusal leave_seat(int seat);
  // Seat's player is named name from now on.
  refusal rename(int seat, const string& name);
  // The computer moves as soon as its turn comes (on), or on request only.
  refusal set_computer_moves(bool on);
  // The computer plays at level from now on.
  refusal set_computer_level(int level);
  // Seat's clock shows ms milliseconds left from now on.
  refusal set_clock(int seat, long ms);
  // The seat of the player who started the game.
  int creator_seat() const { return creator_is_white ? 0 : 1; }
  int winner() const { return win; }
  // Why the game ended, as it happened (not guessed from the position or
  // the clocks afterwards).
  enum class ending { none, no_moves, time, resignation, aborted };
  ending end_reason() const { return ending_; }
  // Over: decided, or aborted (which leaves no winner).
  bool finished() const { return win != -1 || ending_ == ending::aborted; }

  // ---- Games made from the live lobby ----
  // Their clocks are fair: no clock runs until both seats are taken, and a
  // side's first move costs it no time; after each later move the mover's
  // clock gains the increment. Classic games keep their clocks as always.
  // Marks the game so (recorded), holding any clock that may not run yet.
  void mark_live(long increment_ms);
  bool is_live() const { return live_; }
  long increment_ms() const { return increment_ms_; }
  // The increments a lobby game may have, in seconds.
  static constexpr int max_increment_s = 60;
  // A rematch between the two people of a finished lobby game: one offers,
  // the other accepts (the pages make the new game and tell this one
  // through rematch_made) or declines. An offer is not journaled: it lives
  // as long as the server does. The rematch once made, and each seat's key
  // of it given (or lapsed), are: they survive a restart.
  // Whether seat may offer or accept a rematch now: refusal::none, or why
  // not.
  refusal may_rematch(int seat) const;
  // Seat offers a rematch; an offer already made by seat stands.
  refusal offer_rematch(int seat);
  // Seat turns down the other side's offer.
  refusal decline_rematch(int seat);
  // The seat whose offer waits for an answer, or -1.
  int rematch_offer() const { return rematch_offer_; }
  // True once the last offer was declined (until a new one).
  bool rematch_declined() const { return rematch_declined_; }
  // The rematch was made as the game numbered next (recorded); the person
  // in seat s here holds next_seat[s] there. Each seat's browser gets its
  // key of next through claim_next_seat.
  void rematch_made(const string& next, const int next_seat[2]);
  // The number of the rematch once made, else empty.
  string next_game() const { return next_; }
  // This game is the rematch of the game numbered earlier (recorded, once:
  // the earlier game says so when it has made this one).
  void mark_rematch_of(const string& earlier);
  // The number of the game this one is the rematch of, else empty.
  string rematch_of() const { return rematch_of_; }
  // When the rematch has been made and seat's key of it has not been
  // given yet, grants that key (once: a later grant would lock out the
  // browser that has it): true with the rematch, the seat there and its
  // fresh key. The rematch is found through the lobby by its number; a
  // rematch no longer served grants nothing.
  bool claim_next_seat(int seat, game*& next, int& next_seat, string& key);
  // Seat's key of the rematch is never to be given (again): it was given,
  // or the seat was left before its browser claimed it (recorded).
  void forgo_next_seat(int seat);
  // True when seat's clock may run on its turn: always in a classic game;
  // in a live one once both seats are taken and seat has made its first
  // move, until the game is over.
  bool clock_may_run(int seat) const;
  // Moves seat has made.
  int moves_by(int seat) const { return moved_[seat == 1 ? 1 : 0]; }
  // Stops a clock that may no longer run and starts a seated person's
  // that may now (a seat taken or left).
  void fit_clocks();
  // True when the board says it is p's turn. The one place that decides
  // whose turn it is; a board that keeps no player to move says anyone's.
  bool is_to_move(int p) const;
  // Lets player p make a move it wants to make (take_turn) as soon as no
  // move of this game is being made: at once when none is, else right
  // after the one under way, so that moves that answer moves follow one
  // another in a loop instead of nesting.
  void request_turn(player* p);
  // True while a player of this game is thinking away from the server.
  bool thinking() const;
  // p is the winner (a game rebuilt from its journal).
  void restore_winner(int p);
  // p loses by resigning or on time (why): the other player wins and both
  // clocks stop.
  void forfeit(int p, ending why);
  // A request reached the game now.
  void touch();
  // True when the game may be let go: decided at least after_decided_ms
  // ago, or without a request for after_idle_ms while undecided; never
  // while a player is thinking away from the server.
  bool retirable(long long now_ms, long long after_decided_ms,
                 long long after_idle_ms);
  void state_changed();
  // Counts the changes of the game (moves, results, messages, seats,
  // names, clocks set, the computer's setting and thinking, premoves,
  // rematch offers): a watcher that saw version v has seen everything
  // until the number moves on. It never goes back, not even over a
  // restart: a game with a journal records a ceiling ("versions") before
  // its version passes the last one, version_step above, and a game
  // rebuilt from its journal starts above the last ceiling recorded
  // (resume_versions). Not every change is journaled (premoves, rematch
  // offers), so the count of records could not tell the version again.
  long version() const { return version_; }
  static constexpr long version_step = 1000;
  // Something about the game changed: the version moves on, and requests
  // waiting for a change are looked at again. With a journal, a version
  // past the ceiling is first recorded; when that record is not kept the
  // version stays (the game is rebuilt from its journal anyway).
  void note_change();
  // After the game was rebuilt from its journal: no version up to floor
  // (the last ceiling recorded, or one the old game showed) was shown of
  // this game, so it goes on from above floor; every move counts as
  // brought by that version, so that a screen from before the restart is
  // given every move.
  void resume_versions(long floor);
  // The moves the game had made when it was at version v (the whole count
  // for a v at or past the current version, none for a v below 0).
  int ply_at_version(long v) const;
  // Adds a message to the log, which keeps the last max_messages: the
  // system's own words, or words about a player after the player's name
  // (see game_message). The journal's message record holds the text the
  // classic pages show: the name escaped, then the words.
  void message(string words);
  void message(string name, string words);
  // A message read back from a journal record (its HTML text).
  void recorded_message(string html);
  static constexpr int max_messages = 100;

  // Seats belong to players. A person's seat has a secret key, which the
  // browser that took the seat holds (the faces keep it in a cookie, see
  // seat_cookies.h); requests that act for a seat must bring it. The
  // computer's seat is acted on by whoever holds a person's key in the
  // game. Watching is open. The game keeps only the keys' digests.
  // Gives seat a fresh key and answers it; an earlier key stops working.
  string grant_seat(int seat);
  // Takes seat's key away (it left the game).
  void revoke_seat(int seat);
  // A game played by an outside referee program, which holds no keys: its
  // number alone protects it, and every request may act for its seats.
  void mark_refereed();
  // Gives seat the key whose SHA-256 digest (hexadecimal) is hash, or none
  // for an empty hash (a game rebuilt from its journal).
  void restore_key(int seat, string hash);
  // The key digest of seat, empty when nobody holds it.
  string key_digest(int seat) const { return keys[seat == 1 ? 1 : 0]; }
  bool is_refereed() const { return refereed; }
  // The keys a request brings for this game's seats (empty: none).
  struct held_keys {
    string key[2];
  };
  // True when a request that brings held may act for seat: the one place
  // that decides who may act for a seat.
  bool may_act_for(int seat, const held_keys& held) const;
  // A person's seat that nobody holds (a computer's seat is never free).
  bool seat_free(int seat) const;
  // The seat is a person's and somebody holds it.
  bool person_seated(int seat) const;
  // take_seat would give the seat to a good name: a free seat of an
  // undecided game that the lobby lists (a game whose seats were both left
  // is not). Both faces offer a seat by this rule.
  bool seat_open(int seat) const;

  // Seat loses on time when its clock has run out: the one place a game
  // is lost on time. Not a game that is over already, nor one being
  // rebuilt from its journal (the journal records every loss). True when
  // seat lost.
  bool settle_time(int seat);
  // When the player to move has no time left, that player loses on time
  // (settle_time). Clocks are settled where a request reaches the game, before anything
  // is made of it: every request the game answers (game_node::get), an answer
  // held for the game's next change when it wakes, and the listing of
  // incomplete games. So no page shows an undecided game whose player to
  // move has run out, and writing a page or a state never changes the
  // game. Not while a player thinks: its move settles its clock.
  void settle_clocks();

  int player_index(const player* p) const;
  int number_moves() const { return history.length(); }
  bool get_move(int i, move*& m) const;
  generator<move*>* move_history() const;
  string uri() const { return uri_; }
  string image_base() const { return image_base_; }
  string uri_with_move() const;
  board* get_board() const { return board_; }
  player* get_player(int num) const {
    CHECK((0 <= num) && (num < players()), "out of bounds");
    return num == 0 ? player0 : player1;
  }
  int players() const { return 2; }
  // The game's computer player and its seat, or null when it has none.
  machine_player* computer(int* seat = nullptr) const;
  long time_left(int p) const override;
  bool get_creator_is_white() const { return creator_is_white; }
  const array<game_message*>& get_messages() const { return messages; }

  // The journal that records every change of the game (null: none). Every
  // model method that changes the game writes its record there through
  // record.
  game_journal* journal() const { return journal_; }
  // A change of the game: its record goes to the journal, when the game
  // keeps one, and the version moves on (note_change).
  void record(const char* keyword);
  void record(const char* keyword, const string& a);
  void record(const char* keyword, const string& a, const string& b);
  void record(const char* keyword, const array<string>& fields);
  void keep_journal(game_journal* j) { journal_ = j; }
  // The board file of the position the game started from.
  string starting_board() const { return start_text_; }
  // Wall-clock milliseconds (since 1970) when the game was started.
  long long started_at() const { return started_wall_ms_; }
  void set_started_at(long long wall_ms) { started_wall_ms_ = wall_ms; }
  // While the game is rebuilt from its journal, no player loses on time by
  // itself: the journal records every loss.
  bool replaying() const { return replaying_; }
  void set_replaying(bool on) { replaying_ = on; }
  // Texts the pages made of the game, kept for later requests; the pages
  // decide what they hold and when they are stale.
  gc_object* page_texts() const { return page_texts_; }
  void keep_page_texts(gc_object* t) { page_texts_ = t; }
  // The game's moves in writing, kept the same way (game_notation.h).
  gc_object* notation_texts() const { return notation_texts_; }
  void keep_notation_texts(gc_object* t) { notation_texts_ = t; }

 private:
  player* player0;
  player* player1;
  board* board_;
  string uri_;
  string image_base_;
  bool creator_is_white;
  array<move*> history;
  array<game_message*> messages;
  int win;
  // The SHA-256 digests of the seats' keys, in hexadecimal; empty for a
  // seat nobody holds. The keys themselves are kept by the browsers only.
  string keys[2];
  bool refereed = false;
  // Players waiting to take their turn, and whether turns are being taken.
  array<player*> turns;
  bool taking_turns;
  // Monotonic times of the last request and of the decision (0: none yet).
  long long last_request_ms;
  long long decided_ms;
  long version_ = 0;
  ending ending_ = ending::none;
  // The version each move brought, ascending: plain numbers, so that
  // ply_at_version is a binary search.
  array<long> move_versions_;
  gc_object* page_texts_ = nullptr;
  gc_object* notation_texts_ = nullptr;
  void note_decided(long long now_ms);
  // Takes the board's result when the board has one the game has not;
  // recorded unless a move made brings it (its replay decides again).
  void notice_result(bool record_it);
  game_journal* journal_ = nullptr;
  bool replaying_ = false;
  bool live_ = false;
  long increment_ms_ = 0;
  int moved_[2] = {0, 0};
  // Premoves: whether seat has one, and its squares.
  bool premove_set_[2] = {false, false};
  chess_display_board::path premove_[2];
  void play_premove(int seat);
  void clear_premoves();
  // Takes seat's premove away, when it has one.
  void drop_premove(int seat);
  // The game is decided: it is no longer offered in the lobby.
  void leave_lobby();
  // The lobby the game's people see (the first person's), or null.
  lobby* lobby_of() const;
  string start_text_;
  long long started_wall_ms_;
  int rematch_offer_ = -1;
  bool rematch_declined_ = false;
  string next_;  // the rematch's number, once made
  string rematch_of_;  // the game this one is the rematch of
  int next_seat_[2] = {0, 1};
  bool next_granted_[2] = {false, false};
  // Versions up to this one may be shown without a new "versions" record.
  long version_ceiling_ = 0;
};

#endif
