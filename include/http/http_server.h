// The serving loop: takes connections from the listening socket, reads
// their request heads, answers them, and waits on other work's descriptors.
#ifndef ANTICHESS_HTTP_SERVER_H
#define ANTICHESS_HTTP_SERVER_H

#include "answer_rounds.h"
#include "connection.h"
#include "deadline_heap.h"
#include "event_loop.h"
#include "gc_object.h"
#include "held_answers.h"
#include "listener.h"
#include "poller.h"
#include "request_head.h"
#include "template/array"
#include "web_node.h"

class http_response;

// Whoever hears of every answer the loop writes (the access log, the
// counters), and of the end of each turn.
class answer_observer {
 public:
  // An answer starts to go out: head is the request's (its headers null
  // when the head itself was refused), peer the connection's address,
  // status the answer's code, body_bytes its length after the head and
  // duration_us the microseconds since the head was whole (since the
  // connection was taken, for a head that was refused).
  virtual void answered(const request_head& head, const std::string& peer,
                        int status, long body_bytes,
                        long long duration_us) = 0;
  // The loop is about to wait for events: buffered output is written now.
  virtual void turn_done() {}

 protected:
  ~answer_observer() = default;
};

// The serving loop is also the server's event loop: other layers have it
// watch descriptors (a search's pipe) and tell it when something a waiting
// request waits for has changed.
class http_server : public gc_object, public event_loop {
 public:
  // bind: the local address to listen on ("127.0.0.1", "::1", ...); empty
  // for every interface.
  http_server(int port, web_node* root, const std::string& bind = "");
  // The held connections and the kernel's table are open descriptors,
  // closed once.
  http_server(const http_server&) = delete;
  http_server& operator=(const http_server&) = delete;

  // Runs the loop until at least one connection is done with: answered in
  // full, refused, or closed. Connections that stay silent or incomplete
  // past the deadline are closed meanwhile, and so are those that do not
  // take their answer in time.
  void handle_one();
  // Runs the loop until stop() has let every connection go.
  void run();
  // Stops taking connections: held long-polls are answered now, requests
  // waiting for a busy target are given grace_ms more before their 503,
  // connections that sent nothing are closed. run() returns once nothing
  // is held and the last round of the barriers is over.
  void stop(long long grace_ms);
  bool stopping() const { return stopping_; }
  // Every answer is told to observer (observers are kept reachable here).
  void observe_answers(answer_observer* observer);
  // The connections held now in each phase, by name (reading, waiting,
  // ...): names[i] and counts[i] for i below phase_count.
  static const int phase_count = connection::phase_count;
  static const char* const* const phase_names;
  void count_phases(long counts[phase_count]) const;
  int file_descriptor() const;
  void close();
  void debug(bool on) { debug_ = on; }
  // Every answer's cookies are marked for encrypted connections only (the
  // server is reached at an https address; see secure_url).
  void secure_cookies(bool on) { secure_cookies_ = on; }

  void watch(int fd, long long deadline_ms, loop_client* client) override;
  void unwatch(int fd) override;
  void changed() override;
  void subject_changed(const void* subject) override;
  void tick_every(long long interval_ms, loop_ticker* ticker) override;
  void add_barrier(answer_barrier* barrier) override;
  long serving() const override { return serving_; }

