// Placeholder bodies, replaced by the real code.
#include "chess_display_board.h"
#include "check.h"

#define NOT_BUILT_YET() CHECK(false, "not built yet")

chess_display_board::chess_display_board(std::istream&) { NOT_BUILT_YET(); }
void chess_display_board::save(std::ostream&) const { NOT_BUILT_YET(); }
