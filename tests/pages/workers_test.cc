// The computer thinks in a worker beside the server: while one game's
// computer thinks, everyone else is served; requests for that game wait, in
// arrival order, and see its move; a worker that dies costs only the
// search, not the game or the server.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pages_support.h"

namespace pages_test {
namespace {

using testing_support::connect_to;
using testing_support::read_all;
using testing_support::send_all;

// The process ids of the server's children (its search workers).
std::vector<int> children_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" +
                   std::to_string(pid) + "/children");
  std::vector<int> out;
  int child;
  while (in >> child) out.push_back(child);
  return out;
}

// True when fd has bytes to read (or was closed) right now.
bool readable_now(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

class WorkersTest : public PagesTest {
 protected:
  // A game against a computer that moves by itself, the person white, long
  // clocks so that a search takes seconds (it ends at its node cap).
  std::string computer_game() {
    std::string n =
        start("name=Ann&opponent=Computer&side=white&wtime=2000&btime=2000");
    EXPECT_EQ(get("/" + n + "/0/player/1/set?can_go=y").status, 200);
    return n;
  }
  // Opens a connection that asks for target and returns it unread.
  int send_request(const std::string& target) {
    int fd = connect_to(server->port());
    send_all(fd, "GET " + target + " HTTP/1.0\r\n" + cookie_line(target) + "\r\n");
    return fd;
  }
  // Waits until the server has a worker running (a hang limit, not a
  // timing): answers its process id, or -1.
  int wait_for_worker() {
    for (int i = 0; i < 6000; i++) {
      std::vector<int> kids = children_of(server->pid());
      if (!kids.empty()) return kids[0];
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
};

TEST_F(WorkersTest, OthersAreServedWhileAComputerThinks) {
  std::string a = computer_game();
  std::string b = computer_game();
  ASSERT_NE(a, "");
  ASSERT_NE(b, "");
  int move = send_request("/" + a + "/0/board/move?player=0&from=e2&to=e3");
  ASSERT_GT(wait_for_worker(), 0) << "no search started";

  // The welcome page, another game's page, a new game and a file: all
  // answered while game a's move answer is still being thought about.
  EXPECT_EQ(get("/welcome").status, 200);
  answer other = get("/" + b + "/show");
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(move_number_of(other.body), 0);
  EXPECT_NE(start("name=Bo&opponent=Human&side=black&wtime=60&btime=60"), "");
  EXPECT_EQ(get("/assets/help.html").status, 200);
  EXPECT_FALSE(readable_now(move)) << "the move was answered before the rest";

  // The answer to the move is written once the computer has replied, and
  // shows the reply.
  answer moved = split(read_all(move));
  ::close(move);
  EXPECT_EQ(moved.status, 200);
  EXPECT_EQ(move_number_of(moved.body), 2) << moved.body;
}

TEST_F(WorkersTest, RequestsForAThinkingGameWaitInArrivalOrder) {
  std::string a = computer_game();
  ASSERT_NE(a, "");
  int move = send_request("/" + a + "/0/board/move?player=0&from=d2&to=d3");
  ASSERT_GT(wait_for_worker(), 0);
  int first = send_request("/" + a + "/display?player=0");
  int second = send_request("/" + a + "/display?player=1");
  EXPECT_EQ(get("/welcome").status, 200);

  // Collect the three answers in the order they are finished.
  std::vector<int> fds = {move, first, second};
  std::vector<std::string> got(3);
  std::vector<int> order;
  while (order.size() < 3) {
    std::vector<pollfd> p;
    for (int fd : fds) p.push_back({fd, POLLIN, 0});
    ASSERT_GT(::poll(p.data(), p.size(), 120000), 0) << "no answer at all";
    for (int i = 0; i < 3; i++) {
      if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
      char chunk[65536];
      ssize_t n = ::recv(fds[i], chunk, sizeof chunk, 0);
      if (n > 0) {
        got[i].append(chunk, n);
      } else {
        order.push_back(i);
        ::close(fds[i]);
        fds[i] = -1;
      }
    }
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(move_number_of(split(got[i]).body), 2) << i << got[i];
}

TEST_F(WorkersTest, AKilledWorkerCostsOnlyTheSearch) {
  std::string a = computer_game();
  ASSERT_NE(a, "");
  int move = send_request("/" + a + "/0/board/move?player=0&from=g1&to=h3");
  int worker = wait_for_worker();
  ASSERT_GT(worker, 0);
  ::kill(worker, SIGKILL);
  answer moved = split(read_all(move));
  ::close(move);
  // The computer made its one-move choice instead, and the game goes on.
  EXPECT_EQ(moved.status, 200);
  EXPECT_EQ(move_number_of(moved.body), 2) << moved.body;
  EXPECT_NE(square_link(moved.body, "b1"), "") << "white cannot move";
  EXPECT_EQ(get("/welcome").status, 200);
  EXPECT_TRUE(server->alive());
  // Every worker has been reaped: none is left, not even a zombie.
  for (int i = 0; i < 6000 && !children_of(server->pid()).empty(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(children_of(server->pid()).empty());
}

// Workers stay for later searches; one that dies while idle is replaced by a
// new one when the next search comes, and is reaped meanwhile.
TEST_F(WorkersTest, AWorkerThatDiesIdleIsReplaced) {
  std::string a = computer_game();
  ASSERT_NE(a, "");
  answer first = get("/" + a + "/0/board/move?player=0&from=e2&to=e3");
  ASSERT_EQ(move_number_of(first.body), 2) << first.body;
  std::vector<int> kept = children_of(server->pid());
  ASSERT_EQ(kept.size(), 1u) << "the worker did not stay";
  ::kill(kept[0], SIGKILL);
  for (int i = 0; i < 6000 && !children_of(server->pid()).empty(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(children_of(server->pid()).empty()) << "not reaped";

  std::string b = computer_game();
  int move = send_request("/" + b + "/0/board/move?player=0&from=e2&to=e3");
  int worker = wait_for_worker();
  EXPECT_GT(worker, 0);
  EXPECT_NE(worker, kept[0]);
  answer second = split(read_all(move));
  ::close(move);
  EXPECT_EQ(move_number_of(second.body), 2) << second.body;
}

// A server that runs one search at a time.
class OneWorkerTest : public WorkersTest {
 protected:
  void SetUp() override {
    ::setenv("ANTICHESS_MAX_SEARCHES", "1", 1);
    WorkersTest::SetUp();
    ::unsetenv("ANTICHESS_MAX_SEARCHES");
  }
  // A JSON action on game n with the fixture's seat keys.
  answer act(const std::string& n, const std::string& what,
             const std::string& body) {
    std::string target = "/" + n + "/api/" + what;
    return split(server->raw(
        "POST " + target + " HTTP/1.0\r\nHost: localhost\r\n" +
        cookie_line(target) +
        "Content-Type: application/json\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body));
  }
  // A game against a computer at level that moves by itself, the person
  // white with ten minutes, the computer black with seconds on its clock.
  std::string timed_game(int seconds, int level) {
    std::string n = start(
        "name=Ann&opponent=Computer&side=white&wtime=600&btime=" +
        std::to_string(seconds));
    EXPECT_EQ(act(n, "computer",
                  "{\"moves_by_itself\":true,\"level\":" +
                      std::to_string(level) + "}")
                  .status,
              200);
    return n;
  }
  // The one worker, idle after a search and then stopped (SIGSTOP): the
  // next search handed to it is never answered. Answers its process id.
  int stalled_worker() {
    std::string n = timed_game(60, 2);
    answer moved = get("/" + n + "/0/board/move?player=0&from=e2&to=e3");
    EXPECT_EQ(move_number_of(moved.body), 2) << moved.body;
    std::vector<int> kept = children_of(server->pid());
    if (kept.size() != 1) return -1;
    ::kill(kept[0], SIGSTOP);
    return kept[0];
  }
};

// The computer's clock runs out while its worker is stuck: it loses on time
// then, like anyone; the stuck worker is killed and reaped, and the search
// that waited behind it gets a new worker.
TEST_F(OneWorkerTest, AThinkingComputerOutOfTimeLosesAndFreesTheWorker) {
  int stalled = stalled_worker();
  ASSERT_GT(stalled, 0);
  std::string a = timed_game(2, 8);
  int ma = send_request("/" + a + "/0/board/move?player=0&from=e2&to=e3");
  // Ten seconds to think: still waiting when a's clock runs out.
  std::string b = timed_game(300, 4);
  int mb = send_request("/" + b + "/0/board/move?player=0&from=e2&to=e3");

  answer lost = split(read_all(ma));
  ::close(ma);
  EXPECT_EQ(lost.status, 200);
  EXPECT_EQ(move_number_of(lost.body), 1) << lost.body;
  EXPECT_TRUE(has_winner(lost.body)) << lost.body;
  answer state = get("/" + a + "/api/state");
  EXPECT_NE(state.body.find("\"result\":{\"winner\":\"white\","
                            "\"reason\":\"time\"}"),
            std::string::npos)
      << state.body;
  EXPECT_NE(state.body.find("\"thinking\":false"), std::string::npos);

  answer replied = split(read_all(mb));
  ::close(mb);
  EXPECT_EQ(move_number_of(replied.body), 2) << replied.body;
  EXPECT_FALSE(has_winner(replied.body));
  std::vector<int> now = children_of(server->pid());
  ASSERT_EQ(now.size(), 1u) << "the stuck worker was not reaped";
  EXPECT_NE(now[0], stalled);
}

// With the worker busy (stuck) on a long search, a computer with a short
// clock makes its one-move choice once its share of time has passed,
// instead of waiting for the worker and losing on time.
TEST_F(OneWorkerTest, AWaitingComputerMovesWithinItsShare) {
  int stalled = stalled_worker();
  ASSERT_GT(stalled, 0);
  std::string a = timed_game(600, 8);  // twenty seconds to think
  int ma = send_request("/" + a + "/0/board/move?player=0&from=e2&to=e3");
  std::string b = timed_game(6, 4);  // a fifth of a second to think
  answer moved = get("/" + b + "/0/board/move?player=0&from=e2&to=e3");
  EXPECT_EQ(move_number_of(moved.body), 2) << moved.body;
  EXPECT_FALSE(has_winner(moved.body)) << moved.body;
  EXPECT_NE(get("/" + a + "/api/state").body.find("\"thinking\":true"),
            std::string::npos);
  EXPECT_EQ(children_of(server->pid()), std::vector<int>{stalled});
  ::close(ma);
}

// A second game's search waits for the first; both games get their replies.
TEST_F(OneWorkerTest, SearchesBeyondTheLimitQueue) {
  std::string a = computer_game(), b = computer_game();
  int ma = send_request("/" + a + "/0/board/move?player=0&from=e2&to=e3");
  int mb = send_request("/" + b + "/0/board/move?player=0&from=e2&to=e3");
  ASSERT_GT(wait_for_worker(), 0);
  int most = 0;
  while (!readable_now(mb)) {
    int now = static_cast<int>(children_of(server->pid()).size());
    if (now > most) most = now;
    pollfd p{mb, POLLIN, 0};
    ::poll(&p, 1, 5);
  }
  EXPECT_EQ(most, 1);
  EXPECT_EQ(move_number_of(split(read_all(ma)).body), 2);
  EXPECT_EQ(move_number_of(split(read_all(mb)).body), 2);
  ::close(ma);
  ::close(mb);
}

}  // namespace
}  // namespace pages_test