  // Milliseconds a connection may take, from its accept, to deliver its
  // request head; and, from its answer's start, to take the answer.
  static const int head_deadline_ms = 5000;
  // Milliseconds a request may wait for a busy target before it is
  // answered 503, unless the site says otherwise (limit_busy_wait: the
  // site's entry point gives the computer's longest move and a margin).
  static const int busy_deadline_ms = 40000;
  // Milliseconds a connection whose peer may still be sending is kept
  // after its answer, our side ended, to take in what the peer sends:
  // closing with input unread would reset the connection under the answer.
  static const int linger_ms = 2000;
  // Parts of an answer in parts (http_response::in_parts) written to one
  // connection in a turn at most.
  static const int parts_a_turn = 4;
  // Connections held at most, whatever they are doing: sending their head,
  // waiting for a busy target or a change, taking their answer (fewer when
  // the process may not open twice as many descriptors, the rest being left
  // for journals, search pipes and files). A new connection makes room by
  // closing the oldest one that has sent nothing, else by answering the
  // oldest long-poll at once, never by dropping one that has sent part of
  // a request; when there is none, the newcomer waits in the listening
  // queue until a connection is done.
  static const int max_connections = 2048;
  // The operator's own limit in place of max_connections (the setting
  // ANTICHESS_MAX_CONNECTIONS), still never more than half the descriptors
  // the process may open, or, when nothing else holds descriptors for long
  // (files_held false: no journals), all of them but a few hundred.
  void allow_connections(int n, bool files_held = true);
  // The descriptors the process may open (its raised RLIMIT_NOFILE).
  long descriptors_allowed() const { return descriptor_limit; }
  // Descriptors kept for pipes and passing files when nothing else holds
  // any for long.
  static const int spare_descriptors = 256;
  // When the system gives no descriptor for a new connection, the listening
  // socket is left alone for a while, first accept_pause_ms, twice as long
  // after each failure in a row up to max_accept_pause_ms; one line on the
  // error output tells of the failures, at most every accept_report_ms.
  static const int accept_pause_ms = 100;
  static const int max_accept_pause_ms = 1600;
  static const int accept_report_ms = 10000;

  // Fewer connections held at once (for tests); the wait for a busy
  // target.
  void limit_connections(int n) { connection_limit = n < 1 ? 1 : n; }
  void limit_busy_wait(long long ms) { busy_wait_ms = ms; }
  // Connections held now, and at most.
  int connections() const { return held; }
  int most_connections() const { return connection_limit; }

 private:
  struct watched;

  // One turn of the loop (see http_server.cc). Answers the number of
  // connections done with. report: a turn that was done with connections
  // does not sleep (handle_one returns them at once); the endless loop
  // sleeps until there is more to do.
  int step(bool report);

  // -- the turn's phases (http_server.cc) --
  // Serves what is ready: waiting requests whose target is free again
  // and parked answers that no longer wait (after a change), then every
  // connection whose new bytes may complete its request, oldest first.
  void serve_ready();
  // When the loop must wake next (monotonic ms), -1 for never.
  long long next_wake();
  // Brings the kernel's interest up to date (the listener, connections
  // whose phase changed) and waits at most timeout_ms (-1: until something
  // happens, 0: not at all). Answers the number of events.
  int wait_for_events(int timeout_ms);
  // Acts on what the wait reported: newcomers, input, room to write,
  // watched descriptors, the sync round's end.
  void handle_events(int n);
  // Connection deadlines, watched descriptors' deadlines, parked answers'
  // deadlines, the accept pause, and the tick.
  void fire_timers(long long now);

