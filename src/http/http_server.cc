// The serving loop: every connection is served as soon as its request head
// is whole and its target is not busy; answers go out as peers take them.
//
// A turn (step) has five phases, each run every turn:
//   1. serve what is ready (requests whose head became whole, requests
//      whose busy target is free again, parked answers that no longer
//      wait), then start the sync round for the answers made;
//   2. find when the loop must wake next (the nearest deadline);
//   3. wait (epoll) for newcomers, input, room to write, watched
//      descriptors and the round's end, until then at most; not at all
//      while something is left to serve (nor, for handle_one, when
//      connections were done with);
//   4. handle what the wait reported;
//   5. fire the timers (connection deadlines, watched descriptors'
//      deadlines, the tick) and start a round for the answers made since.
// Each descriptor is in the kernel's table once; what it is watched for
// follows its connection's phase and changes only when the phase does.
#include "http_server.h"

#include <errno.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "byte_buffer.h"
#include "http_response.h"
#include "request.h"
#include "template/bhash"

// ---- connections ----

// One client connection. Its bytes are plain memory; its parsed head and
// answer are collector objects, so the connection itself lives in the
// collector's heap, held by the server's list. A closed connection lets go
// of its bytes at once and is left to the collector.
struct http_server::connection : public gc_object {
  enum phase {
    reading,   // taking in the request head (and body)
    waiting,   // the head is whole; its target is busy, so it waits
    answered,  // answered, but the target is busy: made when it is not
    parked,    // answered, but the answer waits for a change (waiting())
    made,      // the answer's bytes wait for a sync round to start
    in_round,  // they wait for the running round to end
    writing,   // they go out as the peer takes them
    draining,  // written, our side ended; the peer's input is taken in
    closed
  };
  int fd = -1;
  phase state = reading;
  long order = 0;  // its place among arrivals
  connection* older = nullptr;
  connection* newer = nullptr;
  long long accepted_ms = 0;
  long long served_ms = 0;  // when its head was served
  long long write_deadline_ms = 0;
  long long deadline_ms = 0;  // its timer now, 0 for none
  unsigned wanted = 0;        // what the wait should watch for
  unsigned interest = 0;      // what the kernel's table has
  bool registered = false;    // fd is in the kernel's table
  bool interest_queued = false;
  std::string peer;   // the client's address, as text
  std::string bytes;  // what the peer sent
  byte_buffer out;    // the answer's bytes
  size_t sent = 0;    // bytes of the answer written (see probe_peer)
  long id = 0;        // the request's number (event_loop::serving)
  int status = 0;     // the answer's code, once made
  bool json = false;  // the answer is JSON
  bool ended = false;  // the peer closed its side (or reset)
  bool fresh = false;  // bytes arrived since the last parse
  // Every byte the peer sent belonged to the request served: closing
  // cannot reset the connection under its answer.
  bool tidy = false;
  // Kept up as bytes arrive, so that a peer trickling its head costs one
  // look at each byte and one parse per line, not a parse per byte.
  int line_run = 0;         // bytes since the last line end
  int longest = 0;          // the longest line so far
  bool line_ended = false;  // a line ended since the last parse
  bool parsed = false;      // the head was parsed at least once
  request_head head;        // once whole
  long body_wanted = -1;    // a POST's body length, once its head is whole
  http_response* response = nullptr;  // for answered and parked
  // While waiting, answered or parked: its place in the list of those
  // waiting for the same subject (held_lists).
  bool listed = false;
  const void* subject = nullptr;
  connection* list_prev = nullptr;
  connection* list_next = nullptr;
  // Its place in the list of connections that may give way (room_kind).
  int room = 0;
  connection* room_prev = nullptr;
  connection* room_next = nullptr;
};

namespace {

// A subject as a key of the collector's tables.
struct subject_key {
  const void* p = nullptr;
  int hash() const {
    auto v = reinterpret_cast<std::uintptr_t>(p);
    return static_cast<int>((v >> 4) ^ (v >> 24));
  }
  bool operator==(const subject_key& o) const { return p == o.p; }
};

}  // namespace

// The held connections as lists through the connections: the parked
// answers of each subject, and the rest (requests waiting for a busy
// target, answers that wait for any change).
struct http_server::held_lists : public gc_object {
  struct subject_chain : public gc_object {
    chain list;
  };
  map<subject_key, subject_chain*> by_subject{64};
  chain others;
  array<const void*> changed;  // subjects changed since the last look
};

struct http_server::watched : public gc_object {
  int fd;
  long long deadline_ms;
  loop_client* client;
};

// A connection's timer in the heap: current while the connection is open
// and its deadline_ms is still at.
struct http_server::deadline {
  long long at;
  connection* c;

