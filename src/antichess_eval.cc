// Placeholder bodies, replaced by the real code.
#include "antichess_board.h"
#include "check.h"

#define NOT_BUILT_YET() CHECK(false, "not built yet")

long antichess_board::eval_move_delta(int, move&, int) const { NOT_BUILT_YET(); return 0; }
long antichess_board::evaluate(int) const { NOT_BUILT_YET(); return 0; }
long antichess_board::suggest_time(long) const { NOT_BUILT_YET(); return 0; }
