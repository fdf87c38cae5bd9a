// The site root's table of games with a free seat.
#include "check.h"
#include "game.h"
#include "game_journal.h"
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
    o.listed = ++listings;
    open_games->add(gkey, o);
    open_games->allowAutoResize();
    return;
  }
  // The other seat is free already, so the last attached player is
  // leaving: nobody plays the game any more and it is no longer offered.
  // The game itself stays a child of the root with its history; a later
  // attach to one of its seats lists it again (human_player::attach).
  CHECK(o.pn != player_num, "No, you can't detach yourself twice.");
  open_games->remove(gkey, o);
  open_games->allowAutoResize();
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

void top_node::retire_after(long long after_decided_ms,
                            long long after_idle_ms) {
  retire_decided_ms = after_decided_ms;
  retire_idle_ms = after_idle_ms;
}

void top_node::retire_games(long long now_ms) {
  // The games among the children (the rest, such as the assets, stay).
  array<string> done;
  mapping_generator<string, web_node*>* all = children->mappings();
  string number;
  while (all->get(number)) {
    game* g = dynamic_cast<game*>(all->value());
    if (g && g->retirable(now_ms, retire_decided_ms, retire_idle_ms))
      done.append(number);
  }
  GC_free(all);
  for (int i = 0; i < done.length(); i++) {
    web_node* child = nullptr;
    if (children->find(done[i], child))
      if (game* g = dynamic_cast<game*>(child))
        if (game_journal* j = g->journal()) j->retire();
    remove(done[i]);
    open o;
    if (open_games->find(done[i], o)) open_games->remove(done[i], o);
  }
  if (done.length() > 0) open_games->allowAutoResize();
}

int top_node::live_games() const {
  int count = 0;
  mapping_generator<string, web_node*>* all = children->mappings();
  string number;
  while (all->get(number))
    if (dynamic_cast<game*>(all->value())) count++;
  GC_free(all);
  return count;
}
