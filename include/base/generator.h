// Pull-style iterators: get(out) stores the next item and answers true, or
// answers false at the end and leaves out alone.
#ifndef ANTICHESS_GENERATOR_H
#define ANTICHESS_GENERATOR_H

#include "gc_object.h"

template <class T>
class generator : public gc_object {
 public:
  virtual bool get(T& out) = 0;
};

template <class T>
class null_generator : public generator<T> {
 public:
  bool get(T&) override { return false; }
};

// Walks a table's keys; value() and remove() refer to the key get() gave last.
template <class K, class V>
class mapping_generator : public generator<K> {
 public:
  virtual V value() const = 0;
  virtual void remove() = 0;
};

#endif
