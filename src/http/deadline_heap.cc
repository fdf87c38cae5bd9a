// The connections' deadlines: a min-heap of timers.
#include "deadline_heap.h"

#include <utility>

#include "connection.h"

// Entries are not searched for when a deadline changes; an old one is recognised here because its
// time no longer matches the connection's.
bool deadline_heap::entry::current() const {
  return c->state != connection::closed && c->deadline_ms == at;
}

void deadline_heap::push(entry e) {
  heap.append(e);
  for (int i = heap.length() - 1; i > 0;) {
    int up = (i - 1) / 2;
    if (heap[up].at <= heap[i].at) break;
    std::swap(heap[up], heap[i]);
    i = up;
  }
}

// The last entry takes the root's place and sinks below smaller children. The heap must not be
// empty.
void deadline_heap::pop() {
  heap[0] = heap[heap.length() - 1];
  heap.remove();
  int n = heap.length();
  for (int i = 0;;) {
    int least = i;
    for (int k = 2 * i + 1; k <= 2 * i + 2 && k < n; k++)
      if (heap[k].at < heap[least].at) least = k;
    if (least == i) break;
    std::swap(heap[least], heap[i]);
    i = least;
  }
}

// Zero means no deadline and adds no entry. The entry of a replaced deadline stays in the heap and
// is counted in stale; with 65 stale among 129 entries, 130 > 129 starts the rebuild.
void deadline_heap::set(connection* c, long long at) {
  if (at < 0) at = 0;
  if (c->deadline_ms == at) return;
  if (c->deadline_ms > 0) stale++;
  c->deadline_ms = at;
  if (at > 0) push(entry{at, c});
  // Entries left behind by connections that moved on are dropped together
  // once they outnumber the current ones.
  if (stale > 64 && 2 * stale > heap.length()) {
    array<entry> all = heap;
    heap.clear();
    for (int i = 0; i < all.length(); i++)
      if (all[i].current()) push(all[i]);
    stale = 0;
  }
}

void deadline_heap::forget(connection* c) {
  if (c->deadline_ms > 0) stale++;
  c->deadline_ms = 0;
}

// Returns 0 when no deadline is left.
long long deadline_heap::nearest() {
  while (heap.length() > 0 && !heap[0].current()) {
    pop();
    if (stale > 0) stale--;
  }
  return heap.length() > 0 ? heap[0].at : 0;
}

// Call only after nearest() has returned a deadline: that leaves a current entry on top. The entry
// leaves the heap here, so stale does not grow.
connection* deadline_heap::take_nearest() {
  connection* c = heap[0].c;
  pop();
  c->deadline_ms = 0;
  return c;
}
