// Whoever keeps the games once they are over (the archive of finished
// games, in a layer above this one): the registry tells it of each game
// that has finished while it is still served, and of each game it lets
// go, with where the game's journal is then.
#ifndef ANTICHESS_GAME_KEEPER_H
#define ANTICHESS_GAME_KEEPER_H

#include <string>

class game;

class game_keeper {
 public:
  // The game numbered number has finished (decided or aborted) and is
  // served still; its journal is at journal (every record of it on the
  // disk). Told once for each game served (a game rebuilt after a restart
  // is told again).
  virtual void finished(const std::string& number, game* g,
                        const std::string& journal) = 0;
  // The game numbered number is let go now, finished or not; its journal
  // is at journal (in the games folder's finished/, where it stays until
  // the keeper has kept the game and deletes it), or empty when it has
  // none.
  virtual void let_go(const std::string& number, game* g,
                      const std::string& journal) = 0;

 protected:
  ~game_keeper() = default;
};

#endif
