// The site root: the welcome page, starting games, the open-games table and
// the incomplete-games page; its children are the games by number.
#ifndef ANTICHESS_TOP_NODE_H
#define ANTICHESS_TOP_NODE_H

#include <string>

#include "dir_node.h"
#include "event_loop.h"
#include "lobby.h"

class board;
class game;
class journal_reading;
class journal_shelf;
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
  void tick(long long now_ms) override {
    replace_not_kept();
    retire_games(now_ms);
  }
  bool ready_for(string uri) override;
  // The games among the children.
  int live_games() const;

  // Every game started from now on keeps its journal on shelf, and a
  // retired game's journal is retired with it.
  void keep_games_in(journal_shelf* shelf) { shelf_ = shelf; }
  // Rebuilds every game whose journal is on the shelf, under its number,
  // with its seats, names, history, messages, clocks (as of the last
  // record) and open-games entry; a computer that is to move and moves by
  // itself, or was thinking, starts thinking. A journal cut short is
  // recovered up to its last whole record (and cut there); one that cannot
  // be read is set aside. Answers the number of games rebuilt.
  int recover_games();
  // Every game whose journal failed to keep a change is no longer served:
  // the game rebuilt from its journal takes its place (and its listing),
  // and the old one writes nothing more and hears from no search. Done
  // before and after each request the root serves, and on each tick.
  void replace_not_kept();

 private:
  // The answer to a request, before games not kept are looked at.
  http_response* serve(string uri, map<string, string>* headers);
  // Numbers a new game of b between the player who asked for it and the
  // opponent, makes it with its URI and adds it as a child.
  game* register_game(board* b, player* creator, player* opponent,
                      bool creator_is_white);
  // The game of a journal's records, or null with why (and misfit, the
  // first record that does not fit the game, or -1).
  game* rebuild(const std::string& number, journal_reading* reading,
                std::string& why, long long& listed_at, int& misfit);
  // The game of the journal of game number on the shelf, up to its last
  // good record, with its journal open; null when it was set aside (or
  // there is none).
  game* recover(const std::string& number, long long& listed_at);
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
  journal_shelf* shelf_ = nullptr;
};

#endif
