// The serving loop under floods, in-process: held connections count toward
// the connection limit, a request that waits for a busy target is answered
// 503 at its deadline, a held connection whose client has gone is closed at
// once, and a process out of descriptors neither spins nor stops serving.
#include <dirent.h>
#include <gc.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "standard_lines.h"
#include "cookies.h"
#include "event_loop.h"
#include "http_response.h"
#include "http_server.h"
#include "server_process.h"
#include "template/array"

namespace {

using testing_support::connect_to;
using testing_support::read_all;
using testing_support::reserved_port;
using testing_support::send_all;

// "/ping" is answered at once; "/wait" waits for the root's next change (a
// watcher's long poll); "/busy" waits while the root is busy (a game whose
// computer thinks); "/start" is answered with a cookie and makes the root
// busy as it is (a move that sets the computer thinking).
class flood_root : public web_node {
 public:
  http_response* get(string uri, request*) override {
    if (uri == "/ping") {
      pings++;
      return new simple_response("pong", false);
    }
    if (uri == "/wait") return new change_answer(this);
    if (uri == "/start") {
      busy = true;
      http_response* started = new simple_response("started", false);
      started->set_cookie("seat", "key", "/");
      return started;
    }
    return new simple_response("done", false);
  }
  bool ready_for(string uri) override {
    return !busy || !(uri == "/busy" || uri == "/start");
  }
  // Moves the root on: every watcher is answered.
  void change() {
    version++;
    event_loop::current()->changed();
  }

  bool busy = false;
  long version = 0;
  int pings = 0;

 private:
  // Waits while the root is at the version it was made at.
  class change_answer : public http_response {
   public:
    explicit change_answer(flood_root* root)
        : root_(root), since_(root->version) {}
    bool waiting() override { return root_->version == since_; }
    long long wait_deadline_ms() override { return 0; }
    string content_type() override { return "text/plain"; }
    void body(byte_buffer& out) override { out << "changed"; }

   private:
    flood_root* root_;
    long since_;
  };
};

// Ends a test that would otherwise hang: after a minute, far beyond the
// test's own time, the root is released and the failure noted.
class hang_guard : public gc_object, public loop_ticker {
 public:
  explicit hang_guard(flood_root* root) : root_(root) {}
  void tick(long long) override {
    gave_up = true;
    root_->busy = false;
    root_->change();
  }
  bool gave_up = false;

 private:
  flood_root* root_;
};

// The loop on a fresh port, with its root.
struct loop_under_test {
  loop_under_test()
      : root(new flood_root), serving(new http_server(port(), root)) {
    event_loop::set_current(serving);
  }
  ~loop_under_test() {
    event_loop::set_current(nullptr);
    serving->close();
  }
  int port() { return reservation.port(); }
  // Connects and sends request; the client's descriptor.
  int client(const std::string& request) {
    int fd = connect_to(port());
    EXPECT_GE(fd, 0);
    send_all(fd, request);
    return fd;
  }
  // A ping, answered once every connection before it has been taken in.
  void ping() {
    int fd = client("GET /ping HTTP/1.0\r\n\r\n");
    serving->handle_one();
    EXPECT_EQ(testing_support::body_of(read_all(fd, 10000)), "pong");
    ::close(fd);
  }

