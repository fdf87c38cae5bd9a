/*
 * Talks RESP to a Redis server over one non-blocking socket driven by the event loop, and connects
 * again after a loss. Commands are queued as bytes, each with a tag; replies come in the order of
 * the commands, so the oldest tag takes the next whole reply. Failures go through lose, which
 * drops the connection's state, sets the time of the next try and answers the waiting tags with
 * null. Between events rearm keeps one watch with the nearest deadline, and on_time does whatever
 * has fallen due.
 */
#include "resp_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "client_address.h"

namespace {

// An empty text, a lone minus or any other character than a digit gives false and leaves n as it
// was.
bool read_number(const std::string& text, long long& n) {
  if (text.empty() || text.size() > 19) return false;
  size_t k = text[0] == '-' ? 1 : 0;
  if (k == text.size()) return false;
  long long v = 0;
  for (; k < text.size(); k++) {
    if (text[k] < '0' || text[k] > '9') return false;
    v = v * 10 + (text[k] - '0');
  }
  n = text[0] == '-' ? -v : v;
  return true;
}

}  // namespace

// Moves at past each finished element even when the reply is not whole yet; the arrays still open
// wait in lists_, with the number of items each still lacks in left_. So the caller may drop the
// bytes before at, but must use the same reader for the rest of the reply.
resp_reader::outcome resp_reader::read(const std::string& bytes, size_t& at,
                                       resp_value*& reply) {
  for (;;) {
    // One element: its line, and a bulk string's bytes after it.
    if (at >= bytes.size()) return more;
    // A line that came in pieces is not searched again from its start.
    size_t end = bytes.find("\r\n", at + (searched_ > 0 ? searched_ - 1 : 0));
    if (end == std::string::npos) {
      // The next search steps back one byte, as the line end itself may be split: after "+OK\r"
      // searched_ is 4, and the search resumes at offset 3, on the "\r".
      searched_ = bytes.size() - at;
      return searched_ > static_cast<size_t>(max_bulk_bytes) + 32 ? broken
                                                                 : more;
    }
    searched_ = 0;
    if (end - at > static_cast<size_t>(max_bulk_bytes) + 32) return broken;
    char type = bytes[at];
    std::string line = bytes.substr(at + 1, end - at - 1);
    size_t next = end + 2;
    resp_value* v = new resp_value();
    long long n = 0;
    bool opens = false;  // an array whose items follow
    switch (type) {
      case '+':
      case '-':
        v->kind = type == '+' ? resp_value::simple : resp_value::error;
        v->text = str_of(line);
        break;
      case ':':
        if (!read_number(line, n)) return broken;
        v->kind = resp_value::integer;
        v->number = n;
        break;
      case '$':
        if (!read_number(line, n) || n < -1 || n > max_bulk_bytes)
          return broken;
        if (n == -1) {
          v->kind = resp_value::nil;
          break;
        }
        // Nothing is counted and at has not moved, so the length line is simply read again when
        // more has come. For "$3\r\nabc\r\n" next is 4, and 4 + 3 + 2 = 9 bytes are needed.
        if (bytes.size() < next + static_cast<size_t>(n) + 2) return more;
        if (bytes.compare(next + static_cast<size_t>(n), 2, "\r\n") != 0)
          return broken;
        v->kind = resp_value::bulk;
        v->text = string(bytes.data() + next, static_cast<int>(n));
        next += static_cast<size_t>(n) + 2;
        break;
      case '*':
        if (!read_number(line, n) || n < -1 || n > max_array_items)
          return broken;
        v->kind = n == -1 ? resp_value::nil : resp_value::list;
        // An empty array is whole at once; opened, it would swallow the next reply as its item.
        opens = n > 0;
        break;
      default:
        return broken;
    }
    bytes_ += static_cast<long long>(next - at);
    // Both totals run over one reply with its nested items, so many small elements are bounded as
    // well as a few big ones.
    if (++values_ > max_reply_values || bytes_ > max_reply_bytes)
      return broken;
    at = next;
    if (opens) {
      if (lists_.length() >= max_depth) return broken;
      lists_.append(v);
      left_.append(n);
      continue;
    }
    // The element is whole: it completes the arrays it ends.
    for (;;) {
      if (lists_.length() == 0) {
        reply = v;
        bytes_ = 0;
        values_ = 0;
        return whole;
      }
      // With "*2\r\n:1\r\n:2\r\n" the first integer takes left_ from 2 to 1 and the outer loop
      // reads on; the second takes it to 0, the array becomes v, and with no array open around it,
      // it is the reply.
      int top = lists_.length() - 1;
      lists_[top]->items.append(v);
      if (--left_[top] > 0) break;
      v = lists_[top];
      lists_.remove_at(top);
      left_.remove_at(top);
    }
  }
}

