// Placeholder bodies, replaced by the real code.
#include "antichess_board.h"
#include "check.h"

// These functions fail their CHECK before using any argument; the values returned after it only
// satisfy the non-void signatures.
#define NOT_BUILT_YET() CHECK(false, "not built yet")

move_generator* antichess_board::valid_moves(int) const { NOT_BUILT_YET(); return 0; }
bool antichess_move_gen::get(move*&) { NOT_BUILT_YET(); return false; }
void add_to_array(chess_capture_move, array<chess_capture_move>*, array<chess_capture_move>*) { NOT_BUILT_YET(); }
