// Makes the collector scan a test fixture's members.
//
// GoogleTest allocates a fixture with plain new, in memory the collector
// does not scan: a collector object (game, player, board) held only by a
// fixture member can be reclaimed and its storage reused in the middle of
// the test. A fixture that holds collector objects declares
//
//   scanned_members<Fixture> scanned{this};
//
// as its first member. The fixture's storage is then a root of the
// collector from before its other members are made until after they are
// gone. Tests without a fixture keep their objects in local variables,
// which the collector scans anyway.
#ifndef GAME_TESTS_SCANNED_MEMBERS_H
#define GAME_TESTS_SCANNED_MEMBERS_H

#include <gc.h>

template <class Fixture>
class scanned_members {
 public:
  explicit scanned_members(Fixture* f) : begin_(f), end_(f + 1) {
    GC_add_roots(begin_, end_);
  }
  ~scanned_members() { GC_remove_roots(begin_, end_); }
  scanned_members(const scanned_members&) = delete;
  scanned_members& operator=(const scanned_members&) = delete;

 private:
  void* begin_;
  void* end_;
};

#endif
