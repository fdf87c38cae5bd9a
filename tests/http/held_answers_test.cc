// Answers that wait for a change (a watcher's long poll) held in the
// serving loop in-process: many at once, collections forced while they
// wait, all written when the change comes; and POST bodies handed to the
// root with the headers.
#include <gc.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "event_loop.h"
#include "http_response.h"
#include "request.h"
#include "http_server.h"
#include "server_process.h"

namespace {

using testing_support::connect_to;
using testing_support::read_all;
using testing_support::reserved_port;
using testing_support::send_all;

struct topic : public gc_object {
  long version = 0;
  long looks = 0;  // times an answer waiting for it was looked at
};

// Waits while its topic is at the version it was made at; shows its
// target and the version it is written at. Every look forces a
// collection, so that whatever the loop holds must be reachable.
class held_answer : public http_response {
 public:
  held_answer(topic* s, string target)
      : s_(s), since_(s->version), target_(target),
        deadline_(monotonic_ms() + 60000) {}
  bool waiting() override {
    GC_gcollect();
    s_->looks++;
    return s_->version == since_;
  }
  long long wait_deadline_ms() override { return deadline_; }
  const void* subject() override { return keyed_ ? s_ : nullptr; }
  void keyed() { keyed_ = true; }
  string content_type() override { return "text/plain"; }
  void body(byte_buffer& out) override {
    out << target_ << " " << s_->version;
  }

 private:
  topic* s_;
  long since_;
  string target_;
  long long deadline_;
  bool keyed_ = false;
};

// "change" (a POST) moves the topic on and answers its body; "ping"
// answers at once; every other target waits for the next change.
class waiting_root : public web_node {
 public:
  explicit waiting_root(topic* s) : s_(s) {}
  http_response* get(string uri, request* req) override {
    std::string u(uri.get_chars(), uri.length());
    if (!u.empty() && u[0] == '/') u.erase(0, 1);
    if (u == "change") {
      string method = req->is_post() ? "POST" : "GET", body = req->body();
      s_->version++;
      event_loop::current()->changed();
      return new simple_response(string("changed ") + method + " " + body,
                                 false);
    }
    if (u == "ping") return new simple_response("pong", false);
    for (int i = 0; i < 100; i++) new topic();  // garbage
    GC_gcollect();
    return new held_answer(s_, uri);
  }