  reserved_port reservation;
  flood_root* root;
  http_server* serving;
};

const std::string waiting_request = "GET /wait HTTP/1.0\r\n\r\n";
const std::string busy_request = "GET /busy HTTP/1.0\r\n\r\n";

TEST(Flood, HeldConnectionsCountTowardTheLimit) {
  loop_under_test loop;
  loop.serving->limit_connections(4);
  std::vector<int> watchers;
  for (int i = 0; i < 3; i++) watchers.push_back(loop.client(waiting_request));
  loop.ping();
  EXPECT_EQ(loop.serving->connections(), 3);

  // A fourth watcher fills the table. A ping behind it is not turned away
  // for long: the oldest watcher is answered at once (a long poll's answer
  // is as good now as later), and the ping takes its place.
  watchers.push_back(loop.client(waiting_request));
  int late = loop.client("GET /ping HTTP/1.0\r\n\r\n");
  hang_guard* guard = new hang_guard(loop.root);
  loop.serving->tick_every(60000, guard);
  while (loop.root->pings < 2) loop.serving->handle_one();
  EXPECT_FALSE(guard->gave_up);
  EXPECT_EQ(testing_support::body_of(read_all(watchers[0], 10000)), "changed");
  ::close(watchers[0]);
  EXPECT_EQ(testing_support::body_of(read_all(late, 10000)), "pong");
  ::close(late);

  // The other watchers still wait, until the change.
  while (loop.serving->connections() > 3) loop.serving->handle_one();
  EXPECT_EQ(loop.serving->connections(), 3);
  loop.root->change();
  while (loop.serving->connections() > 0) loop.serving->handle_one();
  loop.serving->tick_every(0, nullptr);
  for (size_t i = 1; i < watchers.size(); i++) {
    EXPECT_EQ(testing_support::body_of(read_all(watchers[i], 10000)),
              "changed");
    ::close(watchers[i]);
  }
}

// Whether the peer of fd has closed the connection without an answer.
bool closed_unanswered(int fd) {
  std::string got = read_all(fd, 10000);
  return got.empty();
}

// At the limit, a newcomer makes room by closing a connection that has
// sent nothing, else by having the oldest long-poll answered early; one
// that has sent part of its head is never dropped for it.
TEST(Flood, NewcomersTakeTheRoomOfTheSilentThenOfTheOldestLongPoll) {
  loop_under_test loop;
  loop.serving->limit_connections(4);
  int partial = loop.client("GET /ping HTTP/1.0\r\nX: ");
  int watcher = loop.client(waiting_request);
  int silent = connect_to(loop.port());
  loop.ping();
  EXPECT_EQ(loop.serving->connections(), 3);
  loop.serving->limit_connections(3);
  hang_guard* guard = new hang_guard(loop.root);
  loop.serving->tick_every(60000, guard);
  int pings = loop.root->pings;

  // The silent connection gives way; the long-poll and the partial head
  // stay.
  int first = loop.client("GET /ping HTTP/1.0\r\n\r\n");
  while (loop.root->pings < pings + 1) loop.serving->handle_one();
  EXPECT_EQ(testing_support::body_of(read_all(first, 10000)), "pong");
  EXPECT_TRUE(closed_unanswered(silent));
  pollfd p{watcher, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0) << "the long-poll was answered";

  // With nobody silent, the oldest long-poll is answered early for the
  // next newcomer, and a younger one still waits.
  int younger = loop.client(waiting_request);
  int second = loop.client("GET /ping HTTP/1.0\r\n\r\n");
  while (loop.root->pings < pings + 2) loop.serving->handle_one();
  EXPECT_EQ(testing_support::body_of(read_all(watcher, 10000)), "changed");
  EXPECT_EQ(testing_support::body_of(read_all(second, 10000)), "pong");
  p = pollfd{younger, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0) << "the younger long-poll was answered";

  // The partial head was kept all along.
  send_all(partial, "y\r\n\r\n");
  while (loop.root->pings < pings + 3) loop.serving->handle_one();
  EXPECT_EQ(testing_support::body_of(read_all(partial, 10000)), "pong");
  EXPECT_FALSE(guard->gave_up);
  loop.serving->tick_every(0, nullptr);
  loop.root->change();
  while (loop.serving->connections() > 0) loop.serving->handle_one();
  EXPECT_EQ(testing_support::body_of(read_all(younger, 10000)), "changed");
  for (int fd : {partial, watcher, silent, first, younger, second}) ::close(fd);
}

std::string answer_bytes(int code, const std::string& reason,
                         const std::string& body, const std::string& extra) {
  return testing_support::standard_lines(
      "HTTP/1.0 " + std::to_string(code) + " " + reason +
      "\nServer: Orvane Tessil HTTP server code\nMIME-version: 1.0\n"
      "Content-type: text/plain\nContent-length: " +
      std::to_string(body.size()) + "\n" + extra + "\r\n" + body);
}

TEST(Flood, ARequestWaitingForABusyTargetIsAnsweredAtItsDeadline) {
  const std::string message = "The computer is taking too long; try again.\n";
  const std::string cookie =
      "Set-Cookie: " +
      std::string(set_cookie_value("seat", "key", "/").get_chars()) + "\n";
  const std::string late = answer_bytes(503, "Service Unavailable", message,
                                        "Cache-control: no-store\n");
  const std::string late_with_cookie =
      answer_bytes(503, "Service Unavailable", message,
                   cookie + "Cache-control: no-store\n");
  struct {
    const char* what;
    std::string request;
    bool half_close;  // the client ends its side once the request is sent
    std::string expected;
  } cases[] = {
      {"waiting", busy_request, false, late},
      {"waiting, half-closed", busy_request, true, late},
      {"waiting, one-line form", "GET /busy\r\n", true, message},
      // The answer was made, but its target became busy as it was: the
      // late answer still carries its cookie.
      {"answered", "GET /start HTTP/1.0\r\n\r\n", false, late_with_cookie},
      {"answered, half-closed", "GET /start HTTP/1.0\r\n\r\n", true,
       late_with_cookie},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    loop_under_test loop;
    loop.serving->limit_busy_wait(100);
    loop.root->busy = c.request != "GET /start HTTP/1.0\r\n\r\n";
    int fd = loop.client(c.request);
    if (c.half_close) ::shutdown(fd, SHUT_WR);
    loop.serving->handle_one();
    EXPECT_EQ(read_all(fd, 10000), c.expected);
    ::close(fd);
    EXPECT_EQ(loop.serving->connections(), 0);
  }
}

// The process's open descriptors.
int open_descriptors() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return -1;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') n++;
  ::closedir(d);
  return n;
}

