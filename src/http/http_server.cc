// The serving loop: every connection is served as soon as its request head
// is whole and its target is not busy; answers go out as peers take them.
#include "http_server.h"

#include <errno.h>
#include <poll.h>
#include <sys/resource.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "http_response.h"

// ---- connections ----

// One client connection. Its bytes are plain memory; its parsed head and
// answer are collector objects, so the connection itself lives in the
// collector's heap, held by the server's table.
struct http_server::connection : public gc_object {
  enum phase {
    reading,    // taking in the request head
    waiting,    // the head is whole; its target is busy, so it waits
    answered,   // answered, but the target is busy: written when it is not
    parked,     // answered, but the answer waits for a change (waiting())
    writing     // the answer's bytes go out as the peer takes them
  };
  int fd = -1;
  phase state = reading;
  long long accepted_ms = 0;
  long long served_ms = 0;  // when its head was served
  long long write_deadline_ms = 0;
  std::string peer;      // the client's address, as text
  std::string bytes;     // what the peer sent
  std::string out;       // the answer's bytes
  size_t sent = 0;       // bytes of the answer written (see probe_peer)
  long id = 0;           // the request's number (event_loop::serving)
  bool json = false;     // the answer is JSON
  bool made = false;     // the answer's bytes wait for a round to start
  bool in_round = false;  // they wait for the running round to end
  bool ended = false;    // the peer closed its side (or reset)
  bool checked = true;   // bytes were parsed since the last read
  bool shed = false;     // a long-poll answered early to make room
  // Kept up as bytes arrive, so that a peer trickling its head costs one
  // look at each byte and one parse per line, not a parse per byte.
  int line_run = 0;      // bytes since the last line end
  int longest = 0;       // the longest line so far
  bool line_ended = false;  // a line ended since the last parse
  bool parsed = false;      // the head was parsed at least once
  request_head head;     // once whole
  long body_wanted = -1;  // a POST's body length, once its head is whole
  http_response* response = nullptr;  // for answered
};

struct http_server::watched : public gc_object {
  int fd;
  long long deadline_ms;
  loop_client* client;
};

namespace {

// Collects an answer's bytes.
class string_output : public std::streambuf {
 public:
  explicit string_output(std::string& to) : to_(to) {}

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof()))
      to_.push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    to_.append(s, static_cast<size_t>(n));
    return n;
  }

 private:
  std::string& to_;
};

// The address at the other end of fd, as text ("127.0.0.1", "::1"); empty
// when the system does not say.
std::string peer_address(int fd) {
  sockaddr_storage a;
  socklen_t length = sizeof a;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
    return std::string();
  char text[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&a)->sin_addr, text,
                sizeof text);
  else if (a.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&a)->sin6_addr,
                text, sizeof text);
  return text;
}

}  // namespace

// ---- the serving loop ----

http_server::http_server(int port, web_node* root)
    : listener(new server(port)),
      root_(root),
      debug_(false),
      ticker_(nullptr),
      tick_interval_ms(0),
      next_tick_ms(0),
      recheck(false),
      done(0),
      connection_limit(max_connections),
      busy_wait_ms(busy_deadline_ms),
      accept_paused_until_ms(0),
      accept_pause(0),
      next_accept_report_ms(0),
      accept_failures(0),
      answers_made(false),
      round_running(false) {
  // Take every descriptor the system grants, and keep half of them for
  // journals, search pipes and files.
  rlimit files;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    if (files.rlim_cur < files.rlim_max) {
      files.rlim_cur = files.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &files);
      ::getrlimit(RLIMIT_NOFILE, &files);
    }
    long room = static_cast<long>(files.rlim_cur) / 2;
    if (room < connection_limit)
      connection_limit = room < 8 ? 8 : static_cast<int>(room);
  }
}

int http_server::file_descriptor() const { return listener->file_descriptor(); }

void http_server::close() { listener->close(); }