  bool current() const {
    return c->state != connection::closed && c->deadline_ms == at;
  }
  static void push(array<deadline>& heap, deadline d) {
    heap.append(d);
    for (int i = heap.length() - 1; i > 0;) {
      int up = (i - 1) / 2;
      if (heap[up].at <= heap[i].at) break;
      std::swap(heap[up], heap[i]);
      i = up;
    }
  }
  static void pop(array<deadline>& heap) {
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
};

namespace {

// What a descriptor in the kernel's table is, in its event's upper half;
// the descriptor is in the lower half. Rounds add their barrier's index.
const unsigned tag_listener = 0;
const unsigned tag_connection = 1;
const unsigned tag_watched = 2;
const unsigned tag_round = 3;

// What one wait reports at most (more wait for the next turn).
const int max_events = 256;
epoll_event ready_events[max_events];

// Newcomers taken at most for one report of the listener: enough for a
// burst to be served together, without starving the others.
const int accept_batch = 16;

// The answer buffers of closed connections, kept for the next answers: an
// answer then writes into memory that is already there, instead of growing
// a new buffer and handing it back for each. A few, of a page's size or so.
const size_t spare_buffers_kept = 64;
const size_t spare_buffer_most = 256 * 1024;
thread_local std::vector<byte_buffer> spare_buffers;

void take_spare(byte_buffer& out) {
  if (spare_buffers.empty()) return;
  out = std::move(spare_buffers.back());
  spare_buffers.pop_back();
}

void give_back(byte_buffer& out) {
  if (out.capacity() == 0) return;
  if (out.capacity() > spare_buffer_most ||
      spare_buffers.size() >= spare_buffers_kept) {
    out.release();
    return;
  }
  out.clear();
  spare_buffers.push_back(std::move(out));
}

}  // namespace

// ---- the serving loop ----

http_server::http_server(int port, web_node* root, const std::string& bind)
    : listener(new server(port, bind)),
      root_(root),
      debug_(false),
      poller(::epoll_create1(EPOLL_CLOEXEC)),
      listener_watched(false),
      ticker_(nullptr),
      tick_interval_ms(0),
      next_tick_ms(0),
      recheck(false),
      recheck_all(false),
      done(0),
      connection_limit(max_connections),
      descriptor_limit(2L * max_connections),
      busy_wait_ms(busy_deadline_ms),
      accept_paused_until_ms(0),
      accept_pause(0),
      next_accept_report_ms(0),
      accept_failures(0),
      held(0),
      arrivals(0),
      giving_way(nullptr),
      held_by_subject(new held_lists()),
      stale_deadlines(0),
      round_running(false) {
  if (poller < 0) {
    std::perror("create the loop's table of descriptors");
    std::exit(1);
  }
  // Take every descriptor the system grants, and keep half of them for
  // journals, search pipes and files.
  rlimit files;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    if (files.rlim_cur < files.rlim_max) {
      files.rlim_cur = files.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &files);
      ::getrlimit(RLIMIT_NOFILE, &files);
    }
    descriptor_limit = static_cast<long>(files.rlim_cur);
  }
  allow_connections(max_connections);
  control(listener->file_descriptor(), tag_listener, EPOLLIN, false);
  listener_watched = true;
}

void http_server::allow_connections(int n, bool files_held) {
  long room = files_held ? descriptor_limit / 2
                         : descriptor_limit - spare_descriptors;
  long limit = std::min<long>(n, room);
  connection_limit = limit < 8 ? 8 : static_cast<int>(limit);
}

int http_server::file_descriptor() const { return listener->file_descriptor(); }

void http_server::close() { listener->close(); }

void http_server::control(int fd, unsigned tag, unsigned events,
                          bool registered) {
  epoll_event e;
  std::memset(&e, 0, sizeof e);
  e.events = events;
  e.data.u64 = (static_cast<unsigned long long>(tag) << 32) |
               static_cast<unsigned>(fd);
  int how = registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
  if (::epoll_ctl(poller, how, fd, &e) == 0) return;
  // The table knew better (a descriptor watched twice, or closed and
  // opened again).
  if (errno == EEXIST)
    ::epoll_ctl(poller, EPOLL_CTL_MOD, fd, &e);
  else if (errno == ENOENT)
    ::epoll_ctl(poller, EPOLL_CTL_ADD, fd, &e);
}

void http_server::watch(int fd, long long deadline_ms, loop_client* client) {
  watched* w = new watched();
  w->fd = fd;
  w->deadline_ms = deadline_ms;
  w->client = client;
  watches.append(w);
  control(fd, tag_watched, EPOLLIN, false);
}

void http_server::unwatch(int fd) {
  for (int i = 0; i < watches.length(); i++)
    if (watches[i]->fd == fd) {
      watches.remove_at(i);
      ::epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
      return;
    }
}

void http_server::changed() {
  recheck = true;
  recheck_all = true;
}

void http_server::subject_changed(const void* subject) {
  recheck = true;
  if (recheck_all) return;
  array<const void*>& changed = held_by_subject->changed;
  for (int i = 0; i < changed.length() && i < 16; i++)
    if (changed[i] == subject) return;
  changed.append(subject);
}

template <http_server::connection* http_server::connection::*prev,
          http_server::connection* http_server::connection::*next>
void http_server::append(chain& list, connection* c) {
  c->*prev = list.last;
  c->*next = nullptr;
  if (list.last)
    list.last->*next = c;
  else
    list.first = c;
  list.last = c;
}

template <http_server::connection* http_server::connection::*prev,
          http_server::connection* http_server::connection::*next>
void http_server::take_out(chain& list, connection* c) {
  if (c->*prev)
    (c->*prev)->*next = c->*next;
  else
    list.first = c->*next;
  if (c->*next)
    (c->*next)->*prev = c->*prev;
  else
    list.last = c->*prev;
  c->*prev = c->*next = nullptr;
}

