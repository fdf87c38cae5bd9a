// The site root: the welcome page, starting games, the open-games table and
// the incomplete-games page; its children are the games by number.
#ifndef ANTICHESS_TOP_NODE_H
#define ANTICHESS_TOP_NODE_H

#include <string>

#include "dir_node.h"
#include "event_loop.h"
#include "game_registry.h"
#include "lobby.h"
#include "open_list.h"
#include "shards.h"

class archive_worker;
class archived_games;
class byte_buffer;
class game;
class journal_shelf;
class lobby_share;
class rate_table;

// The words of the starting-time refusals, the same on every face.
extern const char* const times_not_positive_text;
extern const char* const times_too_large_text;

class top_node : public dir_node,
                 public lobby,
                 public loop_ticker,
                 public game_home {
 public:
  // Open games the lobby shows on a page.
  static const int lobby_page_size = 20;

  // A game with a free seat.
  struct open {
    game* g;
    int pn;  // the free seat's player number
    long listed;  // when it was listed: the classic page shows the newest first
    // The same in ms since the epoch, kept over a restart (the lobby's
    // order, with the game's number: see open_list.h).
    long long wall_ms = 0;
  };

  // The limits on making games are read from the environment here:
  // ANTICHESS_MAX_GAMES, ANTICHESS_CREATE_RATE, ANTICHESS_TRUSTED_PROXY.
  top_node(string base, string asset);
  // There is one root: a copy would share its tables of games.
  top_node(const top_node&) = delete;
  top_node& operator=(const top_node&) = delete;
  http_response* get(string uri, request* req) override;
  http_response* get_self(string query, request* req) override;

  http_response* welcome(request* req);
  http_response* new_game(string query, request* req);
  http_response* ref_new_game(string query, request* req);
  http_response* incomplete_games(request* req);
  // The live pages under /play: the lobby, starting or rematching a game
  // from its forms (POST), and the game screen /play/NUMBER.
  http_response* play(string uri, request* req);

  void add_to_detached(game* g, int player_num) override;
  void remove_from_detached(game* g) override;
  bool is_detached(game* g) override;

  map<string, open>* open_table() const { return open_games; }
  // The same games in listing order, newest first.
  open_list* open_listing() const { return listing_; }
  // Lists the open game numbered key again, as the newest or, given the
  // number of a listing it held before and when it was listed (ms since
  // the epoch), in that place (a game rebuilt from its journal takes its
  // place among the others this way). A decided game is taken off instead.
  void relist(const string& key, long listed = 0, long long wall_ms = 0);
  // Takes the game numbered key off the open games, if it is listed.
  void unlist(const string& key);

  // Children are added and removed here, so that the games among them are
  // the registry's as they come and go.
  bool add(string name, web_node* child);
  bool remove(string name);

  // The site's games (game_registry.h).
  game_registry* games() const { return registry_; }
  // Makes the game that order asks for, as the creator's request: both
  // faces' forms come here (game_registry::make).
  creation_refusal make_game(const game_order& order, game*& made);
  // Where the registry's games are served: as children under their
  // numbers, listed while a seat is free.
  std::string fresh_number() override;
  string address_of(const std::string& number) override;
  string image_base() override { return asset_base_; }
  void making(bool on) override { registering_ = on; }
  void serve_game(const std::string& number, game* g) override;
  void let_go(const std::string& number) override;
  // Making a game is refused while max_games games live, and to a client
  // that made its share of games this minute (create_rate a minute; 0: no
  // limit). A client is known by its address, or by the address a proxy
  // at trusted_proxy (empty: none) forwards for it.
  void limit_creation(long max_games, long create_rate,
                      const std::string& trusted_proxy);
  // Live games are also capped by the journals the descriptor limit leaves
  // room for (see descriptor_budget.h); a negative count: no such cap
  // (without journals).
  void limit_games_by_descriptors(long games) {
    registry_->limit_by_descriptors(games);
  }
  long games_allowed_by_descriptors() const {
    return registry_->allowed_by_descriptors();
  }
  // The live games allowed in all: the lower cap.
  long games_allowed() const { return registry_->allowed(); }
  // 0 when the request may make a game now; else the refusal's status (503
  // when the server is full, 429 when the client made its share of games)
  // and why, as a sentence or two to show.
  int creation_refused(request* req, std::string& why);
  // The heading of that refusal's page, by its status.
  static const char* creation_refusal_title(int status);
  // The request made a game: it counts toward its client's share.
  void note_creation(request* req);

  // This server is one shard of several (see shards.h): it makes only the
  // games whose numbers are its own.
  void serve_as(const shard_place& place) { shard_ = place; }
  // The lobby lists the other shards' open games too, as share last read
  // them.
  void share_lobby_with(lobby_share* share) { share_ = share; }
  const shard_place& shard() const { return shard_; }

  // Games are let go (game::retirable) after_decided_ms after their result,
  // or after after_idle_ms without a request while undecided: they leave
  // the children and the open-games table, their numbers answer from the
  // archive (or "Component not found" without one), and the collector
  // takes back their memory.
  void retire_after(long long after_decided_ms, long long after_idle_ms) {
    registry_->retire_after(after_decided_ms, after_idle_ms);
  }
  void retire_games(long long now_ms) { registry_->retire(now_ms); }
  void tick(long long now_ms) override {
    replace_not_kept();
    retire_games(now_ms);
  }
  bool ready_for(string uri) override;
  // Finished games are kept in an archive worked by worker (never called:
  // no archive). A number the site does not serve is then looked up there
  // (archived_games.h), and /games lists the archive's games, /games.pgn
  // exports them (game_list.h).
  void use_archive(archive_worker* worker);
  archived_games* archive() const { return archive_; }
  // The address of the finished games' list, empty without an archive.
  std::string games_address() const;

  // The games among the children.
  int live_games() const { return registry_->count(); }
  // The live games that are decided (walks every game).
  int decided_games() const { return registry_->finished(); }
  // The game numbered `number` among the children, or null.
  game* game_numbered(const string& number) const override;

  // Every game started from now on keeps its journal on shelf, and a
  // retired game's journal is retired with it.
  void keep_games_in(journal_shelf* shelf) {
    registry_->keep_journals_in(shelf);
  }
  journal_shelf* shelf() const { return registry_->shelf(); }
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
  http_response* serve(string uri, request* req);
  // The game of the journal of game number on the shelf, up to its last
  // good record, with its journal open, its version above every one shown
  // before (and above shown, the version of the game it replaces); null
  // when it was set aside (or there is none), leaving no listing behind.
  game* recover(const std::string& number, long long& listed_at,
                long shown = 0);
  // The lobby's list of open games, with the other shards' when they are
  // shared (see lobby_share.h): a page of both, newest first, below the
  // place the query's "before" names (listing_place::text), else from the
  // newest.
  void open_games_page(byte_buffer& html, map<string, string>* q,
                       const std::string& play);
  // The open game's place in the listing.
  static listing_place place_of(const string& key, const open& o);
  // The number uri names (NUMBER/... or play/NUMBER) when it is one the
  // archive may know: digits that name no child.
  bool archived_target(string uri, std::string& number) const;

  map<string, open>* open_games;
  open_list* listing_;
  long listings;  // games listed so far, for open::listed
  // While the registry makes a game: a seat it lists is listed when the
  // game started (the time its journal's creation record keeps).
  bool registering_ = false;
  game_registry* registry_;
  rate_table* creations_;
  string trusted_proxy_;
  string asset_base_;
  shard_place shard_;
  lobby_share* share_ = nullptr;
  archived_games* archive_ = nullptr;
};

#endif
