// The serving loop: one request at a time, taken from whichever held
// connection first has its request head complete.
#include "http_server.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>

#include "http_response.h"

// ---- writing a response ----

namespace {

long long now_ms() {
  timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The response's one buffered output over the socket. Everything is kept
// until finish() (a flush inside a page, as endl does, costs no write);
// only a response larger than the buffer goes out in more than one piece.
// A failed write (the peer went away) drops the rest quietly.
class socket_output : public std::streambuf {
 public:
  // Writes to the non-blocking fd may wait for the peer to read, but never
  // past deadline_ms (on the monotonic clock).
  socket_output(int fd, long long deadline_ms)
      : fd_(fd), deadline_ms_(deadline_ms), failed_(false) {
    setp(buffer_, buffer_ + sizeof buffer_);
  }
  // Two buffers over one connection would interleave their bytes.
  socket_output(const socket_output&) = delete;
  socket_output& operator=(const socket_output&) = delete;
  void finish() { flush_buffer(); }

 protected:
  int_type overflow(int_type c) override {
    flush_buffer();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n > epptr() - pptr()) flush_buffer();
    if (n <= epptr() - pptr()) {
      std::memcpy(pptr(), s, n);
      pbump(static_cast<int>(n));
    } else {
      write_out(s, n);
    }
    return n;
  }
  int sync() override { return 0; }

 private:
  void flush_buffer() {
    write_out(pbase(), pptr() - pbase());
    setp(buffer_, buffer_ + sizeof buffer_);
  }
  void write_out(const char* p, std::streamsize n) {
    while (n > 0 && !failed_) {
      ssize_t k = ::send(fd_, p, n, MSG_NOSIGNAL);
      if (k < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          long long left = deadline_ms_ - now_ms();
          pollfd w;
          w.fd = fd_;
          w.events = POLLOUT;
          w.revents = 0;
          if (left > 0 && ::poll(&w, 1, static_cast<int>(left)) >= 0) continue;
        }
        failed_ = true;
        break;
      }
      p += k;
      n -= k;
    }
  }

  int fd_;
  long long deadline_ms_;
  bool failed_;
  char buffer_[64 * 1024];
};

// The longest line (bytes between line ends) among the first n bytes.
int longest_line(const std::string& bytes, int n) {
  int longest = 0, run = 0;
  for (int i = 0; i < n; i++) {
    if (bytes[i] == '\n') {
      run = 0;
    } else if (++run > longest) {
      longest = run;
    }
  }
  return longest;
}

const char* const head_too_large = "<b>Request head too large</b>\n";

}  // namespace

// ---- the serving loop ----

http_server::http_server(int port, web_node* root)
    : listener(new server(port)), root_(root), debug_(false) {}

int http_server::file_descriptor() const { return listener->file_descriptor(); }

void http_server::close() { listener->close(); }

void http_server::drop(int index) {
  connection& c = held[index];
  if (c.fd >= 0) ::close(c.fd);
  held.erase(held.begin() + index);
}

void http_server::accept_all() {
  for (;;) {
    int fd = listener->accept_pending();
    if (fd < 0) return;
    if (static_cast<int>(held.size()) >= max_connections) {
      // Make room: the oldest connection that has sent nothing, else the
      // oldest of all.
      int victim = 0;
      for (int i = 0; i < static_cast<int>(held.size()); i++) {
        if (held[i].bytes.empty()) {
          victim = i;
          break;
        }
      }
      drop(victim);
    }
    connection c;
    c.fd = fd;
    c.accepted_ms = now_ms();
    c.ended = false;
    c.checked = true;
    held.push_back(c);
  }
}

void http_server::read_from(connection& c) {
  char chunk[16 * 1024];
  while (!c.ended && static_cast<int>(c.bytes.size()) <= max_head_size) {
    ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      c.bytes.append(chunk, n);
      c.checked = false;
      if (n < static_cast<ssize_t>(sizeof chunk)) return;  // drained for now
    } else if (n == 0 ||
               (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      c.ended = true;  // closed or reset: no more input
      c.checked = false;
    } else if (errno != EINTR) {
      return;  // nothing more for now
    }
  }
}

void http_server::finish(connection& c, http_response* response, bool full) {
  int fd = c.fd;
  {
    // A peer that does not read its answer is given up after the deadline.
    socket_output output(fd, now_ms() + head_deadline_ms);
    std::ostream out(&output);
    if (full)
      response->send(out);
    else
      response->body(out);
    output.finish();
  }
  // End our side, then take in what the peer sent beyond the head, so that
  // closing does not reset the connection under the response.
  ::shutdown(fd, SHUT_WR);
  char sink[4096];
  for (int i = 0; i < 16; i++) {
    if (::recv(fd, sink, sizeof sink, 0) <= 0) break;
  }
  ::close(fd);
  c.fd = -1;
}

bool http_server::try_serve(connection& c) {
  request_head head = parse_request_head(c.bytes, c.ended, debug_);
  switch (head.result) {
    case request_head::incomplete:
      if (static_cast<int>(c.bytes.size()) > max_head_size ||
          longest_line(c.bytes, c.bytes.size()) > max_head_line) {
        finish(c, new error_response(status_bad_request, head_too_large), true);
        return true;
      }
      return false;
    case request_head::close_silent:
      return true;
    case request_head::answer:
      finish(c, head.error, head.full);
      return true;
    case request_head::serve:
      break;
  }
  if (longest_line(c.bytes, head.consumed) > max_head_line) {
    finish(c, new error_response(status_bad_request, head_too_large), true);
    return true;
  }
  http_response* response = root_->get(head.target, head.headers);
  if (debug_)
    std::cerr << response->code() << " " << result_description(response->code())
              << "\n";
  finish(c, response, head.full);
  return true;
}

void http_server::handle_one() {
  std::vector<pollfd> watched;
  for (;;) {
    // A held connection with new bytes may now have its head complete;
    // the oldest such connection is served first.
    for (int i = 0; i < static_cast<int>(held.size()); i++) {
      connection& c = held[i];
      if (c.checked) continue;
      c.checked = true;
      if (try_serve(c)) {
        drop(i);
        return;
      }
    }
    // Wait for input, a new connection, or the next deadline.
    long long now = now_ms();
    int timeout = -1;
    for (const connection& c : held) {
      long long left = c.accepted_ms + head_deadline_ms - now;
      if (left < 0) left = 0;
      if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
    }
    watched.clear();
    pollfd p;
    p.fd = listener->file_descriptor();
    p.events = POLLIN;
    p.revents = 0;
    watched.push_back(p);
    for (const connection& c : held) {
      p.fd = c.fd;
      watched.push_back(p);
    }
    if (::poll(watched.data(), watched.size(), timeout) > 0) {
      for (int i = 0; i < static_cast<int>(held.size()); i++) {
        if (watched[i + 1].revents != 0) read_from(held[i]);
      }
      if (watched[0].revents != 0) {
        size_t old = held.size();
        accept_all();
        // A new connection's request has often arrived with it already.
        for (size_t i = std::min(old, held.size()); i < held.size(); i++)
          read_from(held[i]);
      }
    }
    // Connections past their deadline are closed unanswered, unless the
    // bytes just read (say, that waited while a long request was served)
    // complete their head.
    now = now_ms();
    for (int i = 0; i < static_cast<int>(held.size());) {
      connection& c = held[i];
      if (c.accepted_ms + head_deadline_ms > now) {
        i++;
        continue;
      }
      if (!c.checked) {
        c.checked = true;
        if (try_serve(c)) {
          drop(i);
          return;
        }
      }
      drop(i);
    }
  }
}