// Uses a fresh reader, so at moves only for a whole reply; otherwise the caller must offer the
// same bytes again with more behind them. Null with broken left untouched means that more is
// needed.
resp_value* resp_client::parse(const std::string& bytes, size_t& at,
                               bool& broken) {
  resp_reader reader;
  size_t k = at;
  resp_value* v = nullptr;
  switch (reader.read(bytes, k, v)) {
    case resp_reader::whole:
      at = k;
      return v;
    case resp_reader::broken:
      broken = true;
      return nullptr;
    default:
      return nullptr;
  }
}

resp_client::resp_client(event_loop* loop, const std::string& address,
                         resp_handler* owner, long long tick_ms,
                         const std::string& password)
    : loop_(loop),
      owner_(owner),
      tick_ms_(tick_ms < 10 ? 10 : tick_ms),
      password_(password),
      reader_(new resp_reader()) {
  // host:port, [v6]:port; localhost means the IPv4 loopback.
  std::string host, port;
  if (!address.empty() && address[0] == '[') {
    // For "[::1]:6379" close is 4, which gives the host "::1" and the port "6379".
    size_t close = address.find("]:");
    if (close != std::string::npos) {
      host = address.substr(1, close - 1);
      port = address.substr(close + 2);
    }
  } else {
    size_t colon = address.rfind(':');
    if (colon != std::string::npos) {
      host = address.substr(0, colon);
      port = address.substr(colon + 1);
    }
  }
  if (host == "localhost") host = "127.0.0.1";
  long long p = 0;
  // A bad address ends here, before the loop watches anything, so no connection is tried.
  if (!read_number(port, p) || p < 1 || p > 65535) return;
  if (!socket_address(host, static_cast<int>(p), address_, address_length_))
    return;
  // Nothing here writes to it: it gives rearm a descriptor to hang a deadline on while there is no
  // socket.
  timer_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  next_tick_ms_ = monotonic_ms();
  connect_now();
  rearm();
}

void resp_client::connect_now() {
  retry_at_ms_ = 0;
  fd_ = ::socket(address_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    lose(std::strerror(errno));
    return;
  }
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  int r = ::connect(fd_, reinterpret_cast<sockaddr*>(&address_),
                    address_length_);
  if (r == 0) {
    now_connected();
  } else if (errno == EINPROGRESS) {
    state_ = connecting;
    connect_by_ms_ = monotonic_ms() + connect_timeout_ms;
  } else {
    lose(std::strerror(errno));
  }
}

void resp_client::now_connected() {
  state_ = connected;
  connections_++;
  if (!password_.empty()) {
    // Nothing else is sent before Redis has taken the password.
    authenticating_ = true;
    array<string> auth;
    auth.append("AUTH");
    auth.append(str_of(password_));
    // The retry pause is not reset yet: take_replies does that once the password is accepted, so
    // that repeated refusals still lengthen the pauses.
    queue(auth, auth_tag);
    return;
  }
  pause_ms_ = first_pause_ms;
  if (reported_) std::cerr << "Redis reached again\n";
  reported_ = false;
}

void resp_client::lose(const char* why) {
  bool was_connected = state_ == connected;
  if (fd_ >= 0) {
    // The watch goes before the close, since the system may give the same number to the next
    // descriptor opened.
    if (watched_ == fd_) {
      loop_->unwatch(fd_);
      watched_ = -1;
    }
    ::close(fd_);
  }
  fd_ = -1;
  state_ = idle;
  authenticating_ = false;
  out_.clear();
  in_.clear();
  // The old reader may hold half-built arrays and a search offset that belong to the bytes just
  // dropped.
  reader_ = new resp_reader();
  if (was_connected) losses_++;
  if (!reported_) {
    std::cerr << "Redis cannot be reached (" << why
              << "); the lobby shows this server's open games only until it "
                 "can\n";
    reported_ = true;
  }
  // This wait uses the present pause and the next one twice that, up to longest_pause_ms: from p
  // the waits are p, 2p, 4p and so on.
  retry_at_ms_ = monotonic_ms() + pause_ms_;
  pause_ms_ = std::min(2 * pause_ms_, static_cast<int>(longest_pause_ms));
  // Every command waiting for a reply hears that none will come.
  array<long> tags = handlers_;
  // Emptied before the owner is called, so that an owner calling back in finds no stale tags.
  handlers_.clear();
  sent_at_.clear();
  for (int i = 0; i < tags.length(); i++) owner_->reply(tags[i], nullptr);
}

// False means nothing was queued and the tag will not be answered. After true the null answer may
// already have come, since a failed write calls lose before this returns.
bool resp_client::send(const array<string>& words, long tag) {
  if (!ready()) return false;
  queue(words, tag);
  return true;
}