void http_server::watch(int fd, long long deadline_ms, loop_client* client) {
  watched* w = new watched();
  w->fd = fd;
  w->deadline_ms = deadline_ms;
  w->client = client;
  watches.append(w);
}

void http_server::unwatch(int fd) {
  for (int i = 0; i < watches.length(); i++)
    if (watches[i]->fd == fd) {
      watches.remove_at(i);
      return;
    }
}

void http_server::changed() { recheck = true; }

void http_server::close_connection(connection* c, bool served) {
  if (c->fd >= 0) ::close(c->fd);
  c->fd = -1;
  for (int i = 0; i < held.length(); i++)
    if (held[i] == c) {
      held.remove_at(i);
      break;
    }
  if (served) done++;
  delete c;
}

// A connection that may give way to a newcomer: one that has sent nothing,
// else a long-poll, whose answer (the state as it is) is as good now as
// later; never one that has sent part of its request. Only one long-poll
// gives way at a time, and the newcomer waits until its answer is out.
http_server::connection* http_server::room_maker() const {
  bool shedding = false;
  connection* poll = nullptr;
  for (int i = 0; i < held.length(); i++) {
    connection* c = held[i];
    if (c->state == connection::reading && c->bytes.empty() && !c->ended)
      return c;
    shedding |= c->shed;
    if (!poll && c->state == connection::parked) poll = c;
  }
  return shedding ? nullptr : poll;
}

bool http_server::make_room(bool newcomer_waits) {
  if (held.length() < connection_limit) return true;
  connection* c = room_maker();
  if (c == nullptr) return false;
  // A long-poll is answered early only for a newcomer known to wait.
  if (c->state != connection::reading && !newcomer_waits) return false;
  if (c->state == connection::reading) {
    close_connection(c, false);
    return true;
  }
  c->shed = true;
  answer(c, c->response, c->head.full);
  return false;
}

bool http_server::can_make_room() const { return room_maker() != nullptr; }

void http_server::accept_all() {
  // The poll said a newcomer waits; after it, more may or may not.
  for (bool first = true;; first = false) {
    if (!make_room(first)) return;  // newcomers wait in the listening queue
    int fd = listener->accept_pending();
    if (fd == server::accept_failed) accept_failed(errno);
    if (fd < 0) return;
    accept_pause = 0;
    connection* c = new connection();
    c->fd = fd;
    c->accepted_ms = monotonic_ms();
    c->peer = peer_address(fd);
    held.append(c);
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

bool http_server::listening(long long now) const {
  return now >= accept_paused_until_ms &&
         (held.length() < connection_limit || can_make_room());
}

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
      c->checked = false;
      if (n < static_cast<ssize_t>(sizeof chunk)) return;  // drained for now
    } else if (n == 0 ||
               (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      c->ended = true;  // closed or reset: no more input
      c->checked = false;
    } else if (errno != EINTR) {
      return;  // nothing more for now
    }
  }
}

void http_server::answer(connection* c, http_response* response, bool full) {
  {
    string_output output(c->out);
    std::ostream out(&output);
    serving_ = c->id;  // writing an answer may change its game too
    if (full)
      response->send(out);
    else
      response->body(out);
    serving_ = 0;
  }
  // A probe may have sent the answer's first bytes already.
  ASSERT(c->out.compare(0, c->sent, status_line_start, c->sent) == 0);
  c->json = response->content_type() == "application/json";
  c->response = nullptr;
  c->state = connection::writing;
  c->made = true;
  answers_made = true;
}

void http_server::write_answers() {
  if (round_running || !answers_made) return;
  answers_made = false;
  for (int i = 0; i < held.length(); i++)
    if (held[i]->made) {
      held[i]->made = false;
      held[i]->in_round = true;
    }
  for (int i = 0; i < barriers.length(); i++) {
    round_fds[i] = barriers[i]->start_round();
    if (round_fds[i] >= 0) round_running = true;
  }
  if (!round_running) end_round();
}

