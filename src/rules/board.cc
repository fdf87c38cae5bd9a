// The abstract board's own share: class tags, association, cloning, and the
// walker over a game's recorded moves.
#include "board.h"

#include "check.h"

unsigned long new_typeinfo() {
  static unsigned long counter = 0;
  return counter++;
}

const void* board::force(unsigned long&) const { return nullptr; }

void board::associate(game* gm, const clock_reader* c) {
  CHECK(g == nullptr, "Associating me twice was a fatal mistake.");
  g = gm;
  clocks = c;
}

void board::clone_part(board& to) const {
  to.clone_flag = true;
  to.g = g;
  to.clocks = clocks;
}

bool history_gen::get(move*& m) {
  if (position == history->length()) return false;
  m = (*history)[position];
  position++;
  return true;
}
