// A player whose moves come from a person's browser; its seat can be left
// (detached) and taken over by someone else.
#ifndef ANTICHESS_HUMAN_PLAYER_H
#define ANTICHESS_HUMAN_PLAYER_H

#include "lobby.h"
#include "player.h"

class human_player : public player {
 public:
  human_player(string name, long total_time, lobby* lobby_, bool detached);
  void you_moved(move& m) override;
  void opponent_moved(move& m, int mover) override;
  void state_changed() override;
  void associate(game* g) override;
  virtual void detach();
  virtual void attach(string name);

  bool is_attached() const { return attached; }
  // False once both seats were left: the game is then no longer listed,
  // and taking a seat would break the open-games table.
  bool open_for_joining() const;
  int get_number() const { return number; }
  // The site's lobby, where a player who leaves is sent.
  lobby* get_lobby() const { return lobby_; }
  // Starts the clock when attached and it is this player's turn to move
  // (and the game lets its clock run).
  void start_clock_if_to_move();

 private:

  bool attached;
  int number;
  lobby* lobby_;
};

#endif