void http_server::list_held(connection* c) {
  held_lists* lists = held_by_subject;
  const void* s = c->state == connection::parked ? c->response->subject()
                                                 : nullptr;
  chain* list = &lists->others;
  if (s) {
    held_lists::subject_chain* own = nullptr;
    if (!lists->by_subject.find(subject_key{s}, own)) {
      own = new held_lists::subject_chain();
      lists->by_subject.add_new(subject_key{s}, own);
      lists->by_subject.allowAutoResize();
    }
    list = &own->list;
  }
  c->subject = s;
  append<&connection::list_prev, &connection::list_next>(*list, c);
  c->listed = true;
}

void http_server::unlist_held(connection* c) {
  if (!c->listed) return;
  held_lists* lists = held_by_subject;
  if (c->subject) {
    held_lists::subject_chain* own = nullptr;
    lists->by_subject.find(subject_key{c->subject}, own);
    take_out<&connection::list_prev, &connection::list_next>(own->list, c);
    if (!own->list.first) {
      lists->by_subject.remove(subject_key{c->subject}, own);
      lists->by_subject.allowAutoResize();
    }
  } else {
    take_out<&connection::list_prev, &connection::list_next>(lists->others, c);
  }
  c->listed = false;
  c->subject = nullptr;
}

void http_server::tick_every(long long interval_ms, loop_ticker* ticker) {
  ticker_ = ticker;
  tick_interval_ms = interval_ms < 1 ? 1 : interval_ms;
  next_tick_ms = ticker ? monotonic_ms() + tick_interval_ms : 0;
}

void http_server::add_barrier(answer_barrier* barrier) {
  barriers.append(barrier);
  round_fds.append(-1);
}

void http_server::handle_one() {
  done = 0;
  while (done == 0) step(true);
}

void http_server::run() {
  while (!stopping_ || held > 0 || round_running || made.length() > 0) {
    // A stop gives what is held a few seconds; then it is let go.
    if (stopping_ && held > 0 && monotonic_ms() >= stop_deadline_ms_)
      while (everyone.first) close_connection(everyone.first);
    step(false);
  }
}

const char* const http_server::phase_names[phase_count] = {
    "reading", "waiting",  "answered", "parked", "made",
    "in_round", "writing", "draining", "closed"};

void http_server::count_phases(long counts[phase_count]) const {
  for (int i = 0; i < phase_count; i++) counts[i] = 0;
  for (connection* c = everyone.first; c; c = c->newer) counts[c->state]++;
}

void http_server::observe_answers(answer_observer* observer) {
  observers.append(observer);
}

void http_server::stop(long long grace_ms) {
  if (stopping_) return;
  stopping_ = true;
  if (listener->file_descriptor() >= 0) {
    ::epoll_ctl(poller, EPOLL_CTL_DEL, listener->file_descriptor(), nullptr);
    listener->close();
  }
  listener_watched = false;
  long long until = monotonic_ms() + grace_ms;
  // Answers made by then have a few seconds to be taken.
  stop_deadline_ms_ = until + head_deadline_ms;
  array<connection*> now_held;
  for (connection* c = everyone.first; c; c = c->newer) now_held.append(c);
  for (int i = 0; i < now_held.length(); i++) {
    connection* c = now_held[i];
    switch (c->state) {
      case connection::reading:
        if (c->bytes.empty()) close_connection(c, false);
        break;
      case connection::parked:
        answer(c, c->response, c->head.full);  // the state as it is
        break;
      case connection::waiting:
      case connection::answered:
        if (c->deadline_ms == 0 || c->deadline_ms > until)
          set_deadline(c, until);
        break;
      default:
        break;
    }
  }
}

int http_server::step(bool report) {
  int before = done;
  serve_ready();
  long long wake = next_wake();
  long long now = monotonic_ms();
  // Nothing is slept on while something is left to serve, nor, for
  // handle_one, when connections were done with.
  int timeout = -1;
  if ((report && done != before) || recheck || fresh.length() > 0)
    timeout = 0;
  else if (wake >= 0)
    timeout = static_cast<int>(std::min(std::max(0LL, wake - now), 1LL << 30));
  // What was answered so far is told before the loop may sleep.
  for (int i = 0; i < observers.length(); i++) observers[i]->turn_done();
  handle_events(wait_for_events(timeout));
  fire_timers(monotonic_ms());
  write_answers();
  return done - before;
}

// ---- 1. serve what is ready ----