 private:
  topic* s_;
};

TEST(HeldAnswers, ManyWaitAcrossCollectionsAndAllComeWithTheChange) {
  reserved_port reservation;
  int port = reservation.port();
  topic* s = new topic();
  http_server* serving = new http_server(port, new waiting_root(s));
  event_loop::set_current(serving);

  const int watchers = 40;
  std::vector<int> fds;
  for (int i = 0; i < watchers; i++) {
    int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    send_all(fd, "GET /w" + std::to_string(i) + " HTTP/1.0\r\n\r\n");
    fds.push_back(fd);
  }
  // The ping is answered after every watcher before it has been taken in
  // and held.
  int ping = connect_to(port);
  send_all(ping, "GET /ping HTTP/1.0\r\n\r\n");
  serving->handle_one();
  EXPECT_NE(read_all(ping, 10000).find("pong"), std::string::npos);
  ::close(ping);

  for (int round = 0; round < 3; round++) {
    for (int i = 0; i < 1000; i++) new topic();
    GC_gcollect();
  }

  int change = connect_to(port);
  send_all(change,
           "POST /change HTTP/1.0\r\nContent-Type: text/plain\r\n"
           "Content-Length: 11\r\n\r\nhello world");
  // The change is answered first, then every held answer in one turn.
  serving->handle_one();
  GC_gcollect();
  serving->handle_one();
  std::string changed = read_all(change, 10000);
  EXPECT_NE(changed.find("changed POST hello world"), std::string::npos)
      << changed;
  ::close(change);
  for (int i = 0; i < watchers; i++) {
    std::string answer = read_all(fds[i], 10000);
    EXPECT_NE(answer.find("/w" + std::to_string(i) + " 1"), std::string::npos)
        << i << ": " << answer;
    ::close(fds[i]);
  }
  event_loop::set_current(nullptr);
  serving->close();
}

TEST(HeldAnswers, APeerThatGoesAwayIsForgotten) {
  reserved_port reservation;
  int port = reservation.port();
  topic* s = new topic();
  http_server* serving = new http_server(port, new waiting_root(s));
  event_loop::set_current(serving);
  int gone = connect_to(port);
  send_all(gone, "GET /w HTTP/1.0\r\n\r\n");
  int ping = connect_to(port);
  send_all(ping, "GET /ping HTTP/1.0\r\n\r\n");
  serving->handle_one();
  EXPECT_NE(read_all(ping, 10000).find("pong"), std::string::npos);
  ::close(ping);
  // The watcher's answer is held: its connection is the one left.
  EXPECT_EQ(serving->connections(), 1);
  long looks = s->looks;
  // The watcher hangs up hard (a reset): the loop notices and closes its
  // side, which counts as a connection done with.
  linger hard{1, 0};
  ::setsockopt(gone, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(gone);
  serving->handle_one();
  EXPECT_EQ(serving->connections(), 0);
  // A change looks at no answer any more: the held one went with its peer.
  int change = connect_to(port);
  send_all(change, "POST /change HTTP/1.0\r\nContent-Length: 0\r\n\r\n");
  serving->handle_one();
  EXPECT_NE(read_all(change, 10000).find("changed POST"), std::string::npos);
  ::close(change);
  EXPECT_EQ(s->looks, looks);
  event_loop::set_current(nullptr);
  serving->close();
}

// Two topics whose changes are told apart (event_loop::subject_changed):
// "/change_a" and "/change_b" move one on; other targets starting with a
// or b wait for that one.
class two_topics : public web_node {
 public:
  two_topics(topic* a, topic* b) : a_(a), b_(b) {}
  http_response* get(string uri, request*) override {
    std::string u(uri.get_chars(), uri.length());
    if (u == "/ping") return new simple_response("pong", false);
    if (u == "/change_a" || u == "/change_b") {
      topic* t = u == "/change_a" ? a_ : b_;
      t->version++;
      event_loop::current()->subject_changed(t);
      return new simple_response("changed", false);
    }
    held_answer* h = new held_answer(u.rfind("/a", 0) == 0 ? a_ : b_, uri);
    h->keyed();
    return h;
  }

 private:
  topic* a_;
  topic* b_;
};

// A change of one topic answers its watchers without a look at the
// others' answers, which stay held until their own topic changes.
TEST(HeldAnswers, AChangeOfOneSubjectLooksOnlyAtItsWatchers) {
  reserved_port reservation;
  int port = reservation.port();
  topic* a = new topic();
  topic* b = new topic();
  http_server* serving = new http_server(port, new two_topics(a, b));
  event_loop::set_current(serving);
  std::vector<int> on_a, on_b;
  for (int i = 0; i < 6; i++) {
    int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    send_all(fd, std::string("GET /") + (i % 2 ? "b" : "a") +
                     std::to_string(i) + " HTTP/1.0\r\n\r\n");
    (i % 2 ? on_b : on_a).push_back(fd);
  }
  // A request behind them is answered once they are all held.
  int ping = connect_to(port);
  send_all(ping, "GET /ping HTTP/1.0\r\n\r\n");
  serving->handle_one();
  read_all(ping, 10000);
  ::close(ping);
  EXPECT_EQ(serving->connections(), 6);
  long b_looks = b->looks;

  int change = connect_to(port);
  send_all(change, "GET /change_a HTTP/1.0\r\n\r\n");
  serving->handle_one();
  serving->handle_one();
  std::string changed = read_all(change, 10000);
  EXPECT_NE(changed.find("changed"), std::string::npos);
  ::close(change);
  for (int fd : on_a) {
    EXPECT_NE(read_all(fd, 10000).find(" 1"), std::string::npos);
    ::close(fd);
  }
  EXPECT_EQ(b->looks, b_looks) << "b's answers were looked at";
  EXPECT_EQ(serving->connections(), 3);

  change = connect_to(port);
  send_all(change, "GET /change_b HTTP/1.0\r\n\r\n");
  serving->handle_one();
  serving->handle_one();
  ::close(change);
  for (int fd : on_b) {
    EXPECT_NE(read_all(fd, 10000).find(" 1"), std::string::npos);
    ::close(fd);
  }
  event_loop::set_current(nullptr);
  serving->close();
}

}  // namespace
