// What the alpha-beta search learns and keeps from one decision to the
// next of the same game: the table of searched positions and the history
// of the moves that cut the search short. A search worker holds one and
// keeps it while it searches for the same computer of the same game; a
// decision for another clears it.
//
// The table is made of 64-byte buckets of four 16-byte entries, so that a
// lookup reads one cache line. Entries carry the generation (the decision)
// that wrote them: an entry of an earlier decision still answers, but is
// the first to be replaced. Plain numbers only, in memory of its own (an
// anonymous mapping, whose untouched pages cost nothing): nothing in it is
// the collector's.
#ifndef ANTICHESS_SEARCH_MEMORY_H
#define ANTICHESS_SEARCH_MEMORY_H

#include <cstddef>
#include <cstdint>

class search_memory {
 public:
  // A table of at most table_bytes (rounded down to a power of two
  // buckets, at least one).
  explicit search_memory(std::size_t table_bytes);
  ~search_memory();
  search_memory(const search_memory&) = delete;
  search_memory& operator=(const search_memory&) = delete;

  // The table a worker keeps: 32 MiB.
  static const std::size_t worker_table_bytes = std::size_t(32) << 20;

  enum bound_kind : std::uint8_t { exact = 0, lower = 1, upper = 2 };
  struct entry {
    std::uint32_t check;  // the key's high half; 0 with depth -128: empty
    std::int32_t score;
    std::uint8_t from, to;  // best move's squares (square_at::index), or 64
    std::int8_t depth;
    std::uint8_t bound;
    std::uint8_t generation;
    std::uint8_t unused[3];
  };
  static_assert(sizeof(entry) == 16, "four entries to a cache line");

  // Starts a decision for `owner` (a computer of a game) that uses at most
  // `bytes` of the table (a shallow search keeps to a small part, which
  // stays in the processor's cache): the same owner and size as the last
  // decision keep everything, with a new generation and the history
  // halved; another clears the table and the history.
  void begin(std::uint64_t owner, std::size_t bytes);
  // Forgets everything.
  void clear();

  // The entry for key, or null.
  const entry* find(std::uint64_t key) const;
  // Stores a result for key, over the same key's entry, else over the
  // entry of the bucket that is worth least (oldest, then shallowest).
  void store(std::uint64_t key, int score, int depth, bound_kind bound,
             int from, int to);

  // How often a move from `from` to `to` cut the search short, weighted by
  // depth.
  int& history(int from, int to) { return history_[from][to]; }
  // Halves every history count (when one grows large).
  void halve_history();

 private:
  struct alignas(64) bucket {
    entry e[4];
  };
  bucket* table = nullptr;
  std::size_t buckets = 0;  // a power of two
  std::size_t used = 1;     // the buckets in use, a power of two
  std::uint64_t owner_ = 0;
  bool owned = false;  // owner_ is set
  std::uint8_t generation = 0;
  int history_[64][64];
};

#endif
