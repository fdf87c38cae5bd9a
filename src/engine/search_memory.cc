// The search's table and move history, kept between decisions.
#include "search_memory.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

search_memory::search_memory(std::size_t table_bytes) {
  buckets = 1;
  while (buckets * 2 * sizeof(bucket) <= table_bytes) buckets *= 2;
  // On 2 MiB boundaries, in huge pages where the system gives them: a
  // probe lands anywhere in the table, and with small pages nearly every
  // one would miss the address cache as well as the data cache.
  const std::size_t huge = std::size_t(2) << 20, size = buckets * sizeof(bucket);
  void* at = ::mmap(nullptr, size + huge, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  std::uintptr_t start = reinterpret_cast<std::uintptr_t>(at);
  std::uintptr_t aligned = (start + huge - 1) & ~(huge - 1);
  if (aligned > start) ::munmap(at, aligned - start);
  if (aligned + size < start + size + huge)
    ::munmap(reinterpret_cast<void*>(aligned + size),
             start + size + huge - (aligned + size));
  table = reinterpret_cast<bucket*>(aligned);
  if (size >= huge) ::madvise(table, size, MADV_HUGEPAGE);
  clear();
}

search_memory::~search_memory() {
  ::munmap(table, buckets * sizeof(bucket));
}

void search_memory::clear() {
  // Fresh zero pages: the old ones go back to the system, and the new ones
  // cost nothing until used. An entry of generation 0 is empty.
  ::madvise(table, buckets * sizeof(bucket), MADV_DONTNEED);
  std::memset(history_, 0, sizeof history_);
  generation = 0;
  owned = false;
}

void search_memory::begin(std::uint64_t owner, std::size_t bytes) {
  std::size_t want = 1;
  while (want * 2 <= buckets && want * 2 * sizeof(bucket) <= bytes) want *= 2;
  if (!owned || owner != owner_ || want != used) {
    clear();
    owner_ = owner;
    owned = true;
    used = want;
  } else {
    halve_history();
  }
  // Generation 0 marks empty entries.
  if (++generation == 0) generation = 1;
}

void search_memory::halve_history() {
  for (auto& row : history_)
    for (int& v : row) v /= 2;
}

const search_memory::entry* search_memory::find(std::uint64_t key) const {
  const bucket& b = table[key & (used - 1)];
  std::uint32_t check = static_cast<std::uint32_t>(key >> 32);
  for (const entry& e : b.e)
    if (e.check == check && e.generation != 0) return &e;
  return nullptr;
}

void search_memory::store(std::uint64_t key, int score, int depth,
                          bound_kind bound, int from, int to) {
  bucket& b = table[key & (used - 1)];
  std::uint32_t check = static_cast<std::uint32_t>(key >> 32);
  entry* victim = nullptr;
  int worst = 0;
  for (entry& e : b.e) {
    if (e.generation != 0 && e.check == check) {
      victim = &e;
      break;
    }
    // An empty entry first, then the oldest, then the shallowest.
    int worth = e.generation == 0
                    ? -100000
                    : e.depth - 4 * std::uint8_t(generation - e.generation);
    if (victim == nullptr || worth < worst) {
      victim = &e;
      worst = worth;
    }
  }
  victim->check = check;
  victim->score = score;
  victim->from = static_cast<std::uint8_t>(from);
  victim->to = static_cast<std::uint8_t>(to);
  victim->depth = static_cast<std::int8_t>(depth < -127 ? -127
                                           : depth > 127 ? 127
                                                         : depth);
  victim->bound = bound;
  victim->generation = generation;
}