// A held connection (waiting for its busy target, or a parked long poll)
// whose client resets it or closes it is closed at once; one whose client
// only ended its side keeps it and gets its answer, byte for byte.
TEST(Flood, AHeldConnectionWhoseClientHasGoneIsClosedAtOnce) {
  enum leaving { reset, close, half_close };
  struct {
    const char* what;
    std::string request;
    leaving how;
    std::string answer;
  } cases[] = {
      {"waiting, reset", busy_request, reset, ""},
      {"waiting, closed", busy_request, close, ""},
      {"waiting, half-closed", busy_request, half_close, "done"},
      {"parked, reset", waiting_request, reset, ""},
      {"parked, closed", waiting_request, close, ""},
      {"parked, half-closed", waiting_request, half_close, "changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    loop_under_test loop;
    loop.serving->limit_busy_wait(10 * 60 * 1000);
    hang_guard* guard = new hang_guard(loop.root);
    loop.serving->tick_every(60 * 1000, guard);
    loop.root->busy = true;
    int before = open_descriptors();
    int fd = loop.client(c.request);
    loop.ping();
    EXPECT_EQ(loop.serving->connections(), 1);
    EXPECT_EQ(open_descriptors(), before + 2);  // both ends

    if (c.how == half_close) {
      ::shutdown(fd, SHUT_WR);
      loop.ping();  // the end of input has been seen
      EXPECT_EQ(loop.serving->connections(), 1);
      // The answer's first bytes went out at once, to find out whether
      // anyone is still there.
      char first[32];
      ssize_t n = ::recv(fd, first, sizeof first, MSG_PEEK | MSG_DONTWAIT);
      EXPECT_EQ(std::string(first, n > 0 ? n : 0), "HTTP/1.0 ");
      loop.root->busy = false;
      loop.root->change();
      loop.serving->handle_one();
      EXPECT_EQ(read_all(fd, 10000),
                testing_support::standard_lines(
                    "HTTP/1.0 200 Ok\nServer: Orvane Tessil HTTP server code\n"
                    "MIME-version: 1.0\nContent-type: text/plain\n\r\n" +
                    c.answer));
      ::close(fd);
    } else {
      if (c.how == reset) {
        linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      }
      ::close(fd);
      loop.serving->handle_one();
      EXPECT_FALSE(guard->gave_up);
    }
    EXPECT_EQ(loop.serving->connections(), 0);
    EXPECT_EQ(open_descriptors(), before);
  }
}

// ---- out of descriptors ----

// Sends request on a new connection, ends its side, and answers everything
// the server wrote before it closed the connection ("" when it wrote
// nothing, or did not close it within a minute, a hang limit: closed is
// then false).
std::string ask(int port, const std::string& request, bool* closed = nullptr) {
  if (closed) *closed = false;
  int fd = connect_to(port);
  if (fd < 0) return "";
  send_all(fd, request);
  ::shutdown(fd, SHUT_WR);
  std::string got;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      if (closed) *closed = true;  // an end or a reset
      break;
    }
    got.append(buf, n);
  }
  ::close(fd);
  return got;
}

