/*
 * Keeps the open games in a skip list ordered by place, newest first, so that adding, removing and
 * paging need not walk the whole list. Every change or lookup starts with find_newer, which
 * collects for each level the last entry newer than a place; the other methods work on the links
 * just after those. The head is a sentinel at the highest possible place.
 */
#include "open_list.h"

#include <climits>

namespace {

open_list::entry* new_entry(int levels) {
  open_list::entry* e = new open_list::entry;
  e->older = static_cast<open_list::entry**>(
      gc_allocate(sizeof(open_list::entry*) * levels));
  for (int i = 0; i < levels; i++) e->older[i] = nullptr;
  e->levels = levels;
  e->g = nullptr;
  e->pn = 0;
  return e;
}

// Decimal digits, 1 to 20 of them, that fit 64 bits.
bool read_unsigned(const std::string& text, unsigned long long& n) {
  if (text.empty() || text.size() > 20) return false;
  unsigned long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    unsigned d = static_cast<unsigned>(c - '0');
    // Tests before multiplying, so v never wraps. With v at 1844674407370955161 a next digit 5
    // gives exactly the largest 64-bit value and passes, while 6 is refused.
    if (v > (ULLONG_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  n = v;
  return true;
}

}  // namespace

listing_place listing_place::top() {
  listing_place p;
  p.wall_ms = LLONG_MAX;
  p.number = ULLONG_MAX;
  return p;
}

std::string listing_place::text() const {
  return std::to_string(wall_ms) + "-" + std::to_string(number);
}

bool listing_place::read(const std::string& text) {
  size_t dash = text.find('-');
  unsigned long long wall = 0, n = 0;
  if (dash == std::string::npos || !read_unsigned(text.substr(0, dash), wall) ||
      !read_unsigned(text.substr(dash + 1), n) || wall > LLONG_MAX)
    return false;
  // The members are written only after both halves have passed, so a failed read leaves the place
  // as it was.
  wall_ms = static_cast<long long>(wall);
  number = n;
  return true;
}

unsigned long long number_of_key(const string& key) {
  unsigned long long n = 0;
  // 0 stands for "not a number", so the key "0" cannot be told from a malformed one.
  return read_unsigned(std_of(key), n) ? n : 0;
}

open_list::open_list() : head_(new_entry(max_levels)) {
  head_->place = listing_place::top();
}

int open_list::random_levels() {
  // Each level holds about a quarter of the one below. The levels need no
  // secrecy: a plain xorshift does.
  int levels = 1;
  for (;;) {
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 7;
    seed_ ^= seed_ << 17;
    // Two zero bits, one chance in four, raise the entry another level, up to max_levels.
    if ((seed_ & 3) != 0 || levels == max_levels) return levels;
    levels++;
  }
}

void open_list::find_newer(const listing_place& place, entry** newer) const {
  entry* at = head_;
  for (int level = max_levels - 1; level >= 0; level--) {
    // The comparison is strict, so the walk stops before an entry at the place itself:
    // newer[0]->older[0] is that entry or the next older one.
    while (at->older[level] && place < at->older[level]->place)
      at = at->older[level];
    newer[level] = at;
  }
}

void open_list::add(const string& key, game* g, int pn,
                    const listing_place& place) {
  entry* newer[max_levels];
  find_newer(place, newer);
  entry* e = new_entry(random_levels());
  e->key = key;
  e->g = g;
  e->pn = pn;
  e->place = place;
  for (int level = 0; level < e->levels; level++) {
    e->older[level] = newer[level]->older[level];
    newer[level]->older[level] = e;
  }
  count_++;
}

bool open_list::remove(const listing_place& place) {
  entry* newer[max_levels];
  find_newer(place, newer);
  entry* e = newer[0]->older[0];
  if (!e || !(e->place == place)) return false;
  // An entry is linked only on its own levels, and on each of them newer[level] points straight at
  // it.
  for (int level = 0; level < e->levels; level++)
    newer[level]->older[level] = e->older[level];
  count_--;
  return true;
}

open_list::entry* open_list::newest_before(const listing_place& before) const {
  // The first entry not above `before`, then past it when it is that place.
  entry* newer[max_levels];
  find_newer(before, newer);
  entry* e = newer[0]->older[0];
  // Makes the result strictly older, so passing the last entry's place continues the list without
  // repeating it.
  if (e && e->place == before) e = e->next_older();
  return e;
}
