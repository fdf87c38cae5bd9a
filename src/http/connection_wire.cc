// A connection's way through the wire: its phases (enter), then, in the
// order a request takes them: read_from -> try_serve -> serve_head ->
// dispatch -> answer -> (the answer round) -> write_to -> finish -> drain;
// and, while it is held, the watch on its peer (check_peer, probe_peer).
#include <errno.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>

#include "buffer_pool.h"
#include "check.h"
#include "http_response.h"
#include "http_server.h"
#include "request.h"

// ---- what the wait reported ----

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
    case connection::between_parts:
      check_peer(c, events);
      return;
    case connection::closed:
      return;
  }
}

// ---- phases, timers and interest of a connection ----

void http_server::enter(connection* c, connection::phase phase) {
  held_by_subject->remove(c);
  room_leave(c);
  c->state = phase;
  // A held connection is watched to notice a peer that goes away. Once
  // the peer has ended its side, only errors are reported (the kernel
  // always reports them), so that the end cannot wake the loop again and
  // again.
  unsigned held_events = c->input_ended ? 0u : unsigned{EPOLLIN | EPOLLRDHUP};
  switch (c->state) {
    case connection::reading:
      if (c->bytes.empty() && !c->input_ended) room_join(c, give_way::silent);
      deadlines.set(c, c->accepted_ms + head_deadline_ms);
      want(c, c->input_ended ? 0u : unsigned{EPOLLIN});
      return;
    case connection::waiting:
    case connection::answered:
      held_by_subject->add(c);
      deadlines.set(c, c->served_ms + busy_wait_ms);
      want(c, held_events);
      return;
    case connection::parked:
      held_by_subject->add(c);
      room_join(c, give_way::parked);
      deadlines.set(c, c->response->wait_deadline_ms());
      want(c, held_events);
      return;
    case connection::made:
    case connection::in_round:
      deadlines.set(c, 0);
      want(c, 0);
      return;
    case connection::writing:
      deadlines.set(c, c->write_deadline_ms);
      want(c, EPOLLOUT);
      return;
    case connection::between_parts:
      held_by_subject->add(c);
      deadlines.set(c, c->stream->wait_deadline_ms());
      want(c, held_events);
      return;
    case connection::draining:
      room_join(c, give_way::draining);
      deadlines.set(c, monotonic_ms() + linger_ms);
      want(c, EPOLLIN);
      return;
    case connection::closed:
      return;
  }
}

void http_server::want(connection* c, unsigned events) {
  poll_interest& in = c->interest;
  in.wanted = events;
  if (in.queued || (in.registered && in.in_table == events)) return;
  in.queued = true;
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
  everyone.take_out(c);
  held_by_subject->remove(c);
  room_leave(c);
  held--;
  deadlines.forget(c);
  c->state = connection::closed;
  if (giving_way == c) giving_way = nullptr;
  std::string().swap(c->bytes);
  buffer_pool::give_back(c->out);
  std::string().swap(c->peer);
  c->response = nullptr;
  // An answer in parts that did not reach its end stops its work.
  if (http_response* cut = c->stream) {
    c->stream = nullptr;
    cut->abandoned();
  }
  c->head = request_head();
  if (served) done++;
}

// ---- reading and serving ----

