// The serving loop's timers and closes, in-process: held answers come at
// their own deadlines, in deadline order, however many connections moved
// on meanwhile; an answer reaches a peer that sent more than its request.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "event_loop.h"
#include "http_response.h"
#include "http_server.h"
#include "server_process.h"

namespace {

using testing_support::connect_to;
using testing_support::read_all;
using testing_support::reserved_port;
using testing_support::send_all;

// What became of one held request.
struct held_record {
  long long deadline = 0;
  long long parked = 0;    // when its answer was made (and parked)
  long long answered = 0;  // when its bytes were made
  int place = -1;          // its place among the answers
};

// "/hold?K" waits while the root is busy, then is parked until its own
// deadline (records[K]); "/ping" is answered at once; "/big" answers
// big_size bytes.
class timer_root : public web_node {
 public:
  http_response* get(string uri, request*) override {
    std::string u(uri.get_chars(), uri.length());
    if (u == "/ping") return new simple_response("pong", false);
    if (u == "/big")
      return new simple_response(std::string(big_size, 'b').c_str(), false);
    int k = std::stoi(u.substr(u.find('?') + 1));
    records[k].parked = monotonic_ms();
    return new timed_answer(this, k);
  }
  bool ready_for(string uri) override {
    return !busy ||
           !(uri.length() > 5 && std::string(uri.get_chars(), 5) == "/hold");
  }

  bool busy = true;
  std::vector<held_record> records;
  int answers = 0;
  size_t big_size = 0;

 private:
  class timed_answer : public http_response {
   public:
    timed_answer(timer_root* root, int k) : root_(root), k_(k) {}
    bool waiting() override { return true; }
    long long wait_deadline_ms() override {
      return root_->records[k_].deadline;
    }
    string content_type() override { return "text/plain"; }
    void body(byte_buffer& out) override {
      held_record& r = root_->records[k_];
      if (r.place < 0) {
        r.answered = monotonic_ms();
        r.place = root_->answers++;
      }
      out << "held " << k_;
    }

   private:
    timer_root* root_;
    int k_;
  };
};

TEST(LoopTimers, HeldAnswersComeAtTheirDeadlinesInOrder) {
  reserved_port reservation;
  timer_root* root = new timer_root;
  http_server* serving = new http_server(reservation.port(), root);
  event_loop::set_current(serving);
  serving->limit_busy_wait(10 * 60 * 1000);
  const int n = 120;
  root->records.resize(n);

  // Every request waits for the busy root first: each leaves a busy
  // deadline behind when it is parked with its own.
  std::vector<int> clients;
  for (int k = 0; k < n; k++) {
    int fd = connect_to(reservation.port());
    ASSERT_GE(fd, 0);
    send_all(fd, "GET /hold?" + std::to_string(k) + " HTTP/1.0\r\n\r\n");
    clients.push_back(fd);
  }
  auto ping = [&] {
    int fd = connect_to(reservation.port());
    send_all(fd, "GET /ping HTTP/1.0\r\n\r\n");
    serving->handle_one();
    EXPECT_EQ(testing_support::body_of(read_all(fd, 10000)), "pong");
    ::close(fd);
  };
  ping();  // taken in after every request before it
  ASSERT_EQ(serving->connections(), n);

  // Deadlines in a shuffled order, 10 ms apart, from a moment on.
  std::vector<int> order(n);
  for (int k = 0; k < n; k++) order[k] = k;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  const long long from = monotonic_ms() + 300;
  for (int k = 0; k < n; k++) root->records[k].deadline = from + 10 * order[k];
  root->busy = false;
  serving->changed();
  // More connections come and go meanwhile, each leaving its own stale
  // deadline.
  for (int i = 0; i < 2 * n; i++) ping();
  while (serving->connections() > 0) serving->handle_one();
  event_loop::set_current(nullptr);
  serving->close();

  for (int k = 0; k < n; k++) {
    SCOPED_TRACE(k);
    EXPECT_EQ(testing_support::body_of(read_all(clients[k], 10000)),
              "held " + std::to_string(k));
    ::close(clients[k]);
    const held_record& r = root->records[k];
    ASSERT_GE(r.place, 0);
    EXPECT_GE(r.answered, r.deadline);  // never early
    // Of two answers parked before the earlier deadline, the one due
    // first comes first.
    for (int j = 0; j < n; j++) {
      const held_record& s = root->records[j];
      if (r.deadline < s.deadline && r.parked <= r.deadline &&
          s.parked <= r.deadline) {
        EXPECT_LT(r.place, s.place) << "and " << j;
      }
    }
  }
}

// A client that sends more than its request (bytes the server does not
// read with it) and reads its answer only once the server is done with
// it still takes the whole answer: closing did not reset the connection
// under the part of the answer still on its way. The peer sends far more
// than one read takes, so the server must keep taking it in.
TEST(LoopCloses, AnAnswerReachesAPeerThatSentMoreThanItsRequest) {
  reserved_port reservation;
  timer_root* root = new timer_root;
  root->big_size = 1 << 20;
  http_server* serving = new http_server(reservation.port(), root);
  struct {
    const char* what;
    size_t extra;
  } cases[] = {{"nothing more", 0}, {"more", 1 << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int fd = connect_to(reservation.port());
    ASSERT_GE(fd, 0);
    std::thread client([&] {
      send_all(fd, "GET /big HTTP/1.0\r\n\r\n" + std::string(c.extra, 'x'));
    });
    serving->handle_one();
    client.join();
    EXPECT_EQ(testing_support::body_of(read_all(fd, 10000)).size(),
              root->big_size);
    ::close(fd);
  }
  serving->close();
}

}  // namespace
