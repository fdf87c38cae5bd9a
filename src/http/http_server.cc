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

#include <algorithm>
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

// The text with leading and trailing whitespace removed.
std::string trim(const std::string& s) {
  size_t start = 0, end = s.size();
  while (start < end && is_space(s[start])) start++;
  while (end > start && is_space(s[end - 1])) end--;
  return s.substr(start, end - start);
}

string text(const std::string& s) {
  return string(s.data(), static_cast<int>(s.size()));
}

// A word: skip whitespace (line ends included), then take the longest run
// of other characters.
void read_word(std::istream& in, std::string& word) {
  word.clear();
  in >> std::ws;
  for (;;) {
    int next = in.peek();
    if (next == EOF || is_space(static_cast<char>(next))) return;
    word.push_back(static_cast<char>(in.get()));
  }
}

// The rest of the line up to the next newline, which is consumed and
// dropped (a carriage return before it stays). False, reading nothing, when
// the input is already at its end.
bool read_rest_of_line(std::istream& in, std::string& line) {
  line.clear();
  if (in.peek() == EOF) return false;
  std::getline(in, line);
  return true;
}

}  // namespace

request_head parse_request_head(const std::string& bytes, bool input_ended,
                                bool debug) {
  request_head head;  // incomplete until decided
  std::istringstream in(bytes);
  // A read that ran into the end of the bytes so far: with more to come the
  // outcome is not known yet.
  auto cut_short = [&]() { return in.eof() && !input_ended; };

  std::string method;
  read_word(in, method);
  if (cut_short()) return head;
  head.result = request_head::close_silent;
  if (method != "GET" && method != "POST") return head;

  std::string target;
  read_word(in, target);
  if (cut_short()) return request_head();
  if (target.empty() || target[0] != '/') return head;

  std::string rest;
  bool got = read_rest_of_line(in, rest);
  if (cut_short()) return request_head();
  if (!got) return head;
  std::string protocol = trim(rest);
  if (debug) std::cerr << method << " " << target << rest << "\n";

  head.target = text(target);
  head.headers = new map<string, string>(0);
  // HTTP/1.1 is answered exactly like HTTP/1.0: every browser sends it.
  if (protocol == "HTTP/1.0" || protocol == "HTTP/1.1") {
    head.full = true;
    std::string line;
    for (;;) {
      got = read_rest_of_line(in, line);
      if (cut_short()) return request_head();
      if (!got) return head;  // a header block must end with an empty line
      if (line.empty() || line == "\r") break;
      size_t colon = line.find(':');
      if (colon == std::string::npos) {
        string trimmed = text(trim(line));
        if (debug) std::cerr << "Invalid header line: \"" << trimmed << "\"\n";
        head.result = request_head::answer;
        head.error = new error_response(400, string("Invalid header line: \"") +
                                                 html_escape(trimmed) + "\"\n");
        return head;
      }
      string name = text(line.substr(0, colon));
      string value = text(trim(line.substr(colon + 1)));
      string old;
      if (head.headers->find(name, old))
        head.headers->store(name, old + " " + value);
      else
        head.headers->add(name, value);
      if (debug) std::cerr << line << "\n";
    }
  } else if (!protocol.empty()) {
    string message = string("<b>Don't know how to handle protocol \"") +
                     html_escape(text(protocol)) + "\"</b>\n";
    if (debug) std::cerr << message;
    head.result = request_head::answer;
    head.full = true;
    head.error = new error_response(501, message);
    return head;
  }
  head.result = request_head::serve;
  std::streamoff at = in.eof() ? -1 : static_cast<std::streamoff>(in.tellg());
  head.consumed =
      at < 0 ? static_cast<int>(bytes.size()) : static_cast<int>(at);
  return head;
}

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
    for (int i = 0; i < static_cast<int>(held->size()); i++) {
      connection& c = (*held)[i];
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
    for (const connection& c : *held) {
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
    for (const connection& c : *held) {
      p.fd = c.fd;
      watched.push_back(p);
    }
    if (::poll(watched.data(), watched.size(), timeout) > 0) {
      for (int i = 0; i < static_cast<int>(held->size()); i++) {
        if (watched[i + 1].revents != 0) read_from((*held)[i]);
      }
      if (watched[0].revents != 0) {
        size_t old = held->size();
        accept_all();
        // A new connection's request has often arrived with it already.
        for (size_t i = std::min(old, held->size()); i < held->size(); i++)
          read_from((*held)[i]);
      }
    }
    // Connections past their deadline are closed unanswered, unless the
    // bytes just read (say, that waited while a long request was served)
    // complete their head.
    now = now_ms();
    for (int i = 0; i < static_cast<int>(held->size());) {
      connection& c = (*held)[i];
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
