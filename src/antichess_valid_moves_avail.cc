// Placeholder bodies, replaced by the real code.
#include "antichess_board.h"
#include "check.h"

#define NOT_BUILT_YET() CHECK(false, "not built yet")

bool antichess_board::are_valid_move_available(int, bool) const { NOT_BUILT_YET(); return false; }
