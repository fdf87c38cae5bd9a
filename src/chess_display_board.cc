// Placeholder bodies, replaced by the real code.
#include "chess_display_board.h"
#include "check.h"

// The bodies that use this have no effect of their own yet: arguments are unnamed and no member is
// read or changed.
#define NOT_BUILT_YET() CHECK(false, "not built yet")

// Takes its number from the same counter as chess_capture_move, so the two differ within a run.
unsigned long chess_display_board::typeinfo = new_typeinfo();
chess_display_board::chess_display_board() { NOT_BUILT_YET(); }
// Has no CHECK, unlike the other bodies here, so destroying a board goes through.
chess_display_board::~chess_display_board() {}
void* chess_display_board::force(unsigned long&) { NOT_BUILT_YET(); return 0; }
void chess_display_board::set_square(int, int, color, square_t) { NOT_BUILT_YET(); }
void chess_display_board::place_piece(int, int, chess_piece, color) { NOT_BUILT_YET(); }
void chess_display_board::remove_piece(int, int) { NOT_BUILT_YET(); }
void chess_display_board::move_piece(int, int, int, int) { NOT_BUILT_YET(); }
int chess_display_board::pieces_remaining(int) const { NOT_BUILT_YET(); return 0; }
// The empty square only gives the function a value of its return type.
chess_display_board::square chess_display_board::ctosquare(char) const { NOT_BUILT_YET(); return square(); }
char chess_display_board::squaretoc(square) const { NOT_BUILT_YET(); return 0; }
void chess_display_board::clone_part(chess_display_board&) const { NOT_BUILT_YET(); }
void chess_display_board::select(int, int) { NOT_BUILT_YET(); }
char piecetoc(chess_display_board::chess_piece, chess_display_board::color) { NOT_BUILT_YET(); return 0; }
