// Placeholder bodies, replaced by the real code.
#include "human_player.h"
#include "check.h"

#define NOT_BUILT_YET() CHECK(false, "not built yet")

// The flag d is stored inverted: passing true leaves attached false. The base player is built from
// n and t before the members here are set, and number starts at -1.
human_player::human_player(string n, long t, top_node* r, bool d) : player(n, t), attached(!d), number(-1), root(r) { NOT_BUILT_YET(); }
void human_player::you_moved(move&) { NOT_BUILT_YET(); }
void human_player::opponent_moved(move&, int) { NOT_BUILT_YET(); }
void human_player::state_changed() { NOT_BUILT_YET(); }
void human_player::associate(game*) { NOT_BUILT_YET(); }
void human_player::detach() { NOT_BUILT_YET(); }
void human_player::attach(string) { NOT_BUILT_YET(); }
void human_player::start_clock_if_to_move() { NOT_BUILT_YET(); }