void http_server::serve_ready() {
  if (recheck) {
    recheck = false;
    // Parked answers that no longer wait, then requests whose busy target
    // is free again, in arrival order. Serving one may make a target busy
    // again (a move that makes the computer think), so each looks afresh.
    // After changes of some subjects only, the answers parked for other
    // subjects are left alone.
    array<connection*> held_now;
    if (recheck_all) {
      for (connection* c = everyone.first; c; c = c->newer)
        if (c->state == connection::parked ||
            c->state == connection::waiting ||
            c->state == connection::answered)
          held_now.append(c);
    } else {
      held_lists* lists = held_by_subject;
      for (connection* c = lists->others.first; c; c = c->list_next)
        held_now.append(c);
      for (int i = 0; i < lists->changed.length(); i++) {
        held_lists::subject_chain* own = nullptr;
        if (!lists->by_subject.find(subject_key{lists->changed[i]}, own))
          continue;
        for (connection* c = own->list.first; c; c = c->list_next)
          held_now.append(c);
      }
      std::sort(held_now.data(), held_now.data() + held_now.length(),
                [](connection* a, connection* b) { return a->order < b->order; });
    }
    recheck_all = false;
    held_by_subject->changed.clear();
    for (int i = 0; i < held_now.length(); i++) {
      connection* c = held_now[i];
      if (c->state == connection::parked && !c->response->waiting())
        answer(c, c->response, c->head.full);
    }
    for (int i = 0; i < held_now.length(); i++) {
      connection* c = held_now[i];
      if (c->state != connection::waiting && c->state != connection::answered)
        continue;
      if (!root_->ready_for(c->head.target)) continue;
      if (c->state == connection::answered)
        answer(c, c->response, c->head.full);
      else
        dispatch(c);
    }
  }
  // Connections with new bytes may now have their request whole; they are
  // served oldest first, all in this turn, so that their answers share one
  // round.
  array<connection*> arrived = fresh;
  fresh.clear();
  std::sort(arrived.data(), arrived.data() + arrived.length(),
            [](connection* a, connection* b) { return a->order < b->order; });
  for (int i = 0; i < arrived.length(); i++) {
    connection* c = arrived[i];
    if (c->state != connection::reading || !c->fresh) continue;
    c->fresh = false;
    try_serve(c);
  }
  write_answers();
}

// ---- 2. when to wake ----

long long http_server::nearest_deadline() {
  while (deadlines.length() > 0 && !deadlines[0].current()) {
    deadline::pop(deadlines);
    if (stale_deadlines > 0) stale_deadlines--;
  }
  return deadlines.length() > 0 ? deadlines[0].at : 0;
}

long long http_server::next_wake() {
  long long next = -1;
  auto consider = [&](long long at) {
    if (at > 0 && (next < 0 || at < next)) next = at;
  };
  consider(nearest_deadline());
  for (int i = 0; i < watches.length(); i++) consider(watches[i]->deadline_ms);
  if (accept_paused_until_ms > monotonic_ms()) consider(accept_paused_until_ms);
  consider(next_tick_ms);
  return next;
}

// ---- 3. wait ----

bool http_server::listening(long long now) const {
  return listener->file_descriptor() >= 0 && now >= accept_paused_until_ms &&
         (held < connection_limit || room_maker() != nullptr);
}

int http_server::wait_for_events(int timeout_ms) {
  // With no room for a newcomer, the queue waits until a connection is
  // done; after a failed accept, until the pause is over.
  bool listen_now = listening(monotonic_ms());
  if (listen_now != listener_watched && listener->file_descriptor() >= 0) {
    control(listener->file_descriptor(), tag_listener,
            listen_now ? unsigned{EPOLLIN} : 0u, true);
    listener_watched = listen_now;
  }
  // A connection done with in the turn it came never enters the table.
  array<connection*> changes = changed_interest;
  changed_interest.clear();
  for (int i = 0; i < changes.length(); i++) {
    connection* c = changes[i];
    c->interest_queued = false;
    if (c->state == connection::closed) continue;
    if (c->registered && c->wanted == c->interest) continue;
    // An answer waiting for its round needs nothing until it is written.
    if (!c->registered &&
        (c->state == connection::made || c->state == connection::in_round))
      continue;
    control(c->fd, tag_connection, c->wanted, c->registered);
    c->registered = true;
    c->interest = c->wanted;
  }
  int n = ::epoll_wait(poller, ready_events, max_events, timeout_ms);
  return n < 0 ? 0 : n;  // an interrupted wait is simply a short turn
}

// ---- 4. handle what the wait reported ----

void http_server::handle_events(int n) {
  // What each report is about is settled first: acting on one may close a
  // descriptor and take a new one under the same number.
  array<connection*> ready;
  array<unsigned> ready_events_of;
  array<watched*> readable;
  array<int> rounds_ended;
  bool newcomers = false;
  for (int i = 0; i < n; i++) {
    unsigned tag = static_cast<unsigned>(ready_events[i].data.u64 >> 32);
    int fd = static_cast<int>(ready_events[i].data.u64 & 0xffffffffu);
    if (tag == tag_listener) {
      newcomers = true;
    } else if (tag == tag_connection) {
      if (fd < by_fd.length() && by_fd[fd]) {
        ready.append(by_fd[fd]);
        ready_events_of.append(ready_events[i].events);
      }
    } else if (tag == tag_watched) {
      for (int k = 0; k < watches.length(); k++)
        if (watches[k]->fd == fd) readable.append(watches[k]);
    } else {
      rounds_ended.append(static_cast<int>(tag - tag_round));
    }
  }
  for (int i = 0; i < ready.length(); i++)
    if (ready[i]->state != connection::closed)
      take_events(ready[i], ready_events_of[i]);
  for (int i = 0; i < readable.length(); i++) {
    watched* w = readable[i];
    bool still = false;
    for (int k = 0; k < watches.length(); k++) still |= watches[k] == w;
    if (still) w->client->readable(w->fd);
  }
  for (int i = 0; i < rounds_ended.length(); i++) {
    int b = rounds_ended[i];
    if (b < 0 || b >= round_fds.length() || round_fds[b] < 0) continue;
    ::epoll_ctl(poller, EPOLL_CTL_DEL, round_fds[b], nullptr);
    round_fds[b] = -1;
    barriers[b]->finish_round();
    bool running = false;
    for (int k = 0; k < round_fds.length(); k++) running |= round_fds[k] >= 0;
    if (!running) end_round();
  }
  // Newcomers are taken until the queue is empty when there is a reason
  // to: answers wait for a sync round (barriers), which the requests taken
  // in one turn share, or the site is busy (other connections open, or the
  // last batch found every newcomer it looked for). Otherwise one is taken
  // a turn: looking for a second that is rarely there costs a call.
  bool take_all = barriers.length() > 0 || held >= 2 || accept_filled;
  if (newcomers) accept_some(take_all ? accept_batch : 1);
}

