// The board-file reader on any bytes, and the rules on whatever position
// it accepts. Checks: a board it accepts reads back the same from the file
// it saves; every move the board lists for the side to move is legal, is
// made, and taking it back restores the position; the winner and the
// evaluation answer on any accepted position.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "board_input.h"
#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  antichess_board* b = read_board_file(in);
  if (b == nullptr) return 0;

  std::string file = saved(*b);
  std::istringstream again(file);
  antichess_board* reread = read_board_file(again);
  CHECK(reread != nullptr && saved(*reread) == file,
        "a saved board reads back the same");

  b->winner();
  b->evaluate(0);
  b->evaluate(1);
  int p = b->current_player();
  bool any = false;
  move_generator* moves = b->valid_moves(p);
  move* m;
  while (moves->get(m)) {
    any = true;
    CHECK(b->is_legal_move(*m, p) == 1, "a listed move is legal");
    b->eval_move_delta(p, *m, p);
    CHECK(b->apply(*m, p) == move_made, "a listed move is made");
    b->winner();
    CHECK(b->unapply(*m, p) == 1, "a made move is taken back");
    CHECK(saved(*b) == file, "taking a move back restores the position");
  }
  CHECK(any == b->valid_move_available(p),
        "moves are listed exactly when one is available");
  return 0;
}
