// Placeholder bodies, replaced by the real code.
#include "game.h"
#include "check.h"

// Gives each game member except the destructor a body that fails a CHECK on entry; the values
// returned after it only satisfy the signatures.
#define NOT_BUILT_YET() CHECK(false, "not built yet")

// The board and players passed in are neither stored nor deleted here, so they stay the caller's.
game::game(board*, player*, player*, string, string, bool) { NOT_BUILT_YET(); }
game::~game() {}
int game::apply(move&, int) { NOT_BUILT_YET(); return 0; }
void game::forfeit(int) { NOT_BUILT_YET(); }
void game::state_changed() { NOT_BUILT_YET(); }
void game::message(string) { NOT_BUILT_YET(); }
int game::player_index(const player*) const { NOT_BUILT_YET(); return -1; }
bool game::get_move(int, move*&) const { NOT_BUILT_YET(); return false; }
generator<move*>* game::move_history() const { NOT_BUILT_YET(); return 0; }
string game::uri_with_move() const { NOT_BUILT_YET(); return string(); }