void http_server::take_events(connection* c, unsigned events) {
  switch (c->state) {
    case connection::reading:
      read_from(c);
      return;
    case connection::writing:
      write_to(c);
      return;
    case connection::draining:
      drain(c);
      return;
    case connection::made:
    case connection::in_round:
      // Reset while its answer waits for a round.
      if (events & (EPOLLERR | EPOLLHUP)) close_connection(c);
      return;
    case connection::waiting:
    case connection::answered:
    case connection::parked:
      check_peer(c, events);
      return;
    case connection::closed:
      return;
  }
}

// ---- 5. timers ----

void http_server::fire_timers(long long now) {
  // Connections whose time is up, collected first, then acted on.
  array<connection*> due;
  for (long long at = nearest_deadline(); at > 0 && at <= now;
       at = nearest_deadline()) {
    connection* c = deadlines[0].c;
    deadline::pop(deadlines);
    c->deadline_ms = 0;
    due.append(c);
  }
  for (int i = 0; i < due.length(); i++) {
    connection* c = due[i];
    switch (c->state) {
      case connection::reading:
        // Bytes just read (say, that waited while a long request was
        // served) may complete the head: the next turn parses them first,
        // and judges the connection then.
        if (c->fresh)
          set_deadline(c, now);
        else
          close_connection(c, false);  // silent or trickling: unanswered
        break;
      case connection::writing:
        close_connection(c);  // it did not take its answer
        break;
      case connection::draining:
        close_connection(c);  // what is still unread is the peer's affair
        break;
      case connection::waiting:
      case connection::answered:
        answer_too_long(c);
        break;
      case connection::parked:
        answer(c, c->response, c->head.full);
        break;
      case connection::made:
      case connection::in_round:
      case connection::closed:
        break;
    }
  }
  // Watched descriptors hear that their time is up.
  array<watched*> late;
  for (int i = 0; i < watches.length(); i++)
    if (watches[i]->deadline_ms > 0 && watches[i]->deadline_ms <= now)
      late.append(watches[i]);
  for (int i = 0; i < late.length(); i++) {
    watched* w = late[i];
    for (int k = 0; k < watches.length(); k++)
      if (watches[k] == w) {
        watches.remove_at(k);
        ::epoll_ctl(poller, EPOLL_CTL_DEL, w->fd, nullptr);
        w->client->timed_out(w->fd);
        break;
      }
  }
  if (next_tick_ms > 0 && next_tick_ms <= now) {
    next_tick_ms = now + tick_interval_ms;
    ticker_->tick(now);
  }
}

// ---- phases, timers and interest of a connection ----

void http_server::enter(connection* c, int phase) {
  unlist_held(c);
  room_leave(c);
  c->state = static_cast<connection::phase>(phase);
  // A held connection is watched to notice a peer that goes away. Once
  // the peer has ended its side, only errors are reported (the kernel
  // always reports them), so that the end cannot wake the loop again and
  // again.
  unsigned held_events = c->ended ? 0u : unsigned{EPOLLIN | EPOLLRDHUP};
  switch (c->state) {
    case connection::reading:
      if (c->bytes.empty() && !c->ended) room_join(c, room_silent);
      set_deadline(c, c->accepted_ms + head_deadline_ms);
      want(c, c->ended ? 0u : unsigned{EPOLLIN});
      return;
    case connection::waiting:
    case connection::answered:
      list_held(c);
      set_deadline(c, c->served_ms + busy_wait_ms);
      want(c, held_events);
      return;
    case connection::parked:
      list_held(c);
      room_join(c, room_parked);
      set_deadline(c, c->response->wait_deadline_ms());
      want(c, held_events);
      return;
    case connection::made:
    case connection::in_round:
      set_deadline(c, 0);
      want(c, 0);
      return;
    case connection::writing:
      set_deadline(c, c->write_deadline_ms);
      want(c, EPOLLOUT);
      return;
    case connection::draining:
      room_join(c, room_draining);
      set_deadline(c, monotonic_ms() + linger_ms);
      want(c, EPOLLIN);
      return;
    case connection::closed:
      return;
  }
}

