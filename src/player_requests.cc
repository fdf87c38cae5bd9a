// Placeholder bodies, replaced by the real code.
#include "player.h"
#include "check.h"

#define NOT_BUILT_YET() CHECK(false, "not built yet")

http_response* player::get(string, map<string, string>*) { NOT_BUILT_YET(); return 0; }
