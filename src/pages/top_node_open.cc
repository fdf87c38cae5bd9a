// The site root's table of games with a free seat.
#include "check.h"
#include "game.h"
#include "top_node.h"
#include "url_ops.h"

// A game's key in the table is its number: the last component of its URI.
static string game_key(const game* g) { return last_component(g->uri()); }

void top_node::add_to_detached(game* g, int player_num) {
  string gkey = game_key(g);
  open o;
  if (!open_games->find(gkey, o)) {
    o.g = g;
    o.pn = player_num;
    open_games->add(gkey, o);
    // Grown with the table, so that looking a game up stays quick with
    // thousands open: game numbers are all about as long, so a long chain
    // of them would be compared digit by digit.
    open_games->allowAutoResize();
    return;
  }
  // The other seat is free already, so the last attached player is
  // leaving: nobody plays the game any more and it is no longer offered.
  // The game itself stays a child of the root with its history; a later
  // attach to one of its seats lists it again (human_player::attach).
  CHECK(o.pn != player_num, "No, you can't detach yourself twice.");
  open_games->remove(gkey, o);
}

void top_node::remove_from_detached(game* g) {
  string gkey = game_key(g);
  open o;
  CHECK(open_games->find(gkey, o),
        "Game is not detached, how can I remove_from_detached?");
  CHECK(open_games->remove(gkey, o), "I cannot re-attach this game.");
}

bool top_node::is_detached(game* g) {
  open o;
  return open_games->find(game_key(g), o);
}