void http_server::end_round() {
  round_running = false;
  // Writing may close connections and change the table.
  array<connection*> ready;
  for (int i = 0; i < held.length(); i++)
    if (held[i]->in_round) ready.append(held[i]);
  long long now = monotonic_ms();
  for (int i = 0; i < ready.length(); i++) {
    connection* c = ready[i];
    c->in_round = false;
    // A request whose changes were not kept is refused instead.
    for (int b = 0; b < barriers.length(); b++)
      if (const char* why = barriers[b]->refused(c->id)) {
        c->out.clear();
        string_output output(c->out);
        std::ostream out(&output);
        http_response* refusal = not_kept_response(why, c->json);
        if (c->head.full)
          refusal->send(out);
        else
          refusal->body(out);
        break;
      }
    // A peer that does not take its answer is given up after the deadline.
    c->write_deadline_ms = now + head_deadline_ms;
    write_to(c);
  }
  // Answers made meanwhile start the next round.
  write_answers();
}

void http_server::add_barrier(answer_barrier* barrier) {
  barriers.append(barrier);
  round_fds.append(-1);
}

void http_server::write_to(connection* c) {
  while (c->sent < c->out.size()) {
    ssize_t k = ::send(c->fd, c->out.data() + c->sent, c->out.size() - c->sent,
                       MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (k <= 0) break;  // the peer went away: the rest is dropped
    c->sent += static_cast<size_t>(k);
  }
  // End our side, then take in what the peer sent beyond the head, so that
  // closing does not reset the connection under the response.
  ::shutdown(c->fd, SHUT_WR);
  char sink[4096];
  for (int i = 0; i < 16; i++) {
    if (::recv(c->fd, sink, sizeof sink, 0) <= 0) break;
  }
  close_connection(c);
}

void http_server::dispatch(connection* c) {
  c->id = ++requests_;
  serving_ = c->id;
  http_response* response = root_->get(c->head.target, c->head.headers);
  serving_ = 0;
  if (debug_)
    std::cerr << response->code() << " " << result_description(response->code())
              << "\n";
  if (root_->ready_for(c->head.target)) {
    if (response->waiting()) {
      c->response = response;
      c->state = connection::parked;
      probe_peer(c);
      return;
    }
    answer(c, response, c->head.full);
  } else {
    c->response = response;
    c->state = connection::answered;
    probe_peer(c);
  }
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
  // The method and the body travel with the headers, under names that no
  // header line can have (a name ends at the first colon).
  c->head.headers->store(":method", "POST");
  c->head.headers->store(
      ":body", string(c->bytes.data() + c->head.consumed,
                      static_cast<int>(c->body_wanted)));
  return true;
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
    case request_head::serve:
      break;
  }
  c->head = head;
  if (head.post && !body_complete(c)) return;
  serve_head(c);
}

void http_server::serve_head(connection* c) {
  // The client's address rides with the headers too.
  c->head.headers->store(":peer", string(c->peer.c_str()));
  c->served_ms = monotonic_ms();
  if (root_->ready_for(c->head.target)) {
    dispatch(c);
  } else {
    c->state = connection::waiting;
    probe_peer(c);
  }
}

void http_server::answer_parked(bool due_only, long long now) {
  // Collected first, then answered, without starting over after each: there
  // may be many, and writing one changes nothing the others wait for.
  array<connection*> due;
  for (int i = 0; i < held.length(); i++) {
    connection* c = held[i];
    if (c->state != connection::parked) continue;
    long long deadline = c->response->wait_deadline_ms();
    if ((deadline > 0 && deadline <= now) ||
        (!due_only && !c->response->waiting()))
      due.append(c);
  }
  for (int i = 0; i < due.length(); i++)
    if (due[i]->state == connection::parked)
      answer(due[i], due[i]->response, due[i]->head.full);
}

