// The signals an operator sends the server, taken by the loop through a
// signalfd (nothing runs in a handler): SIGTERM and SIGINT stop the server
// (http_server::stop: no new connections, held long-polls answered now,
// busy requests given a few seconds), SIGHUP opens the access log again
// (after it was moved aside).
#ifndef ANTICHESS_STOP_SIGNALS_H
#define ANTICHESS_STOP_SIGNALS_H

#include "event_loop.h"
#include "gc_object.h"

class access_log;
class http_server;

class stop_signals : public gc_object, public loop_client {
 public:
  // Blocks the signals in the calling thread (and so in every thread and
  // process started after it: search workers then leave them to the
  // server, which stops them) and has the loop of server watch them.
  // grace_ms: what a request waiting for a busy game is given.
  stop_signals(http_server* server, long long grace_ms, access_log* log);
  stop_signals(const stop_signals&) = delete;
  stop_signals& operator=(const stop_signals&) = delete;

  void readable(int fd) override;
  void timed_out(int fd) override;
  // The signal that stopped the server, or 0.
  int stopped_by() const { return stopped_by_; }

 private:
  http_server* server_;
  long long grace_ms_;
  access_log* log_;
  int fd_;
  int stopped_by_ = 0;
};

#endif
