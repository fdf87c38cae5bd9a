// The site's lobby as the game sees it: the list of games with a free seat
// (leaving a seat lists the game, taking one over takes it off), and the
// games by number. The site root is the lobby.
#ifndef ANTICHESS_LOBBY_H
#define ANTICHESS_LOBBY_H

#include "str.h"
#include "template/bhash"

class game;

class lobby {
 public:
  // Lists g with seat player_num free; when g's other seat is free already,
  // nobody plays g any more and it leaves the list instead.
  virtual void add_to_detached(game* g, int player_num) = 0;
  // Takes g off the list; g must be listed.
  virtual void remove_from_detached(game* g) = 0;
  // True when g is listed with a free seat. A decided game is never
  // listed: the game takes itself off when it is decided, and its seats
  // left afterwards are not offered.
  virtual bool is_detached(game* g) = 0;
  // The game numbered number, or null (a rematch finds its game so).
  virtual game* game_numbered(const string& number) const = 0;

 protected:
  ~lobby() = default;
};

#endif