  // -- a connection's way through the wire (connection_wire.cc) --
  void read_from(connection* c);
  // Parses c's head; serves or refuses it when it is complete and its
  // target can be served now.
  void try_serve(connection* c);
  // A POST's body: true once it is whole (it is then kept in the head);
  // false while more must come, or when c was refused or closed instead.
  bool body_complete(connection* c);
  // Serves c's whole request now, or has it wait while its target is busy.
  void serve_head(connection* c);
  // Asks the root for c's answer; the answer is written at once unless its
  // target became busy meanwhile (a computer started to think).
  void dispatch(connection* c);
  // Makes the answer's bytes; they are written once a sync round is over.
  void answer(connection* c, http_response* response, bool full);
  // Writes response's bytes for c into its buffer: in the full form the
  // status line and head, then the body unless c's request was a HEAD; in
  // the one-line form the body.
  void write_response(connection* c, http_response* response, bool full);
  // Writes what c's peer takes of its answer; an answer in parts has its
  // next part made once the peer took the last, or waits for it
  // (between_parts).
  void write_to(connection* c);
  // c has taken its whole answer (or gone): closes it, carefully when the
  // peer may still be sending.
  void finish(connection* c);
  void drain(connection* c);
  // Acts on what the wait reported for c.
  void take_events(connection* c, unsigned events);
  // A held connection (its head served, no answer written yet) whose peer
  // may have gone: events is what its wait reported. A reset closes it; an
  // end of input is a half-close or a peer that has gone, which
  // probe_peer tells apart.
  void check_peer(connection* c, unsigned events);
  void probe_peer(connection* c);
  // c waited too long for its busy target: a 503 goes out instead.
  void answer_too_long(connection* c);
  // Moves c to a phase: its deadline, what the wait watches and the lists
  // it is in follow.
  void enter(connection* c, connection::phase phase);
  // Records what c's wait should watch; the poller hears of it before the
  // next wait, and only when it differs from what it has.
  void want(connection* c, unsigned events);
  // Closes c and forgets it; served: c counts as done with.
  void close_connection(connection* c, bool served = true);

  // -- answer rounds (http_server.cc) --
  // Starts a round of the barriers for every answer made since the last
  // round began, unless a round runs; answers go out when their round is
  // done (at once when the barriers have nothing to do).
  void write_answers();
  // The running round is done: its answers go out.
  void end_round();

  // -- newcomers and shedding (shedding.cc) --
  void accept_some(int batch);
  // For a newcomer known to wait, when the table is full: closes the
  // oldest idle reading connection, or else answers the oldest long-poll
  // early (false: the newcomer waits for that answer to go out); false
  // when neither is there.
  bool make_room();
  connection* room_maker() const;
  // The connections that may give way to a newcomer, each kind a list
  // through the connections in the order they joined it, so that finding
  // one costs no walk over the others (give_way).
  room_list rooms[4];
  void room_join(connection* c, give_way kind);
  void room_leave(connection* c);
  // The listening socket would not give a connection (error, from errno):
  // it is left alone for a while, and the failure is reported now and then.
  void accept_failed(int error);
  bool listening(long long now) const;

  server* listener;
  web_node* root_;
  bool debug_;
  poller table;  // the kernel's table of watched descriptors
  bool listener_watched;  // the listener's interest is in the table
  loop_ticker* ticker_;
  long long tick_interval_ms;
  long long next_tick_ms;  // 0: no ticker
  int done;      // connections done with since handle_one began
  int connection_limit;  // max_connections, or less when descriptors are few
  long descriptor_limit;  // descriptors the process may open
  long long busy_wait_ms;  // busy_deadline_ms, unless a test shortens it
  long long accept_paused_until_ms;  // 0: the listening socket is watched
  int accept_pause;                  // the current pause, 0 after a success
  long long next_accept_report_ms;
  int accept_failures;  // since the last report
  bool accept_filled = false;  // the last batch of newcomers was taken whole
  // Held connections, oldest first (by older and newer).
  arrival_list everyone;
  int held;
  long arrivals;  // connections taken so far (their order)
  connection* giving_way;  // the long-poll answered early to make room
  // Held connections by what they wait for.
  held_answers* held_by_subject;
  // Connections by descriptor, for what the wait reports.
  array<connection*> by_fd;
  // Connections whose new bytes are not parsed yet; connections whose
  // interest in the wait changed.
  array<connection*> fresh;
  array<connection*> changed_interest;
  deadline_heap deadlines;
  array<watched*> watches;
  answer_rounds rounds;
  long requests_ = 0;  // requests numbered so far (event_loop::serving)
  long serving_ = 0;   // the request served or answered now, or 0
  bool stopping_ = false;
  bool secure_cookies_ = false;
  long long stop_deadline_ms_ = 0;  // what is held then is closed
  array<answer_observer*> observers;
};

#endif
