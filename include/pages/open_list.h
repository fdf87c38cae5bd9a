// The games with a free seat in the order they were listed, newest first.
// A skip list keyed by the listing's number (which grows with every
// listing): adding one, taking one off and finding where a page
// starts cost about the logarithm of the games listed, and walking a page
// costs its own length, however many games wait.
#ifndef ANTICHESS_OPEN_LIST_H
#define ANTICHESS_OPEN_LIST_H

#include "gc_object.h"
#include "str.h"

class game;

class open_list : public gc_object {
 public:
  struct entry : gc_object {
    string key;   // the game's number
    game* g;
    int pn;       // the free seat's player number
    long listed;  // the listing's number
    // The next older entry at each of the entry's levels (level 0 links
    // every entry).
    entry** older;
    int levels;
    entry* next_older() const { return older[0]; }
  };

  open_list();
  // There is one list per root: a copy would share its entries.
  open_list(const open_list&) = delete;
  open_list& operator=(const open_list&) = delete;

  // Lists the game in its place by listed, a number not listed yet (the
  // newest has the highest).
  void add(const string& key, game* g, int pn, long listed);
  // Takes off the entry listed under that number; false when none is.
  bool remove(long listed);
  // The newest entry listed before `before` (any number above the newest's
  // for the newest of all), or null when there is none.
  entry* newest_before(long before) const;
  int count() const { return count_; }

 private:
  static constexpr int max_levels = 16;
  // The entry before the place of `listed` at each level: the last entry
  // (or the head) whose number exceeds it.
  void find_newer(long listed, entry** newer) const;
  int random_levels();

  entry* head_;  // a sentinel above every entry, with max_levels links
  int count_ = 0;
  unsigned long long seed_ = 0x9E3779B97F4A7C15ULL;
};

#endif
