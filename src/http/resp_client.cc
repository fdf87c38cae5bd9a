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

// A reply line's text up to CR LF at bytes[at..]: its end, or npos.
size_t line_end(const std::string& bytes, size_t at) {
  size_t cr = bytes.find("\r\n", at);
  return cr;
}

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

resp_value* resp_client::parse(const std::string& bytes, size_t& at,
                               bool& broken) {
  if (at >= bytes.size()) return nullptr;
  size_t end = line_end(bytes, at);
  if (end == std::string::npos) return nullptr;
  char type = bytes[at];
  std::string line = bytes.substr(at + 1, end - at - 1);
  size_t next = end + 2;
  resp_value* v = new resp_value();
  long long n = 0;
  switch (type) {
    case '+':
    case '-':
      v->kind = type == '+' ? resp_value::simple : resp_value::error;
      v->text = str_of(line);
      at = next;
      return v;
    case ':':
      if (!read_number(line, n)) break;
      v->kind = resp_value::integer;
      v->number = n;
      at = next;
      return v;
    case '$':
      if (!read_number(line, n) || n < -1 || n > 512 * 1024 * 1024) break;
      if (n == -1) {
        v->kind = resp_value::nil;
        at = next;
        return v;
      }
      if (bytes.size() < next + static_cast<size_t>(n) + 2) return nullptr;
      if (bytes.compare(next + static_cast<size_t>(n), 2, "\r\n") != 0) break;
      v->kind = resp_value::bulk;
      v->text = string(bytes.data() + next, static_cast<int>(n));
      at = next + static_cast<size_t>(n) + 2;
      return v;
    case '*': {
      if (!read_number(line, n) || n < -1 || n > 16 * 1024 * 1024) break;
      if (n == -1) {
        v->kind = resp_value::nil;
        at = next;
        return v;
      }
      v->kind = resp_value::list;
      size_t k = next;
      for (long long i = 0; i < n; i++) {
        resp_value* item = parse(bytes, k, broken);
        if (!item) return nullptr;
        v->items.append(item);
      }
      at = k;
      return v;
    }
    default:
      break;
  }
  broken = true;
  return nullptr;
}

resp_client::resp_client(event_loop* loop, const std::string& address,
                         resp_handler* owner, long long tick_ms)
    : loop_(loop), owner_(owner), tick_ms_(tick_ms < 10 ? 10 : tick_ms) {
  // host:port, [v6]:port; localhost means the IPv4 loopback.
  std::string host, port;
  if (!address.empty() && address[0] == '[') {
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
  if (!read_number(port, p) || p < 1 || p > 65535) return;
  if (!socket_address(host, static_cast<int>(p), address_, address_length_))
    return;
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
  pause_ms_ = first_pause_ms;
  if (reported_) std::cerr << "Redis reached again\n";
  reported_ = false;
}

void resp_client::lose(const char* why) {
  bool was_connected = state_ == connected;
  if (fd_ >= 0) {
    if (watched_ == fd_) {
      loop_->unwatch(fd_);
      watched_ = -1;
    }
    ::close(fd_);
  }
  fd_ = -1;
  state_ = idle;
  out_.clear();
  in_.clear();
  if (was_connected) losses_++;
  if (!reported_) {
    std::cerr << "Redis cannot be reached (" << why
              << "); the lobby shows this server's open games only until it "
                 "can\n";
    reported_ = true;
  }
  retry_at_ms_ = monotonic_ms() + pause_ms_;
  pause_ms_ = std::min(2 * pause_ms_, static_cast<int>(longest_pause_ms));
  // Every command waiting for a reply hears that none will come.
  array<long> tags = handlers_;
  handlers_.clear();
  sent_at_.clear();
  for (int i = 0; i < tags.length(); i++) owner_->reply(tags[i], nullptr);
}

bool resp_client::send(const array<string>& words, long tag) {
  if (state_ != connected) return false;
  out_ += "*" + std::to_string(words.length()) + "\r\n";
  for (int i = 0; i < words.length(); i++) {
    std::string w = std_of(words[i]);
    out_ += "$" + std::to_string(w.size()) + "\r\n";
    out_ += w;
    out_ += "\r\n";
  }
  handlers_.append(tag);
  sent_at_.append(monotonic_ms());
  write_out();
  return true;
}

void resp_client::write_out() {
  while (state_ == connected && !out_.empty()) {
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
  char chunk[16384];
  for (;;) {
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) {
      in_.append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    lose(n == 0 ? "the connection was closed" : std::strerror(errno));
    rearm();
    return;
  }
  size_t at = 0;
  bool broken = false;
  while (handlers_.length() > 0) {
    resp_value* v = parse(in_, at, broken);
    if (!v) break;
    long tag = handlers_[0];
    handlers_.remove_at(0);
    sent_at_.remove_at(0);
    owner_->reply(tag, v);
    if (state_ != connected) return;  // the owner's reply lost it
  }
  in_.erase(0, at);
  if (broken || (handlers_.length() == 0 && !in_.empty())) {
    lose("a reply that is not RESP");
  }
  rearm();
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
    next_tick_ms_ = now + tick_ms_;
    owner_->tick(now);
  }
  rearm();
}

void resp_client::rearm() {
  long long now = monotonic_ms();
  long long at = next_tick_ms_;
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
