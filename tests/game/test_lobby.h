// A lobby for games under test: remembers which games have a free seat.
#ifndef ANTICHESS_TEST_LOBBY_H
#define ANTICHESS_TEST_LOBBY_H

#include "gc_object.h"
#include "lobby.h"
#include "template/array"

// Keeps game pointers in an array where taking a game out nulls its slot, so later games keep
// their index and the array never shrinks.
class test_lobby : public gc_object, public lobby {
 public:
  void add_to_detached(game* g, int) override {
    int i = index_of(g);
    if (i < 0)
      listed.append(g);
    else
      listed[i] = nullptr;
  }
  void remove_from_detached(game* g) override { listed[index_of(g)] = nullptr; }
  bool is_detached(game* g) override { return index_of(g) >= 0; }
  game* game_numbered(const string&) const override { return nullptr; }
  // The games listed now.
  int listed_count() const {
    // Cleared slots must be skipped: with two games added and the first removed, the length is 2
    // but the count 1.
    int n = 0;
    for (int i = 0; i < listed.length(); i++)
      if (listed[i]) n++;
    return n;
  }

 private:
  int index_of(game* g) const {
    for (int i = 0; i < listed.length(); i++)
      if (listed[i] == g) return i;
    return -1;
  }
  array<game*> listed;
};

#endif
