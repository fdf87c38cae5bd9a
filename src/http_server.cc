// The listening socket and the request cycle: one request at a time, taken
// from whichever held connection first has its request head complete.
#include "http_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include "html_escape.h"
#include "http_response.h"

// ---- the listening socket ----

server::server(int port) : descriptor(-1) {
  // A peer that closes early must not end the process: writes to it fail
  // with an error instead of raising SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
  if (descriptor < 0) {
    std::perror("create socket");
    std::exit(1);
  }
  // A restarted server can bind again at once instead of a minute later.
  int one = 1;
  ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<unsigned short>(port & 0xffff));
  if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address),
             sizeof address) != 0) {
    std::perror("bind socket");
    std::exit(1);
  }
  // Browsers open several connections at once for a page's images; a short
  // queue would overflow and cost each overflowed connection a retry.
  if (::listen(descriptor, 64) != 0) {
    std::perror("listen socket");
    std::exit(1);
  }
  ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
}

int server::accept_pending() {
  for (;;) {
    int fd = ::accept4(descriptor, 0, 0, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    // A connection that was reset before it was taken: try the next one.
    if (errno == ECONNABORTED || errno == EPROTO) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) std::perror("accept");
    return -1;
  }
}

int server::accept() {
  for (;;) {
    int fd = accept_pending();
    if (fd >= 0) return fd;
    pollfd p;
    p.fd = descriptor;
    p.events = POLLIN;
    p.revents = 0;
    ::poll(&p, 1, -1);  // an interrupted wait is simply repeated
  }
}

void server::close() {
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
}

// ---- parsing a request head ----

namespace {

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)); }

string trim(string s) {
  int start = 0, end = s.length();
  while (start < end && is_space(s[start])) start++;
  while (end > start && is_space(s[end - 1])) end--;
  return s.substring(start, end - start);
}

}  // namespace

request_head parse_request_head(const std::string& bytes, bool input_ended,
                                bool debug) {
  request_head head;  // incomplete until decided
  std::istringstream in(bytes);
  // A read that ran into the end of the bytes so far: with more to come the
  // outcome is not known yet.
  auto cut_short = [&]() { return in.eof() && !input_ended; };

  string method;
  in >> method;
  if (cut_short()) return head;
  head.result = request_head::close_silent;
  if (in.fail() || (method != "GET" && method != "POST")) return head;

  string target;
  in >> target;
  if (cut_short()) return request_head();
  if (in.fail() || target.length() == 0 || target[0] != '/') return head;

  string rest;
  bool got = read_line(in, rest);
  if (cut_short()) return request_head();
  if (!got) return head;
  string protocol = trim(rest);
  if (debug) std::cerr << method << " " << target << rest << "\n";

  head.target = target;
  head.headers = new map<string, string>(0);
  // HTTP/1.1 is answered exactly like HTTP/1.0: every browser sends it.
  if (protocol == "HTTP/1.0" || protocol == "HTTP/1.1") {
    head.full = true;
    for (;;) {
      string line;
      got = read_line(in, line);
      if (cut_short()) return request_head();
      if (!got) return head;  // a header block must end with an empty line
      if (line.length() == 0 || line == "\r") break;
      int colon;
      if (!line.find_char(':', 0, colon)) {
        string text = string("Invalid header line: \"") + trim(line) + "\"\n";
        if (debug) std::cerr << text;
        head.result = request_head::answer;
        head.error = new error_response(
            400, string("Invalid header line: \"") + html_escape(trim(line)) + "\"\n");
        return head;
      }
      string name = line.substring(0, colon);
      string value =
          trim(line.substring(colon + 1, line.length() - (colon + 1)));
      string old;
      if (head.headers->find(name, old))
        head.headers->store(name, old + " " + value);
      else
        head.headers->add(name, value);
      if (debug) std::cerr << line << "\n";
    }
  } else if (protocol.length() != 0) {
    string text = string("<b>Don't know how to handle protocol \"") +
                  html_escape(protocol) + "\"</b>\n";
    if (debug) std::cerr << text;
    head.result = request_head::answer;
    head.full = true;
    head.error = new error_response(501, text);
    return head;
  }
  head.result = request_head::serve;
  std::streamoff at = in.eof() ? -1 : static_cast<std::streamoff>(in.tellg());
  head.consumed = at < 0 ? static_cast<int>(bytes.size()) : static_cast<int>(at);
  return head;
}

