// Connections that misbehave cost their owner only: a client that does not
// read its answer, and crowds of idle or trickling connections, do not hold
// up or reset anyone else.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pages_support.h"

namespace pages_test {
namespace {

using testing_support::connect_to;
using testing_support::read_all;
using testing_support::send_all;

// A connection whose receive buffer is tiny, so that an answer it does not
// read fills up at once.
int tight_connection(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int small = 2048;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST_F(PagesTest, AClientThatDoesNotReadHoldsUpNobody) {
  // An incomplete-games page longer than the socket buffers can take in
  // (4 MiB at most on this system's defaults): many games waiting for a
  // second player.
  const std::string name(60, 'n');
  const int games = 16000;
  // All from one address: far more than its share of new games a minute;
  // and so many that their journals would only make the test wait on the
  // disk. Their seats' cookies are not kept: nobody plays them.
  server.reset();
  ::setenv("ANTICHESS_CREATE_RATE", "0", 1);
  ::setenv("ANTICHESS_JOURNAL", "0", 1);
  server.reset(new server_process(dir_));
  ::unsetenv("ANTICHESS_CREATE_RATE");
  ::unsetenv("ANTICHESS_JOURNAL");
  const std::string make = "/new_game?name=" + name +
                           "&opponent=Human&side=white&wtime=60&btime=60";
  for (int i = 0; i < games; i++) ASSERT_EQ(stranger_get(make).status, 200);
  int slow = tight_connection(server->port());
  ASSERT_GE(slow, 0);
  send_all(slow, "GET /incomplete_games HTTP/1.0\r\n\r\n");
  // Others are answered while the slow client's answer waits for it.
  for (int i = 0; i < 5; i++) EXPECT_EQ(get("/welcome").status, 200);
  // The slow client then takes its whole answer.
  answer page = split(read_all(slow));
  ::close(slow);
  EXPECT_EQ(page.status, 200);
  EXPECT_GT(page.body.size(), games * name.size());
  EXPECT_NE(page.body.find("</address>"), std::string::npos)
      << page.body.substr(page.body.size() - 200);
}

TEST_F(PagesTest, CrowdsOfIdleAndTricklingConnectionsResetNobody) {
  rlimit files;
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < 2500) GTEST_SKIP() << "too few descriptors allowed";
  std::vector<int> crowd;
  for (int round = 0; round < 4; round++) {
    // A visitor connects and, as browsers do, sends its request a moment
    // later, when a crowd has arrived after it.
    int visitor = connect_to(server->port());
    // 250 idle and 250 trickling connections join the crowd each round.
    for (int i = 0; i < 250; i++) crowd.push_back(connect_to(server->port()));
    for (int i = 0; i < 250; i++) {
      int fd = connect_to(server->port());
      send_all(fd, "GET /welcome HTTP/1.0\r\nX-Slow: ");
      crowd.push_back(fd);
    }
    send_all(visitor, "GET /welcome HTTP/1.0\r\n\r\n");
    answer first = split(read_all(visitor));
    ::close(visitor);
    EXPECT_EQ(first.status, 200) << "round " << round;
    // A visitor's every request is answered in full.
    for (int probe = 0; probe < 10; probe++) {
      answer a = get("/welcome");
      ASSERT_EQ(a.status, 200) << "round " << round << " probe " << probe;
      EXPECT_NE(a.body.find("</address>"), std::string::npos);
    }
  }
  for (int fd : crowd)
    if (fd >= 0) ::close(fd);
}

}  // namespace
}  // namespace pages_test
