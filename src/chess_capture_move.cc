// Placeholder bodies, replaced by the real code.
#include "chess_capture_move.h"
#include "check.h"

// Stands first in the bodies below; the returns after it satisfy the signatures and are no results
// to build on.
#define NOT_BUILT_YET() CHECK(false, "not built yet")

// Drawn during static initialisation, so the number can depend on the order of the files and
// should not be stored outside the process.
unsigned long chess_capture_move::typeinfo = new_typeinfo();
chess_capture_move::chess_capture_move(int, int, int, int, chess_display_board::chess_piece, chess_display_board::color, bool) { NOT_BUILT_YET(); }
chess_capture_move::chess_capture_move(int, int, int, int, chess_display_board*) { NOT_BUILT_YET(); }
// The base part is copied before the CHECK, since initialisers run ahead of the body.
chess_capture_move::chess_capture_move(const chess_capture_move& o) : move(o) { NOT_BUILT_YET(); }
chess_capture_move& chess_capture_move::operator=(const chess_capture_move&) { NOT_BUILT_YET(); return *this; }
void chess_capture_move::display(map<string, string>*, std::ostream&) { NOT_BUILT_YET(); }
int chess_capture_move::operator==(move&) { NOT_BUILT_YET(); return 0; }
move* chess_capture_move::copy() { NOT_BUILT_YET(); return 0; }
void* chess_capture_move::force(unsigned long&) { NOT_BUILT_YET(); return 0; }
int parse_square(string, int&, int&) { NOT_BUILT_YET(); return 0; }
int stomove(string, chess_capture_move&, board*) { NOT_BUILT_YET(); return 0; }
