// The barrier before answers: requests that are ready together are all
// served first, then one round of the barrier runs, and only when it has
// ended does any answer byte go out.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "http_response.h"
#include "http_server.h"
#include "server_process.h"

namespace {

using testing_support::connect_to;
using testing_support::read_all;
using testing_support::reserved_port;
using testing_support::send_all;

class counting_root : public web_node {
 public:
  http_response* get(string uri, request*) override {
    served++;
    return new simple_response(uri, false);
  }
  int served = 0;
};

// A barrier whose rounds run beside the loop (a pipe it makes readable at
// once): notes how many requests were served when each round started, and
// whether any client could read a byte of its answer before the round
// ended.
class watching_barrier : public gc_object, public answer_barrier {
 public:
  watching_barrier() {
    if (::pipe(done) != 0) done[0] = done[1] = -1;
  }
  int start_round() override {
    served_then.push_back(root->served);
    peek();
    char byte = 1;
    EXPECT_EQ(::write(done[1], &byte, 1), 1);
    return done[0];
  }
  void finish_round() override {
    char byte;
    EXPECT_EQ(::read(done[0], &byte, 1), 1);
    peek();
    finished++;
  }
  void peek() {
    for (int fd : *clients) {
      char c;
      ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
      if (!(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) early = true;
    }
  }
  counting_root* root = nullptr;
  std::vector<int>* clients = nullptr;
  std::vector<int> served_then;
  int finished = 0;
  bool early = false;
  int done[2];
};

TEST(Barrier, RunsOnceForTheRequestsOfATurnBeforeAnyAnswer) {
  reserved_port reservation;
  counting_root* root = new counting_root;
  http_server* serving = new http_server(reservation.port(), root);
  std::vector<int> clients;
  watching_barrier* barrier = new watching_barrier;
  barrier->root = root;
  barrier->clients = &clients;
  serving->add_barrier(barrier);
  // Three whole requests wait before the loop takes any of them.
  for (int i = 0; i < 3; i++) {
    int fd = connect_to(reservation.port());
    ASSERT_GE(fd, 0);
    send_all(fd, "GET /r" + std::to_string(i) + " HTTP/1.0\r\n\r\n");
    clients.push_back(fd);
  }
  for (int turns = 0; root->served < 3 && turns < 10; turns++)
    serving->handle_one();
  for (int i = 0; i < 3; i++) {
    std::string answer = read_all(clients[i]);
    EXPECT_NE(answer.find("\r\n/r" + std::to_string(i)), std::string::npos)
        << answer;
    ::close(clients[i]);
  }
  EXPECT_FALSE(barrier->early);
  ASSERT_EQ(barrier->served_then.size(), 1u);
  EXPECT_EQ(barrier->served_then[0], 3);
  EXPECT_EQ(barrier->finished, 1);
  serving->close();
}

}  // namespace
