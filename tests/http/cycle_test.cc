// The request cycle in-process, with a root that takes longer than the
// head deadline to answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "http_response.h"
#include "http_server.h"
#include "server_process.h"

namespace {

using testing_support::connect_to;
using testing_support::free_port;
using testing_support::read_all;
using testing_support::send_all;

// "/slow" sends the other client's request on its behalf, then works for
// longer than the head deadline; anything else is answered at once.
class slow_root : public web_node {
 public:
  explicit slow_root(int client) : other_client(client) {}
  http_response* get(string uri, map<string, string>*) override {
    if (uri == "/slow") {
      send_all(other_client, "GET /fast HTTP/1.0\r\n\r\n");
      std::this_thread::sleep_for(
          std::chrono::milliseconds(http_server::head_deadline_ms + 500));
      return new simple_response("slow", false);
    }
    return new simple_response("fast", false);
  }
  int other_client;
};

// A held connection whose request arrived while a long request was being
// served is answered afterwards, although its deadline has passed.
TEST(Cycle, RequestThatWaitedOutALongAnswerIsStillServed) {
  int port = free_port();
  int waiting = -1;
  slow_root* root = new slow_root(-1);
  http_server* server = new http_server(port, root);
  waiting = connect_to(port);  // held, silent until /slow is being served
  ASSERT_GE(waiting, 0);
  root->other_client = waiting;
  int slow = connect_to(port);
  ASSERT_GE(slow, 0);
  send_all(slow, "GET /slow\r\n");

  // Should the waiting request be lost, the second handle_one would wait
  // for ever: a late extra client then ends the wait, and the test fails.
  std::atomic<bool> done(false);
  std::thread unblock([&] {
    for (int i = 0; i < 400 && !done; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (done) return;
    int extra = connect_to(port);
    send_all(extra, "GET /extra\r\n");
    read_all(extra, 5000);
    ::close(extra);
  });
  server->handle_one();
  server->handle_one();
  done = true;
  unblock.join();
  EXPECT_EQ(read_all(slow, 5000), "slow");
  EXPECT_EQ(testing_support::body_of(read_all(waiting, 5000)), "fast");
  ::close(slow);
  ::close(waiting);
  server->close();
}

}  // namespace
