// Why fixtures declare scanned_members: a collector object held only in a
// fixture member is reclaimed by the next collection, while one held by a
// fixture whose members are scanned lives on.
#include "scanned_members.h"

#include <gc.h>
#include <gtest/gtest.h>

#include "fake_board.h"

namespace {

const int held_moves = 16;

// A fixture as GoogleTest makes one: plain heap memory.
struct plain_fixture {
  move* held[held_moves] = {};
};

// The same with its members scanned.
struct scanned_fixture {
  scanned_members<scanned_fixture> scanned{this};
  move* held[held_moves] = {};
};

// Makes the held moves in a frame of their own, so that no pointer to them
// is left in the test's frame, and links each slot so that the collector
// clears it when it reclaims the move.
template <class Fixture>
__attribute__((noinline)) void hold_new_moves(Fixture* f) {
  for (int i = 0; i < held_moves; i++) {
    f->held[i] = new token_move(i);
    GC_general_register_disappearing_link(reinterpret_cast<void**>(&f->held[i]),
                                          f->held[i]);
  }
}

// Overwrites the stack below the caller's frame, where dead frames may
// still hold pointers that the collector would take as live.
__attribute__((noinline)) void clear_dead_stack() {
  volatile char junk[64 * 1024];
  for (unsigned i = 0; i < sizeof junk; i++) junk[i] = 0;
}

// The collector is conservative: a stale word elsewhere may happen to keep
// one move or another alive, never all of them.
TEST(ScannedMembers, OnlyScannedFixtureMembersKeepCollectorObjects) {
  plain_fixture* plain = new plain_fixture;
  scanned_fixture* kept = new scanned_fixture;
  hold_new_moves(plain);
  hold_new_moves(kept);
  clear_dead_stack();
  GC_gcollect();
  int reclaimed = 0;
  for (int i = 0; i < held_moves; i++) {
    if (plain->held[i] == nullptr) reclaimed++;
    ASSERT_NE(kept->held[i], nullptr) << i;
    EXPECT_EQ(static_cast<token_move*>(kept->held[i])->index, i);
    GC_unregister_disappearing_link(reinterpret_cast<void**>(&kept->held[i]));
  }
  EXPECT_GT(reclaimed, 0) << "an object held in plain memory survived";
  RecordProperty("reclaimed", reclaimed);
  for (int i = 0; i < held_moves; i++)
    if (plain->held[i] != nullptr)
      GC_unregister_disappearing_link(
          reinterpret_cast<void**>(&plain->held[i]));
  delete kept;
  delete plain;
}

}  // namespace
