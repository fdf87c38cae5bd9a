// The site root's table of games with a free seat, the same games in
// listing order, and the count of its games.
#include "check.h"
#include "game.h"
#include "game_node.h"
#include "game_journal.h"
#include "lobby_share.h"
#include "top_node.h"
#include "url_ops.h"

// A game's key in the table is its number: the last component of its URI.
static string game_key(const game* g) { return last_component(g->uri()); }

listing_place top_node::place_of(const string& key, const open& o) {
  listing_place p;
  p.wall_ms = o.wall_ms;
  p.number = number_of_key(key);
  return p;
}

void top_node::add_to_detached(game* g, int player_num) {
  string gkey = game_key(g);
  open o;
  if (!open_games->find(gkey, o)) {
    o.g = g;
    o.pn = player_num;
    o.listed = ++listings;
    // A new game is listed when it started, which its journal keeps.
    o.wall_ms = registering_ ? g->started_at() : wall_clock_ms();
    open_games->add(gkey, o);
    open_games->allowAutoResize();
    listing_->add(gkey, g, player_num, place_of(gkey, o));
    return;
  }
  // The other seat is free already, so the last attached player is
  // leaving: nobody plays the game any more and it is no longer offered.
  // The game itself stays a child of the root with its history; a later
  // attach to one of its seats lists it again (human_player::attach).
  CHECK(o.pn != player_num, "No, you can't detach yourself twice.");
  unlist(gkey);
}

void top_node::remove_from_detached(game* g) {
  string gkey = game_key(g);
  CHECK(open_games->contains(gkey),
        "Game is not detached, how can I remove_from_detached?");
  unlist(gkey);
}

bool top_node::is_detached(game* g) {
  open o;
  return open_games->find(game_key(g), o);
}

void top_node::unlist(const string& key) {
  open o;
  if (!open_games->remove(key, o)) return;
  open_games->allowAutoResize();
  CHECK(listing_->remove(place_of(key, o)),
        "an open game missing from the listing");
}

void top_node::relist(const string& key, long listed, long long wall_ms) {
  open o;
  if (!open_games->find(key, o)) return;
  // A decided game (one rebuilt decided before its first move) waits for
  // nobody.
  if (o.g->finished()) {
    unlist(key);
    return;
  }
  CHECK(listing_->remove(place_of(key, o)),
        "an open game missing from the listing");
  o.listed = listed > 0 ? listed : ++listings;
  o.wall_ms = wall_ms > 0 ? wall_ms : wall_clock_ms();
  open_games->store(key, o);
  listing_->add(key, o.g, o.pn, place_of(key, o));
}

bool top_node::add(string name, web_node* child) {
  if (!dir_node::add(name, child)) return false;
  if (game* g = game_of(child)) registry_->add(std_of(name), g);
  return true;
}

bool top_node::remove(string name) {
  if (!dir_node::remove(name)) return false;
  registry_->remove(std_of(name));
  return true;
}