void http_server::check_peer(connection* c, short events) {
  if (events & (POLLERR | POLLHUP)) {
    close_connection(c);  // reset: the peer went away
    return;
  }
  char sink[4096];
  for (;;) {
    ssize_t n = ::recv(c->fd, sink, sizeof sink, 0);
    if (n > 0) continue;  // bytes beyond the request are dropped
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n == 0) {
      c->ended = true;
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
  // gone answers them with a reset, which the loop's next poll reports.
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

void http_server::answer_too_long(connection* c) {
  http_response* late = new fixed_response(
      status_service_unavailable, "text/plain",
      "The computer is taking too long; try again.\n", "no-store");
  // An answer already made may give the asker a seat's key: it still does.
  if (c->response) late->take_cookies_from(c->response);
  answer(c, late, c->head.full);
}

void http_server::serve_waiting() {
  recheck = false;
  answer_parked(false, monotonic_ms());
  // In arrival order. Serving one may make a target busy again (a move
  // that makes the computer think), so each looks afresh.
  for (int i = 0; i < held.length(); i++) {
    connection* c = held[i];
    if (c->state == connection::answered && root_->ready_for(c->head.target)) {
      answer(c, c->response, c->head.full);
      i = -1;  // the table changed: start again
    } else if (c->state == connection::waiting &&
               root_->ready_for(c->head.target)) {
      dispatch(c);
      i = -1;
    }
  }
}

int http_server::step() {
  int before = done;
  turn(before);
  write_answers();
  return done - before;
}

short http_server::poll_events(connection* c, long long& deadline) const {
  switch (c->state) {
    case connection::reading:
      deadline = c->accepted_ms + head_deadline_ms;
      return POLLIN;
    case connection::writing:
      if (c->made || c->in_round) return 0;  // the answer waits for a round
      deadline = c->write_deadline_ms;
      return POLLOUT;
    case connection::waiting:
    case connection::answered:
      deadline = c->served_ms + busy_wait_ms;
      break;
    case connection::parked:
      deadline = c->response->wait_deadline_ms();
      break;
  }
  // A held connection is polled to notice a peer that goes away. Once the
  // peer has ended its side, only errors are reported (poll always reports
  // them), so that the end cannot wake the loop again and again.
  return c->ended ? 0 : POLLIN | POLLRDHUP;
}

void http_server::take_events(connection* c, short events) {
  switch (c->state) {
    case connection::reading:
      read_from(c);
      return;
    case connection::writing:
      if (!c->made && !c->in_round)
        write_to(c);
      else if (events & (POLLERR | POLLHUP))
        close_connection(c);  // reset while its answer waits for a round
      return;
    case connection::waiting:
    case connection::answered:
    case connection::parked:
      check_peer(c, events);
      return;
  }
}

void http_server::turn(int before) {
  if (recheck) serve_waiting();
  // A held connection with new bytes may now have its head complete; the
  // oldest such connection is served first, and every other one whose head
  // is whole is served in the same turn, so that their answers share one
  // barrier.
  for (int i = 0; i < held.length(); i++) {
    connection* c = held[i];
    if (c->state != connection::reading || c->checked) continue;
    c->checked = true;
    try_serve(c);
    i = -1;  // the table may have changed
  }
  write_answers();
  if (done != before) return;

  // Wait for input, room to write, a new connection, a watched descriptor,
  // or the next deadline.
  long long now = monotonic_ms();
  long long next = -1;
  auto consider = [&](long long deadline) {
    if (deadline > 0 && (next < 0 || deadline < next)) next = deadline;
  };
  std::vector<pollfd> polled;
  pollfd p;
  p.fd = listener->file_descriptor();
  // With no room for a newcomer, the queue waits until a connection is
  // done; after a failed accept, until the pause is over.
  p.events = listening(now) ? POLLIN : 0;
  p.revents = 0;
  if (now < accept_paused_until_ms) consider(accept_paused_until_ms);
  polled.push_back(p);
  int nheld = held.length();
  for (int i = 0; i < nheld; i++) {
    connection* c = held[i];
    long long deadline = 0;
    p.fd = c->fd;
    p.events = poll_events(c, deadline);
    consider(deadline);
    polled.push_back(p);
  }
  int nwatched = watches.length();
  for (int i = 0; i < nwatched; i++) {
    p.fd = watches[i]->fd;
    p.events = POLLIN;
    polled.push_back(p);
    consider(watches[i]->deadline_ms);
  }
  int nrounds = round_fds.length();
  for (int i = 0; i < nrounds; i++) {
    p.fd = round_fds[i];  // a negative descriptor is not polled
    p.events = POLLIN;
    polled.push_back(p);
  }
  consider(next_tick_ms);
  int timeout = next < 0 ? -1 : static_cast<int>(std::max(0LL, next - now));
  // Keep what the poll is about reachable while callbacks change tables.
  array<connection*> polled_held = held;
  array<watched*> polled_watches = watches;
  if (::poll(polled.data(), polled.size(), timeout) > 0) {
    for (int i = 0; i < nheld; i++) {
      connection* c = polled_held[i];
      if (polled[1 + i].revents == 0 || c->fd < 0) continue;
      take_events(c, polled[1 + i].revents);
    }
    for (int i = 0; i < nwatched; i++) {
      watched* w = polled_watches[i];
      if (polled[1 + nheld + i].revents == 0) continue;
      bool still = false;
      for (int k = 0; k < watches.length(); k++) still |= watches[k] == w;
      if (still) w->client->readable(w->fd);
    }
    for (int i = 0; i < nrounds; i++) {
      if (polled[1 + nheld + nwatched + i].revents == 0 || round_fds[i] < 0)
        continue;
      round_fds[i] = -1;
      barriers[i]->finish_round();
      bool running = false;
      for (int k = 0; k < round_fds.length(); k++) running |= round_fds[k] >= 0;
      if (!running) end_round();
    }
    if (polled[0].revents != 0) accept_all();
  }
  // Deadlines. Reading connections past theirs are closed unanswered,
  // unless the bytes just read (say, that waited while a long request was
  // served) complete their head; writers that did not take their answer are
  // closed; requests that waited too long for their busy target are
  // answered 503; watched descriptors hear that their time is up.
  now = monotonic_ms();
  for (int i = 0; i < held.length(); i++) {
    connection* c = held[i];
    if (c->state == connection::reading &&
        c->accepted_ms + head_deadline_ms <= now) {
      if (!c->checked) {
        c->checked = true;
        try_serve(c);
        if (done != before) return;
      }
      if (c->state == connection::reading) close_connection(c, false);
      i = -1;
    } else if (c->state == connection::writing && !c->made &&
               !c->in_round && c->write_deadline_ms <= now) {
      close_connection(c);
      i = -1;
    } else if ((c->state == connection::waiting ||
                c->state == connection::answered) &&
               c->served_ms + busy_wait_ms <= now) {
      answer_too_long(c);
    }
  }
  answer_parked(true, now);
  for (int i = 0; i < watches.length(); i++) {
    watched* w = watches[i];
    if (w->deadline_ms > 0 && w->deadline_ms <= now) {
      watches.remove_at(i);
      w->client->timed_out(w->fd);
      i = -1;
    }
  }
  if (next_tick_ms > 0 && next_tick_ms <= now) {
    next_tick_ms = now + tick_interval_ms;
    ticker_->tick(now);
  }
}

void http_server::tick_every(long long interval_ms, loop_ticker* ticker) {
  ticker_ = ticker;
  tick_interval_ms = interval_ms < 1 ? 1 : interval_ms;
  next_tick_ms = ticker ? monotonic_ms() + tick_interval_ms : 0;
}

void http_server::handle_one() {
  done = 0;
  while (done == 0) step();
}

void http_server::run() {
  for (;;) step();
}
