// The descriptors the server process may open (RLIMIT_NOFILE), shared
// out: what the loop and its neighbours hold for long is counted first,
// with a reserve for files open for a moment, and what is left is for the
// games' journals, one open descriptor each for as long as its game lives.
// Live games are capped by it (top_node::limit_games_by_descriptors), so
// that a new game is refused as full before any descriptor runs out.
#ifndef ANTICHESS_DESCRIPTOR_BUDGET_H
#define ANTICHESS_DESCRIPTOR_BUDGET_H

struct descriptor_budget {
  long limit = 0;           // descriptors the process may open
  // Open before the server opened any: the standard streams and whatever
  // the process was started with.
  long inherited = 3;
  long connections = 0;     // connections held at once at most
  long search_workers = 0;  // search workers at once at most
  bool access_log = false;  // an access log is written
  bool redis = false;       // the lobby is shared through Redis
  bool archive = false;     // finished games go to the archive

  // A search worker's two pipe ends, held in the server while it lives.
  static const int per_search_worker = 2;
  // The loop's own: the table of watched descriptors, the listener, the
  // spare kept to turn newcomers away, the stop signals, the journals'
  // syncing pipe (2), the search timer.
  static const int loop_own = 7;
  // The access log's file; Redis's connection and its timer.
  static const int per_access_log = 1;
  static const int per_redis = 2;
  // The archive's: its two database connections (an SQLite file with its
  // write-ahead log and shared memory each, or a socket), the threads'
  // signal and the archive's timer.
  static const int per_archive = 8;
  // Files open for a moment: board files read and saved, the health
  // probe, the games folder synced, journals moved, /proc read, a worker
  // being started, the collector's reading of its maps.
  static const int reserve = 64;

  // The journals there is room for (0 when there is none).
  long journals() const {
    long left = limit - inherited - connections -
                search_workers * per_search_worker - loop_own -
                (access_log ? per_access_log : 0) -
                (redis ? per_redis : 0) - (archive ? per_archive : 0) -
                reserve;
    return left > 0 ? left : 0;
  }
};

// The descriptors the process has open now (from /proc/self/fd), or 3
// when they cannot be counted.
long descriptors_open_now();

#endif
