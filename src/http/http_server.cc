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
//
// The pieces live beside this file: a connection and its phases
// (connection.h), its way through the wire from read_from to drain
// (connection_wire.cc), newcomers and who gives way to them
// (shedding.cc), the kernel's table (poller.h), the connections'
// deadlines (deadline_heap.h), the held answers by subject
// (held_answers.h), the barriers' rounds (answer_rounds.h) and the spare
// answer buffers (buffer_pool.h).
#include "http_server.h"

#include <sys/epoll.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>

#include "http_response.h"
#include "metrics.h"

struct http_server::watched : public gc_object {
  int fd;
  long long deadline_ms;
  loop_client* client;
};


namespace {

// Newcomers taken at most for one report of the listener: enough for a
// burst to be served together, without starving the others.
const int accept_batch = 16;

}  // namespace

const char* const* const http_server::phase_names = connection::phase_names;

// ---- the serving loop ----

http_server::http_server(int port, web_node* root, const std::string& bind)
    : listener(new server(port, bind)),
      root_(root),
      debug_(false),
      listener_watched(false),
      ticker_(nullptr),
      tick_interval_ms(0),
      next_tick_ms(0),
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
      held_by_subject(new held_answers()) {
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
  table.control(listener->file_descriptor(), poller::tag_listener, EPOLLIN,
                false);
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

void http_server::watch(int fd, long long deadline_ms, loop_client* client) {
  watched* w = new watched();
  w->fd = fd;
  w->deadline_ms = deadline_ms;
  w->client = client;
  watches.append(w);
  table.control(fd, poller::tag_watched, EPOLLIN, false);
}

void http_server::unwatch(int fd) {
  for (int i = 0; i < watches.length(); i++)
    if (watches[i]->fd == fd) {
      watches.remove_at(i);
      table.forget(fd);
      return;
    }
}

void http_server::changed() { held_by_subject->changed_any(); }

void http_server::subject_changed(const void* subject) {
  held_by_subject->changed(subject);
}

void http_server::tick_every(long long interval_ms, loop_ticker* ticker) {
  ticker_ = ticker;
  tick_interval_ms = interval_ms < 1 ? 1 : interval_ms;
  next_tick_ms = ticker ? monotonic_ms() + tick_interval_ms : 0;
}

void http_server::add_barrier(answer_barrier* barrier) {
  rounds.add_barrier(barrier);
}

void http_server::handle_one() {
  done = 0;
  while (done == 0) step(true);
}

void http_server::run() {
  while (!stopping_ || held > 0 || rounds.busy()) {
    // A stop gives what is held a few seconds; then it is let go.
    if (stopping_ && held > 0 && monotonic_ms() >= stop_deadline_ms_)
      while (everyone.first) close_connection(everyone.first);
    step(false);
  }
}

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
    table.forget(listener->file_descriptor());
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
          deadlines.set(c, until);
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
  if ((report && done != before) || held_by_subject->pending() ||
      fresh.length() > 0)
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
  if (held_by_subject->pending()) {
    // Parked answers that no longer wait, then requests whose busy target
    // is free again, in arrival order. Serving one may make a target busy
    // again (a move that makes the computer think), so each looks afresh.
    array<connection*> held_now;
    held_by_subject->take_due(everyone, held_now);
    for (int i = 0; i < held_now.length(); i++) {
      connection* c = held_now[i];
      if (c->state == connection::parked && !c->response->waiting())
        answer(c, c->response, c->head.full);
      // An answer in parts asks for its next part again.
      if (c->state == connection::between_parts) {
        c->write_deadline_ms = monotonic_ms() + head_deadline_ms;
        enter(c, connection::writing);
        write_to(c);
      }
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
    if (c->state != connection::reading || !c->unparsed) continue;
    c->unparsed = false;
    try_serve(c);
  }
  write_answers();
}

// ---- 2. when to wake ----

long long http_server::next_wake() {
  long long next = -1;
  auto consider = [&](long long at) {
    if (at > 0 && (next < 0 || at < next)) next = at;
  };
  consider(deadlines.nearest());
  for (int i = 0; i < watches.length(); i++) consider(watches[i]->deadline_ms);
  if (accept_paused_until_ms > monotonic_ms()) consider(accept_paused_until_ms);
  consider(next_tick_ms);
  return next;
}

// ---- 3. wait ----

int http_server::wait_for_events(int timeout_ms) {
  // With no room for a newcomer, the queue waits until a connection is
  // done; after a failed accept, until the pause is over.
  bool listen_now = listening(monotonic_ms());
  if (listen_now != listener_watched && listener->file_descriptor() >= 0) {
    table.control(listener->file_descriptor(), poller::tag_listener,
                  listen_now ? unsigned{EPOLLIN} : 0u, true);
    listener_watched = listen_now;
  }
  // A connection done with in the turn it came never enters the table.
  array<connection*> changes = changed_interest;
  changed_interest.clear();
  for (int i = 0; i < changes.length(); i++) {
    connection* c = changes[i];
    poll_interest& in = c->interest;
    in.queued = false;
    if (c->state == connection::closed) continue;
    if (in.registered && in.wanted == in.in_table) continue;
    // An answer waiting for its round needs nothing until it is written.
    if (!in.registered &&
        (c->state == connection::made || c->state == connection::in_round))
      continue;
    table.control(c->fd, poller::tag_connection, in.wanted, in.registered);
    in.registered = true;
    in.in_table = in.wanted;
  }
  return table.wait(timeout_ms);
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
    unsigned tag = table.tag_of(i);
    int fd = table.fd_of(i);
    if (tag == poller::tag_listener) {
      newcomers = true;
    } else if (tag == poller::tag_connection) {
      if (fd < by_fd.length() && by_fd[fd]) {
        ready.append(by_fd[fd]);
        ready_events_of.append(table.events_of(i));
      }
    } else if (tag == poller::tag_watched) {
      for (int k = 0; k < watches.length(); k++)
        if (watches[k]->fd == fd) readable.append(watches[k]);
    } else {
      rounds_ended.append(static_cast<int>(tag - poller::tag_round));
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
  for (int i = 0; i < rounds_ended.length(); i++)
    if (rounds.barrier_done(rounds_ended[i], table)) end_round();
  // Newcomers are taken until the queue is empty when there is a reason
  // to: answers wait for a sync round (barriers), which the requests taken
  // in one turn share, or the site is busy (other connections open, or the
  // last batch found every newcomer it looked for). Otherwise one is taken
  // a turn: looking for a second that is rarely there costs a call.
  bool take_all = rounds.has_barriers() || held >= 2 || accept_filled;
  if (newcomers) accept_some(take_all ? accept_batch : 1);
}

// ---- 5. timers ----

void http_server::fire_timers(long long now) {
  // Connections whose time is up, collected first, then acted on.
  array<connection*> due;
  for (long long at = deadlines.nearest(); at > 0 && at <= now;
       at = deadlines.nearest())
    due.append(deadlines.take_nearest());
  for (int i = 0; i < due.length(); i++) {
    connection* c = due[i];
    switch (c->state) {
      case connection::reading:
        // Bytes just read (say, that waited while a long request was
        // served) may complete the head: the next turn parses them first,
        // and judges the connection then.
        if (c->unparsed)
          deadlines.set(c, now);
        else
          close_connection(c, false);  // silent or trickling: unanswered
        break;
      case connection::writing:
        close_connection(c);  // it did not take its answer
        break;
      case connection::between_parts:
        close_connection(c);  // its next part did not come: cut short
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
        table.forget(w->fd);
        w->client->timed_out(w->fd);
        break;
      }
  }
  if (next_tick_ms > 0 && next_tick_ms <= now) {
    next_tick_ms = now + tick_interval_ms;
    ticker_->tick(now);
  }
}

// ---- answer rounds ----

void http_server::write_answers() {
  if (!rounds.ready_to_start()) return;
  const array<connection*>& round = rounds.take_made();
  for (int i = 0; i < round.length(); i++)
    if (round[i]->state == connection::made)
      enter(round[i], connection::in_round);
  if (!rounds.start(table)) end_round();
}

void http_server::end_round() {
  // Writing may close connections and make more answers.
  array<connection*> ready = rounds.finish();
  long long now = monotonic_ms();
  for (int i = 0; i < ready.length(); i++) {
    connection* c = ready[i];
    if (c->state != connection::in_round) continue;
    // A request whose changes were not kept is refused instead.
    if (const char* why = rounds.refused(c->id)) {
      metrics::count("antichess_refusals_total", "reason=\"unkept\"");
      if (http_response* cut = c->stream) {
        c->stream = nullptr;
        cut->abandoned();
      }
      c->out.clear();
      http_response* refusal = not_kept_response(why, c->json);
      c->status = refusal->code();
      write_response(c, refusal, c->head.full);
    }
    if (observers.length() > 0) {
      long body = static_cast<long>(c->out.size());
      if (c->head.full || c->head.headers == nullptr) {
        // The head's lines end with LF, the head with CR LF.
        size_t end = c->out.find("\n\r\n", 3);
        if (end != byte_buffer::npos) body -= static_cast<long>(end + 3);
      }
      long long since_us =
          c->served_us > 0 ? c->served_us : c->accepted_ms * 1000;
      long long duration_us = std::max(0LL, monotonic_us() - since_us);
      for (int k = 0; k < observers.length(); k++)
        observers[k]->answered(c->head, c->peer, c->status, body,
                               duration_us);
    }
    // A peer that does not take its answer is given up after the deadline.
    c->write_deadline_ms = now + head_deadline_ms;
    enter(c, connection::writing);
    write_to(c);
  }
  // Answers made meanwhile start the next round.
  write_answers();
}