void http_server::set_deadline(connection* c, long long at) {
  if (at < 0) at = 0;
  if (c->deadline_ms == at) return;
  if (c->deadline_ms > 0) stale_deadlines++;
  c->deadline_ms = at;
  if (at > 0) deadline::push(deadlines, deadline{at, c});
  // Entries left behind by connections that moved on are dropped together
  // once they outnumber the current ones.
  if (stale_deadlines > 64 && 2 * stale_deadlines > deadlines.length()) {
    array<deadline> kept;
    for (int i = 0; i < deadlines.length(); i++)
      if (deadlines[i].current()) deadline::push(kept, deadlines[i]);
    deadlines = kept;
    stale_deadlines = 0;
  }
}

void http_server::want(connection* c, unsigned events) {
  c->wanted = events;
  if (c->interest_queued || (c->registered && c->interest == events)) return;
  c->interest_queued = true;
  changed_interest.append(c);
}

void http_server::close_connection(connection* c, bool served) {
  if (c->state == connection::closed) return;
  // Closing takes the descriptor out of the kernel's table too.
  if (c->fd >= 0) {
    ::close(c->fd);
    by_fd[c->fd] = nullptr;
  }
  c->fd = -1;
  take_out<&connection::older, &connection::newer>(everyone, c);
  unlist_held(c);
  room_leave(c);
  held--;
  if (c->deadline_ms > 0) stale_deadlines++;
  c->deadline_ms = 0;
  c->state = connection::closed;
  if (giving_way == c) giving_way = nullptr;
  std::string().swap(c->bytes);
  give_back(c->out);
  std::string().swap(c->peer);
  c->response = nullptr;
  c->head = request_head();
  if (served) done++;
}

// ---- newcomers ----

// A connection that may give way to a newcomer: one that has sent nothing,
// else a long-poll, whose answer (the state as it is) is as good now as
// later; never one that has sent part of its request. Only one long-poll
// gives way at a time, and the newcomer waits until its answer is out.
http_server::connection* http_server::room_maker() const {
  connection* silent = rooms[room_silent].first;
  connection* draining = rooms[room_draining].first;
  if (silent && draining)
    return silent->order < draining->order ? silent : draining;
  if (silent || draining) return silent ? silent : draining;
  return giving_way ? nullptr : rooms[room_parked].first;
}

void http_server::room_join(connection* c, room_kind kind) {
  room_leave(c);
  append<&connection::room_prev, &connection::room_next>(rooms[kind], c);
  c->room = kind;
}

void http_server::room_leave(connection* c) {
  if (c->room == no_room) return;
  take_out<&connection::room_prev, &connection::room_next>(rooms[c->room], c);
  c->room = no_room;
}

bool http_server::make_room() {
  if (held < connection_limit) return true;
  connection* c = room_maker();
  if (c == nullptr) return false;
  if (c->state == connection::reading || c->state == connection::draining) {
    close_connection(c, c->state == connection::draining);
    return true;
  }
  giving_way = c;
  answer(c, c->response, c->head.full);
  return false;
}

void http_server::accept_some(int batch) {
  // The wait said a newcomer waits: room is made for it. After it, more
  // may or may not wait, so only free room is filled: a connection taken
  // a moment ago, whose request is on its way, is not closed for one that
  // may not be there.
  accept_filled = false;
  for (int i = 0; i < batch; i++) {
    // Newcomers without room wait in the listening queue.
    if (i == 0 ? !make_room() : held >= connection_limit) return;
    std::string peer;
    int fd = listener->accept_pending(&peer);
    if (fd == server::accept_failed) accept_failed(errno);
    if (fd < 0) return;
    if (i == batch - 1 && batch > 1) accept_filled = true;
    accept_pause = 0;
    connection* c = new connection();
    c->fd = fd;
    c->order = ++arrivals;
    c->accepted_ms = monotonic_ms();
    c->peer = peer;
    append<&connection::older, &connection::newer>(everyone, c);
    held++;
    while (by_fd.length() <= fd) by_fd.append(nullptr);
    by_fd[fd] = c;
    enter(c, connection::reading);
    // A new connection's request has often arrived with it already.
    read_from(c);
  }
}

void http_server::accept_failed(int error) {
  long long now = monotonic_ms();
  accept_pause =
      accept_pause == 0
          ? accept_pause_ms
          : std::min(2 * accept_pause, static_cast<int>(max_accept_pause_ms));
  accept_paused_until_ms = now + accept_pause;
  accept_failures++;
  if (now < next_accept_report_ms) return;
  std::cerr << "Cannot take new connections: " << std::strerror(error) << " ("
            << accept_failures << (accept_failures == 1 ? " time" : " times")
            << " since the last such line)\n";
  accept_failures = 0;
  next_accept_report_ms = now + accept_report_ms;
}

// ---- reading and serving ----

