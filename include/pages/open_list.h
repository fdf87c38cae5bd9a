// The games with a free seat in the order they were listed, newest first.
// An entry's place is the pair (when it was listed, in ms since the epoch;
// the game's number): every shard orders its games by the same pair, so
// the lobby's pages, which merge the shards' games, can start below any
// entry shown, whichever shard answers the next page, and entries listed
// in the same millisecond are neither skipped nor repeated. A skip list
// keyed by the place: adding one, taking one off and finding where a page
// starts cost about the logarithm of the games listed, and walking a page
// costs its own length, however many games wait.
#ifndef ANTICHESS_OPEN_LIST_H
#define ANTICHESS_OPEN_LIST_H

#include <string>

#include "gc_object.h"
#include "str.h"

class game;

// Where an entry stands: the later listing, then the higher number, first.
struct listing_place {
  long long wall_ms = 0;
  unsigned long long number = 0;

  // Above every place an entry can have (a page from the newest).
  static listing_place top();
  bool operator<(const listing_place& o) const {
    return wall_ms != o.wall_ms ? wall_ms < o.wall_ms : number < o.number;
  }
  bool operator==(const listing_place& o) const {
    return wall_ms == o.wall_ms && number == o.number;
  }
  // As the lobby's links carry it: "WALL_MS-NUMBER".
  std::string text() const;
  // Reads text(); false, leaving the place alone, for anything else.
  bool read(const std::string& text);
};

// A game's number (its key: decimal digits), or 0 for a key that is not one.
unsigned long long number_of_key(const string& key);

class open_list : public gc_object {
 public:
  struct entry : gc_object {
    string key;   // the game's number
    game* g;
    int pn;       // the free seat's player number
    listing_place place;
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

  // Lists the game in its place, which no entry has yet.
  void add(const string& key, game* g, int pn, const listing_place& place);
  // Takes off the entry at that place; false when none is there.
  bool remove(const listing_place& place);
  // The newest entry below `before` (listing_place::top() for the newest of
  // all), or null when there is none.
  entry* newest_before(const listing_place& before) const;
  int count() const { return count_; }

 private:
  static constexpr int max_levels = 16;
  // The entry before the place at each level: the last entry (or the head)
  // above it.
  void find_newer(const listing_place& place, entry** newer) const;
  int random_levels();

  entry* head_;  // a sentinel above every entry, with max_levels links
  int count_ = 0;
  unsigned long long seed_ = 0x9E3779B97F4A7C15ULL;
};

#endif
