// A player that records what the game tells it, and its own destruction.
#ifndef GAME_TESTS_TEST_PLAYERS_H
#define GAME_TESTS_TEST_PLAYERS_H

#include <string>

#include "game.h"
#include "player.h"

class recording_player : public player {
 public:
  recording_player(std::string* record, char name_tag, long t = 60000)
      : player("rec", t), log(record), tag(name_tag) {}
  // A player's destructor runs only when it is deleted on its own.
  ~recording_player() { *log += std::string(1, tag) + ":gone "; }
  void you_moved(move& m) override {
    note("you");
    player::you_moved(m);
  }
  void opponent_moved(move& m, int mover) override {
    note("opp" + std::to_string(mover));
    player::opponent_moved(m, mover);
  }
  void state_changed() override {
    note("state");
    player::state_changed();
  }
  void associate(game* g) override {
    note("assoc");
    player::associate(g);
  }

 private:
  // Each entry: tag, what, and the winner the game reported at that moment.
  void note(const std::string& what) {
    game* g = get_game();
    *log += std::string(1, tag) + ":" + what + ":" +
            (g ? std::to_string(g->winner()) : std::string("-")) + " ";
  }
  std::string* log;
  char tag;
};

#endif
