// Placeholder bodies, replaced by the real code.
#include "game.h"
#include "check.h"

// Every body below runs into this CHECK, whose condition is constantly false; the return after it
// only gives the non-void function a value.
#define NOT_BUILT_YET() CHECK(false, "not built yet")

http_response* game::get(string, map<string, string>*) { NOT_BUILT_YET(); return 0; }
http_response* game::display(map<string, string>*, int) const { NOT_BUILT_YET(); return 0; }
http_response* game::ref_move(string, map<string, string>*) { NOT_BUILT_YET(); return 0; }
http_response* game::ref_display(map<string, string>*) { NOT_BUILT_YET(); return 0; }
