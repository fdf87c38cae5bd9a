// Placeholder bodies, replaced by the real code.
#include "machine_player.h"
#include "check.h"

#define NOT_BUILT_YET() CHECK(false, "not built yet")

// Being static, this one value is shared by all machine_player objects; it is not const, so an
// assignment to it changes it for all of them.
long machine_player::node_limit = 4000000;
// The base player is built first, with the same fixed name for each object made here; number
// starts at -1.
machine_player::machine_player(long t, bool c) : player("Untitled Player", t), can_go(c), number(-1) { NOT_BUILT_YET(); }
void machine_player::you_moved(move&) { NOT_BUILT_YET(); }
void machine_player::opponent_moved(move&, int) { NOT_BUILT_YET(); }
void machine_player::state_changed() { NOT_BUILT_YET(); }
void machine_player::associate(game*) { NOT_BUILT_YET(); }
void machine_player::try_move() { NOT_BUILT_YET(); }
void machine_player::try_alpha() { NOT_BUILT_YET(); }
void machine_player::try_simple() { NOT_BUILT_YET(); }
bool machine_player::descend(mnode*, board*, int, long, search_state&, long, bool, move*) { NOT_BUILT_YET(); return false; }
void machine_player::do_level(mnode*, board*, long, search_state&, long, move*, bool) { NOT_BUILT_YET(); }