// ---- writing a response ----

namespace {

// The response's one buffered output over the socket. Everything is kept
// until finish() (a flush inside a page, as endl does, costs no write);
// only a response larger than the buffer goes out in more than one piece.
// A failed write (the peer went away) drops the rest quietly.
class socket_output : public std::streambuf {
 public:
  explicit socket_output(int fd) : fd_(fd), failed_(false) {
    setp(buffer_, buffer_ + sizeof buffer_);
  }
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
        failed_ = true;
        break;
      }
      p += k;
      n -= k;
    }
  }

  int fd_;
  bool failed_;
  char buffer_[64 * 1024];
};

long long now_ms() {
  timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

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

// ---- the request cycle ----

http_server::http_server(int port, web_node* root)
    : listener(new server(port)),
      root(root),
      debug_(false),
      held(new std::vector<connection>) {}

int http_server::file_descriptor() const { return listener->file_descriptor(); }

void http_server::close() { listener->close(); }

void http_server::drop(int index) {
  connection& c = (*held)[index];
  if (c.fd >= 0) ::close(c.fd);
  held->erase(held->begin() + index);
}

void http_server::accept_all() {
  for (;;) {
    int fd = listener->accept_pending();
    if (fd < 0) return;
    if (static_cast<int>(held->size()) >= max_connections) {
      // Make room: the oldest connection that has sent nothing, else the
      // oldest of all.
      int victim = 0;
      for (int i = 0; i < static_cast<int>(held->size()); i++) {
        if ((*held)[i].bytes.empty()) {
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
    held->push_back(c);
  }
}

void http_server::read_from(connection& c) {
  char chunk[16 * 1024];
  while (!c.ended && static_cast<int>(c.bytes.size()) <= max_head_size) {
    ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      c.bytes.append(chunk, n);
      c.checked = false;
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN &&
                          errno != EWOULDBLOCK)) {
      c.ended = true;  // closed or reset: no more input
      c.checked = false;
    } else if (errno != EINTR) {
      return;  // nothing more for now
    }
  }
}

void http_server::finish(connection& c, http_response* response, bool full) {
  int fd = c.fd;
  // Write blocking, but never wait on a peer that does not read for longer
  // than the head deadline.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  timeval limit;
  limit.tv_sec = head_deadline_ms / 1000;
  limit.tv_usec = 0;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  {
    socket_output output(fd);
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
    if (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) <= 0) break;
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
        finish(c, new error_response(400, head_too_large), true);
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
    finish(c, new error_response(400, head_too_large), true);
    return true;
  }
  http_response* response = root->get(head.target, head.headers);
  if (debug_)
    std::cerr << response->code() << " "
              << result_description(response->code()) << "\n";
  finish(c, response, head.full);
  return true;
}

void http_server::handle_one() {
  std::vector<pollfd> watched;
  for (;;) {
    // A held connection with new bytes may now have its head complete;
    // the oldest such connection is served first.
    for (int i = 0; i < static_cast<int>(held->size()); i++) {
      connection& c = (*held)[i];
      if (c.checked) continue;
      c.checked = true;
      if (try_serve(c)) {
        drop(i);
        return;
      }
    }
    // Close connections past their deadline; wait no longer than the next.
    long long now = now_ms();
    int timeout = -1;
    for (int i = 0; i < static_cast<int>(held->size());) {
      long long left = (*held)[i].accepted_ms + head_deadline_ms - now;
      if (left <= 0) {
        drop(i);
        continue;
      }
      if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
      i++;
    }
    watched.clear();
    pollfd p;
    p.fd = listener->file_descriptor();
    p.events = POLLIN;
    p.revents = 0;
    watched.push_back(p);
    for (const connection& c : *held) {
      p.fd = c.fd;
      watched.push_back(p);
    }
    int ready = ::poll(watched.data(), watched.size(), timeout);
    if (ready <= 0) continue;  // timed out or interrupted
    for (int i = 0; i < static_cast<int>(held->size()); i++) {
      if (watched[i + 1].revents != 0) read_from((*held)[i]);
    }
    if (watched[0].revents != 0) accept_all();
  }
}
