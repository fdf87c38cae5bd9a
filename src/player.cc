// Placeholder bodies, replaced by the real code.
#include "player.h"
#include "check.h"

// The condition is constant, so a body using this fails its check whenever it is reached.
#define NOT_BUILT_YET() CHECK(false, "not built yet")

// The initialisers run before the body, so the clock is marked stopped and no game is attached by
// the time the check fails.
player::player(string n, long t) : name(n), time_left(t), clock_is_running(false), game_(0) { NOT_BUILT_YET(); }
void player::set_name(string) { NOT_BUILT_YET(); }
void player::set_time(long) { NOT_BUILT_YET(); }
void player::you_moved(move&) { NOT_BUILT_YET(); }
void player::opponent_moved(move&, int) { NOT_BUILT_YET(); }
void player::state_changed() { NOT_BUILT_YET(); }
void player::consider_forfeiting() { NOT_BUILT_YET(); }
void player::start_clock() { NOT_BUILT_YET(); }
void player::stop_clock() { NOT_BUILT_YET(); }
void player::associate(game*) { NOT_BUILT_YET(); }
// The return gives the function a value on every path, whatever CHECK expands to.
bool player::get_position(string&) const { NOT_BUILT_YET(); return false; }
long player::get_time() const { NOT_BUILT_YET(); return 0; }
void player::bring_up_to_date() const { NOT_BUILT_YET(); }