void http_server::read_from(connection* c) {
  char chunk[16 * 1024];
  while (!c->ended &&
         static_cast<int>(c->bytes.size()) <= max_head_size + max_body_size) {
    ssize_t n = ::recv(c->fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      c->bytes.append(chunk, static_cast<size_t>(n));
      for (ssize_t i = 0; i < n; i++) {
        if (chunk[i] == '\n') {
          c->line_run = 0;
          c->line_ended = true;
        } else if (++c->line_run > c->longest) {
          c->longest = c->line_run;
        }
      }
      if (!c->fresh) fresh.append(c);
      c->fresh = true;
      // Once it has sent something, it no longer gives way.
      if (c->room == room_silent) room_leave(c);
      // A short read took all there was: it is parsed before anything
      // else is asked of the socket.
      if (n < static_cast<ssize_t>(sizeof chunk)) return;
    } else if (n == 0 ||
               (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      c->ended = true;  // closed or reset: no more input
      if (!c->fresh) fresh.append(c);
      c->fresh = true;
      if (c->room == room_silent) room_leave(c);
      want(c, 0);
    } else if (errno != EINTR) {
      return;  // nothing more for now
    }
  }
}

void http_server::try_serve(connection* c) {
  if (c->body_wanted >= 0) {
    // The head is whole; the rest of the body is awaited.
    if (body_complete(c)) serve_head(c);
    return;
  }
  bool over = static_cast<int>(c->bytes.size()) > max_head_size ||
              c->longest > max_head_line;
  // Within a line nothing new can be decided, except in the first words.
  if (c->parsed && !c->line_ended && !c->ended && !over &&
      c->bytes.size() > 64)
    return;
  c->parsed = true;
  c->line_ended = false;
  request_head head = parse_request_head(c->bytes, c->ended, debug_);
  switch (head.result) {
    case request_head::incomplete:
      if (over)
        answer(c, new error_response(status_bad_request, head_too_large), true);
      return;
    case request_head::close_silent:
      close_connection(c);
      return;
    case request_head::answer:
      answer(c, head.error, head.full);
      return;
    case request_head::refuse:
      // Logged and counted with its request line, like any answer.
      c->head = head;
      c->tidy = c->bytes.size() == static_cast<size_t>(head.consumed);
      answer(c, head.error, true);
      return;
    case request_head::serve:
      break;
  }
  c->head = head;
  if (head.post && !body_complete(c)) return;
  serve_head(c);
}

bool http_server::body_complete(connection* c) {
  if (c->body_wanted < 0) {
    string text;
    long wanted = 0;
    if (find_header(c->head.headers, "content-length", text)) {
      bool digits = text.length() > 0 && text.length() <= 9;
      for (int i = 0; digits && i < text.length(); i++) {
        digits = text[i] >= '0' && text[i] <= '9';
        wanted = wanted * 10 + (text[i] - '0');
      }
      if (!digits) {
        answer(c, new error_response(status_bad_request,
                                     "Invalid Content-Length\n"),
               c->head.full);
        return false;
      }
    }
    if (wanted > max_body_size) {
      answer(c, new error_response(status_too_large,
                                   "Request body too large\n"),
             c->head.full);
      return false;
    }
    c->body_wanted = wanted;
  }
  size_t have = c->bytes.size() - static_cast<size_t>(c->head.consumed);
  if (have < static_cast<size_t>(c->body_wanted)) {
    if (c->ended) close_connection(c);  // the body will never be whole
    return false;
  }
  c->head.body = string(c->bytes.data() + c->head.consumed,
                        static_cast<int>(c->body_wanted));
  return true;
}

void http_server::serve_head(connection* c) {
  c->served_ms = monotonic_ms();
  c->tidy = c->bytes.size() ==
            static_cast<size_t>(c->head.consumed) +
                static_cast<size_t>(std::max(0L, c->body_wanted));
  if (root_->ready_for(c->head.target)) {
    dispatch(c);
  } else {
    enter(c, connection::waiting);
    probe_peer(c);
  }
}

void http_server::dispatch(connection* c) {
  c->id = ++requests_;
  serving_ = c->id;
  http_response* response =
      root_->get(c->head.target, request_of(c->head, c->peer.c_str()));
  serving_ = 0;
  if (debug_)
    std::cerr << response->code() << " " << result_description(response->code())
              << "\n";
  if (root_->ready_for(c->head.target)) {
    if (response->waiting() && !stopping_) {
      c->response = response;
      enter(c, connection::parked);
      probe_peer(c);
      return;
    }
    answer(c, response, c->head.full);
  } else {
    c->response = response;
    enter(c, connection::answered);
    probe_peer(c);
  }
}

void http_server::answer_too_long(connection* c) {
  http_response* late = new fixed_response(
      status_service_unavailable, "text/plain",
      "The computer is taking too long; try again.\n", "no-store");
  // An answer already made may give the asker a seat's key: it still does.
  if (c->response) late->take_cookies_from(c->response);
  answer(c, late, c->head.full);
}

// ---- held connections ----

void http_server::check_peer(connection* c, unsigned events) {
  if (events & (EPOLLERR | EPOLLHUP)) {
    close_connection(c);  // reset: the peer went away
    return;
  }
  char sink[4096];
  for (;;) {
    ssize_t n = ::recv(c->fd, sink, sizeof sink, 0);
    if (n > 0) {
      c->tidy = false;  // bytes beyond the request are dropped
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n == 0) {
      c->ended = true;
      want(c, 0);
      probe_peer(c);
      return;
    }
    close_connection(c);  // reset
    return;
  }
}

void http_server::probe_peer(connection* c) {
  // A peer that ended its side may still read: a client may end its side
  // once its request is sent, and its answer is then written when it
  // comes. Or it has gone, which only a write tells: the first bytes of
  // the answer, the same whatever it will be, go out now. A peer that is
  // gone answers them with a reset, which the loop's next wait reports.
  // An answer in the one-line form has no such bytes; it waits for its
  // deadline.
  if (!c->ended || !c->head.full || c->sent > 0) return;
  size_t n = std::strlen(status_line_start);
  for (;;) {
    ssize_t k = ::send(c->fd, status_line_start, n, MSG_NOSIGNAL);
    if (k > 0) {
      c->sent = static_cast<size_t>(k);
    } else if (k < 0 && errno == EINTR) {
      continue;
    } else if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      close_connection(c);
    }
    return;
  }
}

