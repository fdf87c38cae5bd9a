// Placeholder bodies, replaced by the real code.
#include "board.h"
#include "check.h"

#define NOT_BUILT_YET() CHECK(false, "not built yet")

// Hands out a fresh number at each call, from 0.
unsigned long new_typeinfo() { static unsigned long counter = 0; return counter++; }
// Without the const_cast this overload would call itself without end.
void* board::force(unsigned long& tag) const { return const_cast<board*>(this)->force(tag); }
void board::associate(game* gm) { g = gm; }
void board::clone_part(board& to) const { to.clone_flag = true; to.g = g; }
bool history_gen::get(move*&) { NOT_BUILT_YET(); return false; }