void resp_client::queue(const array<string>& words, long tag) {
  // The words "GET" and "k" become "*2\r\n$3\r\nGET\r\n$1\r\nk\r\n"; the lengths count bytes, so a
  // word may hold anything.
  out_ += "*" + std::to_string(words.length()) + "\r\n";
  for (int i = 0; i < words.length(); i++) {
    std::string w = std_of(words[i]);
    out_ += "$" + std::to_string(w.size()) + "\r\n";
    out_ += w;
    out_ += "\r\n";
  }
  // Filed before the write, so that a write that loses the connection still answers this tag.
  // handlers_ and sent_at_ must change together: one index is one command.
  handlers_.append(tag);
  sent_at_.append(monotonic_ms());
  write_out();
}

void resp_client::write_out() {
  while (state_ == connected && !out_.empty()) {
    // MSG_NOSIGNAL turns a closed connection into an error here; a SIGPIPE would by default end
    // the process.
    ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
    if (n > 0) {
      out_.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;  // the rest goes at the next look
    } else {
      lose(std::strerror(errno));
      return;
    }
  }
}

void resp_client::readable(int fd) {
  if (fd == timer_) {
    on_time(monotonic_ms());
    return;
  }
  if (fd != fd_) return;
  if (state_ == connecting) {
    on_time(monotonic_ms());
    return;
  }
  // Each chunk is read into replies before the next is taken, so what is
  // kept waiting is at most one element not yet whole.
  char chunk[16384];
  for (;;) {
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) {
      in_.append(chunk, static_cast<size_t>(n));
      take_replies();
      if (state_ != connected) break;  // lost
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    lose(n == 0 ? "the connection was closed" : std::strerror(errno));
    break;
  }
  rearm();
}

void resp_client::take_replies() {
  size_t at = 0;
  while (state_ == connected) {
    if (handlers_.length() == 0) {
      // These bytes belong to no command, and the next one sent would take them for its reply.
      if (at < in_.size()) lose("a reply that was not asked for");
      break;
    }
    resp_value* v = nullptr;
    resp_reader::outcome got = reader_->read(in_, at, v);
    if (got == resp_reader::broken) {
      lose("a reply that is not RESP or is beyond the size limits");
      break;
    }
    if (got == resp_reader::more) break;
    long tag = handlers_[0];
    handlers_.remove_at(0);
    sent_at_.remove_at(0);
    if (tag != auth_tag) {
      owner_->reply(tag, v);  // which may lose the connection
      continue;
    }
    if (v->kind != resp_value::simple) {
      lose("Redis did not take the password");
      break;
    }
    authenticating_ = false;
    pause_ms_ = first_pause_ms;
    if (reported_) std::cerr << "Redis reached again\n";
    reported_ = false;
    next_tick_ms_ = monotonic_ms();  // the owner acts at once
  }
  // The start of an unfinished element stays for the next chunk. After a loss in_ is already empty
  // and at no longer applies.
  if (state_ == connected) in_.erase(0, at);
}

void resp_client::timed_out(int fd) {
  if (watched_ == fd) watched_ = -1;
  on_time(monotonic_ms());
}

void resp_client::on_time(long long now) {
  if (state_ == connecting) {
    int error = 0;
    socklen_t length = sizeof error;
    pollfd p{fd_, POLLOUT, 0};
    int ready = ::poll(&p, 1, 0);
    // The error is 0 while the connect is still under way too, so success also needs the socket to
    // be writable.
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
      error = errno;
    if (error != 0) {
      lose(std::strerror(error));
    } else if (ready > 0 && (p.revents & POLLOUT)) {
      now_connected();
      next_tick_ms_ = now;  // the owner acts at once
    } else if (now >= connect_by_ms_) {
      lose("no connection within the time allowed");
    }
  } else if (state_ == idle && retry_at_ms_ > 0 && now >= retry_at_ms_) {
    connect_now();
    if (state_ == connected) next_tick_ms_ = now;
  }
  if (state_ == connected && sent_at_.length() > 0 &&
      now - sent_at_[0] >= reply_timeout_ms)
    lose("no reply in time");
  if (state_ == connected) write_out();
  if (now >= next_tick_ms_) {
    // Counted from now, not from the time missed, so a late look gives one tick and not a burst.
    next_tick_ms_ = now + tick_ms_;
    owner_->tick(now);
  }
  rearm();
}

void resp_client::rearm() {
  long long now = monotonic_ms();
  long long at = next_tick_ms_;
  // A connect under way is looked at again within 5 ms, even when the next tick is far off.
  if (state_ == connecting) at = std::min(at, now + 5);
  if (state_ == idle && retry_at_ms_ > 0) at = std::min(at, retry_at_ms_);
  if (state_ == connected && sent_at_.length() > 0)
    at = std::min(at, sent_at_[0] + reply_timeout_ms);
  if (state_ == connected && !out_.empty()) at = std::min(at, now + 10);
  if (at <= now) at = now + 1;
  int fd = state_ == idle ? timer_ : fd_;
  if (watched_ >= 0) loop_->unwatch(watched_);
  watched_ = fd;
  loop_->watch(fd, at, this);
}
