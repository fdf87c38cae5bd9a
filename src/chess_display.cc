// Placeholder bodies, replaced by the real code.
#include "chess_display_board.h"
#include "check.h"

#define NOT_BUILT_YET() CHECK(false, "not built yet")

http_response* chess_display_board::get(string, map<string, string>*) { NOT_BUILT_YET(); return 0; }
void chess_display_board::display(map<string, string>*, std::ostream&, int) const { NOT_BUILT_YET(); }
