// Placeholder bodies, replaced by the real code.
#include "machine_player.h"
#include "check.h"

#define NOT_BUILT_YET() CHECK(false, "not built yet")

http_response* machine_player::get(string, map<string, string>*) { NOT_BUILT_YET(); return 0; }
void machine_player::display(map<string, string>*, std::ostream&, int) const { NOT_BUILT_YET(); }
