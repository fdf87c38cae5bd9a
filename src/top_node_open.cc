// Placeholder bodies, replaced by the real code.
#include "top_node.h"
#include "check.h"

#define NOT_BUILT_YET() CHECK(false, "not built yet")

void top_node::add_to_detached(game*, int) { NOT_BUILT_YET(); }
void top_node::remove_from_detached(game*) { NOT_BUILT_YET(); }
bool top_node::is_detached(game*) { NOT_BUILT_YET(); return false; }
