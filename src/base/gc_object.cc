/*
 * Allocates garbage-collected memory, asking for at least one byte and stopping when none is left.
 */
#include "gc_object.h"

#include "check.h"

void* gc_allocate(std::size_t n) {
  void* p = GC_malloc(n ? n : 1);
  CHECK(p != 0, "out of memory");
  return p;
}

// The collector does not scan this memory, so it must not hold the only pointer to a collected
// object.
void* gc_allocate_atomic(std::size_t n) {
  void* p = GC_malloc_atomic(n ? n : 1);
  CHECK(p != 0, "out of memory");
  return p;
}
