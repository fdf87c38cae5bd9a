// Placeholder bodies, replaced by the real code.
#include "antichess_board.h"
#include "check.h"

// Constructing an antichess_board or calling its methods here ends at a failed CHECK; the returns
// after it only satisfy the signatures. The destructor alone has an empty body.
#define NOT_BUILT_YET() CHECK(false, "not built yet")

// Set once during static initialisation, so code running in other files' initialisers may still
// see zero.
unsigned long antichess_board::typeinfo = new_typeinfo();
antichess_board::antichess_board() { NOT_BUILT_YET(); }
// The base is built from the stream before this body's check runs.
antichess_board::antichess_board(std::istream& in) : chess_display_board(in) { NOT_BUILT_YET(); }
antichess_board::~antichess_board() {}
int antichess_board::is_legal_move(move&, int) const { NOT_BUILT_YET(); return 0; }
int antichess_board::apply(move&, int) { NOT_BUILT_YET(); return 0; }
int antichess_board::unapply(move&, int) { NOT_BUILT_YET(); return 0; }
int antichess_board::winner() { NOT_BUILT_YET(); return 0; }
bool antichess_board::valid_move_available(int) const { NOT_BUILT_YET(); return false; }
board* antichess_board::clone() const { NOT_BUILT_YET(); return 0; }
void* antichess_board::force(unsigned long&) { NOT_BUILT_YET(); return 0; }
int antichess_board::apply_internal(chess_capture_move*, int) { NOT_BUILT_YET(); return 0; }
void antichess_board::clone_part(antichess_board&) const { NOT_BUILT_YET(); }
