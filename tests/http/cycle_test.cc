// The listening socket and the serving loop in-process: accepting, the
// debug trace, and a root that takes longer than the head deadline to
// answer.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "standard_lines.h"
#include "event_loop.h"
#include "http_response.h"
#include "http_server.h"
#include "server_process.h"

namespace {

using testing_support::connect_to;
using testing_support::read_all;
using testing_support::reserved_port;
using testing_support::send_all;

// The port at the other end of a connected socket (peer) or at this end.
int port_of(int fd, bool peer) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len)
                 : ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return got == 0 ? ntohs(a.sin_port) : -1;
}

TEST(Listener, TakesConnectionsWaitingOrNot) {
  reserved_port reservation;
  int port = reservation.port();
  server* listener = new server(port);
  EXPECT_GE(listener->file_descriptor(), 0);
  EXPECT_EQ(listener->accept_pending(), -1);  // nobody is waiting

  int first = connect_to(port);
  ASSERT_GE(first, 0);
  int taken = listener->accept_pending();
  ASSERT_GE(taken, 0);
  EXPECT_EQ(port_of(taken, true), port_of(first, false));
  EXPECT_EQ(listener->accept_pending(), -1);

  // accept() waits for a connection that is made later.
  int second = -1;
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    second = connect_to(port);
  });
  int waited = listener->accept();
  late.join();
  ASSERT_GE(second, 0);
  ASSERT_GE(waited, 0);
  EXPECT_EQ(port_of(waited, true), port_of(second, false));

  listener->close();
  EXPECT_EQ(listener->file_descriptor(), -1);
  EXPECT_EQ(connect_to(port), -1);  // refused: nobody listens any more
  for (int fd : {first, taken, second, waited}) ::close(fd);
}

// Answers every target with a short plain text.
class plain_root : public web_node {
 public:
  http_response* get(string, request*) override {
    return new simple_response("x", false);
  }
};

TEST(ServingLoop, DebugTracesTheHeadAndTheStatus) {
  reserved_port reservation;
  int port = reservation.port();
  http_server* serving = new http_server(port, new plain_root);
  EXPECT_GE(serving->file_descriptor(), 0);
  const std::string answer = testing_support::standard_lines(
      "HTTP/1.0 200 Ok\nServer: Orvane Tessil HTTP server code\n"
      "MIME-version: 1.0\nContent-type: text/plain\n\r\nx");
  for (bool debug : {true, false}) {
    serving->debug(debug);
    int client = connect_to(port);
    ASSERT_GE(client, 0);
    send_all(client,
             "GET /x HTTP/1.0\r\nHost: h\r\nCookie: seat_1_0=s3cret\r\n\r\n");
    testing::internal::CaptureStderr();
    serving->handle_one();
    std::string trace = testing::internal::GetCapturedStderr();
    // A cookie's value (a seat's key) is never traced.
    EXPECT_EQ(trace, debug ? "GET /x HTTP/1.0\r\nHost: h\r\nCookie: (hidden)\n"
                             "200 Ok\n"
                           : "");
    EXPECT_EQ(read_all(client), answer);
    ::close(client);
  }
  serving->close();
  EXPECT_EQ(serving->file_descriptor(), -1);
  EXPECT_EQ(connect_to(port), -1);
}

// "/slow" sends the other client's request on its behalf, then works for
// longer than the head deadline (by the monotonic clock, moved on);
// anything else is answered at once.
class slow_root : public web_node {
 public:
  explicit slow_root(int client) : other_client(client) {}
  http_response* get(string uri, request*) override {
    if (uri == "/slow") {
      send_all(other_client, "GET /fast HTTP/1.0\r\n\r\n");
      // The work takes longer than the head deadline: the clock is moved
      // on past it rather than waited out.
      advance_monotonic_clock((http_server::head_deadline_ms + 500) * 1000LL);
      return new simple_response("slow", false);
    }
    return new simple_response("fast", false);
  }
  int other_client;
};

// A held connection whose request arrived while a long request was being
// served is answered afterwards, although its deadline has passed.
TEST(Cycle, RequestThatWaitedOutALongAnswerIsStillServed) {
  reserved_port reservation;  // kept until the server has bound the port
  int port = reservation.port();
  int waiting = -1;
  slow_root* root = new slow_root(-1);
  http_server* serving = new http_server(port, root);
  waiting = connect_to(port);  // held, silent until /slow is being served
  ASSERT_GE(waiting, 0);
  root->other_client = waiting;
  int slow = connect_to(port);
  ASSERT_GE(slow, 0);
  send_all(slow, "GET /slow\r\n");

  // Should the waiting request be lost, the second handle_one would wait
  // for ever: a late extra client then ends the wait (a hang limit, far
  // beyond the test's own time), and the test fails.
  std::atomic<bool> done(false);
  std::thread unblock([&] {
    for (int i = 0; i < 1200 && !done; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (done) return;
    int extra = connect_to(port);
    send_all(extra, "GET /extra\r\n");
    read_all(extra, 5000);
    ::close(extra);
  });
  serving->handle_one();
  serving->handle_one();
  done = true;
  unblock.join();
  EXPECT_EQ(read_all(slow), "slow");
  EXPECT_EQ(testing_support::body_of(read_all(waiting)), "fast");
  ::close(slow);
  ::close(waiting);
  serving->close();
}

}  // namespace
