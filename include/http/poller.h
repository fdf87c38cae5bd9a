// The kernel's table of the descriptors the serving loop waits on (epoll):
// each descriptor is in it once, tagged with what it is.
#ifndef ANTICHESS_POLLER_H
#define ANTICHESS_POLLER_H

// What a connection's descriptor is watched for: what the loop wants now
// and what the table has, which the loop brings together before it waits,
// only when they differ.
struct poll_interest {
  unsigned wanted = 0;      // what the wait should watch for
  unsigned in_table = 0;    // what the kernel's table has
  bool registered = false;  // the descriptor is in the table
  bool queued = false;      // in the loop's list of changed interests
};

class poller {
 public:
  // What a descriptor is, in its event's upper half; the descriptor is in
  // the lower half. Rounds add their barrier's index.
  static const unsigned tag_listener = 0;
  static const unsigned tag_connection = 1;
  static const unsigned tag_watched = 2;
  static const unsigned tag_round = 3;

  // What one wait reports at most (more wait for the next turn).
  static const int max_events = 256;

  // Creates the table; a failure ends the process.
  poller();
  poller(const poller&) = delete;
  poller& operator=(const poller&) = delete;

  // Registers (events != 0 or registered already) or changes fd's interest;
  // tag says what fd is.
  void control(int fd, unsigned tag, unsigned events, bool registered);
  // Takes fd out of the table.
  void forget(int fd);
  // Waits at most timeout_ms (-1: until something happens, 0: not at all).
  // Answers the number of events, read with tag_of, fd_of and events_of.
  int wait(int timeout_ms);
  unsigned tag_of(int i) const;
  int fd_of(int i) const;
  unsigned events_of(int i) const;

 private:
  int table;
};

#endif