void http_server::read_from(connection* c) {
  char chunk[16 * 1024];
  while (!c->input_ended &&
         static_cast<int>(c->bytes.size()) <= max_head_size + max_body_size) {
    ssize_t n = ::recv(c->fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      c->bytes.append(chunk, static_cast<size_t>(n));
      c->progress.took(chunk, n);
      if (!c->unparsed) fresh.append(c);
      c->unparsed = true;
      // Once it has sent something, it no longer gives way.
      if (c->room == give_way::silent) room_leave(c);
      // A short read took all there was: it is parsed before anything
      // else is asked of the socket.
      if (n < static_cast<ssize_t>(sizeof chunk)) return;
    } else if (n == 0 ||
               (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      c->input_ended = true;  // closed or reset: no more input
      if (!c->unparsed) fresh.append(c);
      c->unparsed = true;
      if (c->room == give_way::silent) room_leave(c);
      want(c, 0);
    } else if (errno != EINTR) {
      return;  // nothing more for now
    }
  }
}

void http_server::try_serve(connection* c) {
  if (c->progress.body_wanted >= 0) {
    // The head is whole; the rest of the body is awaited.
    if (body_complete(c)) serve_head(c);
    return;
  }
  bool over = c->progress.over(c->bytes.size());
  if (!c->progress.worth_parsing(c->bytes.size(), c->input_ended)) return;
  request_head head = parse_request_head(c->bytes, c->input_ended, debug_);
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
  http_response* refusal = nullptr;
  switch (frame_body(c->head, c->bytes, c->input_ended, c->progress,
                     &refusal)) {
    case body_framing::whole:
      return true;
    case body_framing::more:
      return false;
    case body_framing::cut_short:
      close_connection(c);  // the body will never be whole
      return false;
    case body_framing::bad_length:
    case body_framing::too_large:
      answer(c, refusal, c->head.full);
      return false;
  }
  return false;
}

void http_server::serve_head(connection* c) {
  c->served_us = monotonic_us();
  c->served_ms = c->served_us / 1000;
  c->tidy = c->bytes.size() ==
            static_cast<size_t>(c->head.consumed) +
                static_cast<size_t>(std::max(0L, c->progress.body_wanted));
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
      c->input_ended = true;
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
  if (!c->input_ended || !c->head.full || c->sent > 0 || c->stream) return;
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
  if (c->out.capacity() == 0) buffer_pool::take(c->out);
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
  // An answer in parts goes on after its first part, unless only its head
  // was asked for.
  if (response->in_parts() && !c->head.head_only) c->stream = response;
  enter(c, connection::made);
  rounds.made(c);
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
  // it all. An answer in parts has its next part made when the peer has
  // taken the last one; a few parts a turn, so that a fast peer of a long
  // answer does not hold the loop.
  for (int parts = 0;; parts++) {
    while (c->sent < c->out.size()) {
      ssize_t k = ::send(c->fd, c->out.data() + c->sent,
                         c->out.size() - c->sent, MSG_NOSIGNAL);
      if (k < 0 && errno == EINTR) continue;
      if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // A long answer's peer has the deadline from the last bytes it
        // took, not from the answer's start.
        if (c->stream && c->sent > 0) {
          c->write_deadline_ms = monotonic_ms() + head_deadline_ms;
          deadlines.set(c, c->write_deadline_ms);
        }
        return;
      }
      if (k <= 0) {
        close_connection(c);  // the peer went away: the rest is dropped
        return;
      }
      c->sent += static_cast<size_t>(k);
    }
    if (!c->stream) break;
    if (parts == parts_a_turn) {
      // The socket took everything: it says so again at the next wait.
      if (c->state != connection::writing) enter(c, connection::writing);
      return;
    }
    c->out.clear();
    c->sent = 0;
    switch (c->stream->next_part(c->out)) {
      case http_response::part::more:
        break;
      case http_response::part::later:
        enter(c, connection::between_parts);
        return;
      case http_response::part::end:
        c->stream = nullptr;
        finish(c);
        return;
    }
    // Each part is given the time a whole answer has.
    c->write_deadline_ms = monotonic_ms() + head_deadline_ms;
    if (c->state != connection::writing)
      enter(c, connection::writing);
    else
      deadlines.set(c, c->write_deadline_ms);
  }
  finish(c);
}

void http_server::finish(connection* c) {
  // A peer that may still be sending (bytes beyond its request, or a
  // request refused before it was read whole) would have closing reset the
  // connection under the answer: our side is ended first, and what the
  // peer sends is taken in until it ends its side too, or for linger_ms.
  if (c->input_ended || c->tidy) {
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
