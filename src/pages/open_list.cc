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
  e->listed = 0;
  return e;
}

}  // namespace

open_list::open_list() : head_(new_entry(max_levels)) {
  head_->listed = LONG_MAX;
}

int open_list::random_levels() {
  // Each level holds about a quarter of the one below. The levels need no
  // secrecy: a plain xorshift does.
  int levels = 1;
  for (;;) {
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 7;
    seed_ ^= seed_ << 17;
    if ((seed_ & 3) != 0 || levels == max_levels) return levels;
    levels++;
  }
}

void open_list::find_newer(long listed, entry** newer) const {
  entry* at = head_;
  for (int level = max_levels - 1; level >= 0; level--) {
    while (at->older[level] && at->older[level]->listed > listed)
      at = at->older[level];
    newer[level] = at;
  }
}

void open_list::add(const string& key, game* g, int pn, long listed) {
  entry* newer[max_levels];
  find_newer(listed, newer);
  entry* e = new_entry(random_levels());
  e->key = key;
  e->g = g;
  e->pn = pn;
  e->listed = listed;
  for (int level = 0; level < e->levels; level++) {
    e->older[level] = newer[level]->older[level];
    newer[level]->older[level] = e;
  }
  count_++;
}

bool open_list::remove(long listed) {
  entry* newer[max_levels];
  find_newer(listed, newer);
  entry* e = newer[0]->older[0];
  if (!e || e->listed != listed) return false;
  for (int level = 0; level < e->levels; level++)
    newer[level]->older[level] = e->older[level];
  count_--;
  return true;
}

open_list::entry* open_list::newest_before(long before) const {
  if (before <= 0) return nullptr;  // numbers start at 1
  entry* newer[max_levels];
  find_newer(before - 1, newer);
  return newer[0]->older[0];
}
