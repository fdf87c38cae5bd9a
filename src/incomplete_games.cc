// Placeholder bodies, replaced by the real code.
#include "top_node.h"
#include "check.h"

#define NOT_BUILT_YET() CHECK(false, "not built yet")

http_response* top_node::incomplete_games(map<string, string>*) { NOT_BUILT_YET(); return 0; }
