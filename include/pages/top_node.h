// The site root: the welcome page, starting games, the open-games table and
// the incomplete-games page; its children are the games by number.
#ifndef ANTICHESS_TOP_NODE_H
#define ANTICHESS_TOP_NODE_H

#include "dir_node.h"
#include "event_loop.h"
#include "lobby.h"

class board;
class game;
class player;

class top_node : public dir_node, public lobby, public loop_ticker {
 public:
  // A game with a free seat.
  struct open {
    game* g;
    int pn;  // the free seat's player number
    long listed;  // when it was listed: the page shows the newest first
  };

  top_node(string base, string asset);
  // There is one root: a copy would share its tables of games.
  top_node(const top_node&) = delete;
  top_node& operator=(const top_node&) = delete;
  http_response* get(string uri, map<string, string>* headers) override;
  http_response* get_self(string query, map<string, string>* headers) override;

  http_response* welcome(map<string, string>* headers) override;
  http_response* new_game(string query, map<string, string>* headers);
  http_response* ref_new_game(string query, map<string, string>* headers);
  http_response* incomplete_games(map<string, string>* headers);
  // The live pages under /play: the lobby, starting or rematching a game
  // from its forms (POST), and the game screen /play/NUMBER.
  http_response* play(string uri, map<string, string>* headers);

  void add_to_detached(game* g, int player_num) override;
  void remove_from_detached(game* g) override;
  bool is_detached(game* g) override;

  map<string, open>* open_table() const { return open_games; }

  // Games are let go (game::retirable) after_decided_ms after their result,
  // or after after_idle_ms without a request while undecided: they leave
  // the children and the open-games table, their numbers answer "Component
  // not found", and the collector takes back their memory.
  void retire_after(long long after_decided_ms, long long after_idle_ms);
  void retire_games(long long now_ms);
  void tick(long long now_ms) override { retire_games(now_ms); }
  // The games among the children.
  int live_games() const;

 private:
  // Numbers a new game of b between the player who asked for it and the
  // opponent, makes it with its URI and adds it as a child.
  game* register_game(board* b, player* creator, player* opponent,
                      bool creator_is_white);
  // Makes the game that new_game's fields q ask for (board file, opponent,
  // side, times): null, with the game, the creator's seat and whether the
  // other seat is free for a person; or the refusal.
  http_response* start_game(map<string, string>* q, game*& made, int& seat,
                            bool& free_seat);
  // The game numbered `number` among the children, or null.
  game* game_numbered(const string& number) const;

  map<string, open>* open_games;
  long listings;  // games listed so far, for open::listed
  long long retire_decided_ms;
  long long retire_idle_ms;
  string asset_base_;
};

#endif