// ---- answers ----

void http_server::answer(connection* c, http_response* response, bool full) {
  if (c->out.capacity() == 0) take_spare(c->out);
  serving_ = c->id;  // writing an answer may change its game too
  write_response(c, response, full);
  serving_ = 0;
  // A probe may have sent the answer's first bytes already.
  ASSERT(c->out.size() >= c->sent &&
         std::memcmp(c->out.data(), status_line_start, c->sent) == 0);
  static const string json_type("application/json");
  c->json = response->content_type() == json_type;
  c->status = response->code();
  c->response = nullptr;
  enter(c, connection::made);
  made.append(c);
}

void http_server::write_answers() {
  if (round_running || made.length() == 0) return;
  in_round = made;
  made.clear();
  for (int i = 0; i < in_round.length(); i++)
    if (in_round[i]->state == connection::made)
      enter(in_round[i], connection::in_round);
  for (int i = 0; i < barriers.length(); i++) {
    round_fds[i] = barriers[i]->start_round();
    if (round_fds[i] < 0) continue;
    round_running = true;
    control(round_fds[i], tag_round + static_cast<unsigned>(i), EPOLLIN,
            false);
  }
  if (!round_running) end_round();
}

void http_server::end_round() {
  round_running = false;
  // Writing may close connections and make more answers.
  array<connection*> ready = in_round;
  in_round.clear();
  long long now = monotonic_ms();
  for (int i = 0; i < ready.length(); i++) {
    connection* c = ready[i];
    if (c->state != connection::in_round) continue;
    // A request whose changes were not kept is refused instead.
    for (int b = 0; b < barriers.length(); b++)
      if (const char* why = barriers[b]->refused(c->id)) {
        c->out.clear();
        http_response* refusal = not_kept_response(why, c->json);
        c->status = refusal->code();
        write_response(c, refusal, c->head.full);
        break;
      }
    if (observers.length() > 0) {
      long body = static_cast<long>(c->out.size());
      if (c->head.full || c->head.headers == nullptr) {
        // The head's lines end with LF, the head with CR LF.
        size_t end = c->out.find("\n\r\n", 3);
        if (end != byte_buffer::npos) body -= static_cast<long>(end + 3);
      }
      for (int k = 0; k < observers.length(); k++)
        observers[k]->answered(c->head, c->peer, c->status, body);
    }
    // A peer that does not take its answer is given up after the deadline.
    c->write_deadline_ms = now + head_deadline_ms;
    enter(c, connection::writing);
    write_to(c);
  }
  // Answers made meanwhile start the next round.
  write_answers();
}

void http_server::write_response(connection* c, http_response* response,
                                 bool full) {
  if (secure_cookies_) response->secure_cookies();
  if (!full) {
    response->body(c->out);
    return;
  }
  response->send(c->out);
  if (!c->head.head_only) return;
  // A HEAD's answer is its GET's, status line and head alike (the length
  // the body would have included), without the body. The head's lines end
  // with LF, the head with CR LF.
  size_t end = c->out.find("\n\r\n", 3);
  if (end != byte_buffer::npos) c->out.cut(end + 3);
}

void http_server::write_to(connection* c) {
  // The answer is one buffer and goes out in one call when the peer takes
  // it all.
  while (c->sent < c->out.size()) {
    ssize_t k = ::send(c->fd, c->out.data() + c->sent, c->out.size() - c->sent,
                       MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (k <= 0) {
      close_connection(c);  // the peer went away: the rest is dropped
      return;
    }
    c->sent += static_cast<size_t>(k);
  }
  finish(c);
}

void http_server::finish(connection* c) {
  // A peer that may still be sending (bytes beyond its request, or a
  // request refused before it was read whole) would have closing reset the
  // connection under the answer: our side is ended first, and what the
  // peer sends is taken in until it ends its side too, or for linger_ms.
  if (c->ended || c->tidy) {
    close_connection(c);
    return;
  }
  ::shutdown(c->fd, SHUT_WR);
  enter(c, connection::draining);
  drain(c);
}

void http_server::drain(connection* c) {
  // A few reads a turn, so that a peer sending without end cannot hold
  // the loop; the deadline ends it.
  char sink[16 * 1024];
  for (int reads = 0; reads < 16;) {
    ssize_t n = ::recv(c->fd, sink, sizeof sink, 0);
    if (n > 0) {
      reads++;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    close_connection(c);  // the peer ended its side, or reset
    return;
  }
}
