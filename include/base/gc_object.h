// Base class of every object the system allocates with new: the storage
// comes from the garbage collector (scanned for pointers) and an explicit
// delete hands it straight back to the collector.
#ifndef ANTICHESS_GC_OBJECT_H
#define ANTICHESS_GC_OBJECT_H

#include <gc.h>

#include <cstddef>
#include <new>

void* gc_allocate(std::size_t n);         // scanned memory, never null
void* gc_allocate_atomic(std::size_t n);  // pointer-free memory, never null

class gc_object {
 public:
  static void* operator new(std::size_t n) { return gc_allocate(n); }
  static void* operator new[](std::size_t n) { return gc_allocate(n); }
  static void* operator new(std::size_t, void* where) { return where; }
  static void operator delete(void* p) { GC_free(p); }
  static void operator delete[](void* p) { GC_free(p); }
  static void operator delete(void*, void*) {}
};

#endif