// Closes the descriptors that fill the table when its watched descriptor
// becomes readable.
class table_filler : public gc_object, public loop_client {
 public:
  void fill() {
    for (;;) {
      int fd = ::dup(2);
      if (fd < 0) return;
      fds.append(fd);
    }
  }
  void readable(int fd) override {
    event_loop::current()->unwatch(fd);
    for (int i = 0; i < fds.length(); i++) ::close(fds[i]);
    fds = array<int>();
  }
  void timed_out(int) override {}
  array<int> fds;
};

// The starved server, in a child process: a low descriptor limit, a loop
// listening on port, the rest of the table filled until release_fd becomes
// readable. Writes a byte to ready_fd once the table is full.
[[noreturn]] void run_starved_server(int port, int release_fd, int ready_fd,
                                     const std::string& log) {
  std::FILE* err = std::freopen(log.c_str(), "w", stderr);
  if (!err) ::_exit(1);
  // The collector reads /proc/self/maps when it collects, which takes a
  // descriptor: this short-lived process does not collect.
  GC_disable();
  int highest = 0;
  for (int fd = 0; fd < 4096; fd++)
    if (::fcntl(fd, F_GETFD) >= 0) highest = fd;
  rlimit few{static_cast<rlim_t>(highest + 16),
             static_cast<rlim_t>(highest + 16)};
  if (::setrlimit(RLIMIT_NOFILE, &few) != 0) ::_exit(1);
  http_server* serving = new http_server(port, new flood_root);
  event_loop::set_current(serving);
  table_filler* filler = new table_filler;
  filler->fill();
  serving->watch(release_fd, 0, filler);
  if (::write(ready_fd, "r", 1) != 1) ::_exit(1);
  serving->run();
  ::_exit(0);
}

// Processor time a process has used, in clock ticks; -1 when unknown.
long cpu_ticks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)),
                   std::istreambuf_iterator<char>());
  size_t end = text.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  long user = -1, system = -1;
  // After the name: state is field 3; utime and stime are 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; i++) {
    if (i == 14) user = std::stol(field);
    if (i == 15) system = std::stol(field);
  }
  return user < 0 || system < 0 ? -1 : user + system;
}

TEST(Flood, RunningOutOfDescriptorsNeitherSpinsNorStopsTheLoop) {
  reserved_port reservation;
  int port = reservation.port();
  int release[2], ready[2];
  ASSERT_EQ(::pipe(release), 0);
  ASSERT_EQ(::pipe(ready), 0);
  const std::string log =
      ::testing::TempDir() + "starved_" + std::to_string(::getpid()) + ".err";
  std::fflush(nullptr);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) run_starved_server(port, release[0], ready[1], log);
  ::close(release[0]);
  ::close(ready[1]);
  char byte;
  pollfd p{ready[0], POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 60000), 1);  // a hang limit
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);

  // The table is full: newcomers are closed unanswered (after a wait in
  // the queue while the listening socket is left alone), and the loop does
  // not spin meanwhile.
  const auto starved = std::chrono::steady_clock::now();
  long ticks_before = cpu_ticks(child);
  for (int i = 0; i < 3; i++) {
    bool closed = false;
    EXPECT_EQ(ask(port, "GET /ping HTTP/1.0\r\n\r\n", &closed), "");
    EXPECT_TRUE(closed);
  }
  long ticks = cpu_ticks(child) - ticks_before;
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - starved)
          .count();
  EXPECT_LT(ticks, seconds * ::sysconf(_SC_CLK_TCK) / 2);

  // Descriptors free up: the loop answers again.
  ASSERT_EQ(::write(release[1], "x", 1), 1);
  std::string answer;
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (testing_support::status_of(answer) != 200 &&
         std::chrono::steady_clock::now() < give_up)
    answer = ask(port, "GET /ping HTTP/1.0\r\n\r\n");
  EXPECT_EQ(testing_support::body_of(answer), "pong");
  double starved_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - starved)
          .count();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(release[1]);

  // One line a report interval at most, not one an attempt.
  std::string text = testing_support::file_text(log);
  std::remove(log.c_str());
  int lines = 0;
  for (size_t at = 0;
       (at = text.find("Cannot take new connections", at)) != std::string::npos;
       at++)
    lines++;
  EXPECT_GE(lines, 1) << text;
  EXPECT_LE(lines, 2 + static_cast<int>(starved_seconds * 1000 /
                                        http_server::accept_report_ms))
      << text;
  EXPECT_NE(text.find("Too many open files"), std::string::npos) << text;
}

}  // namespace
