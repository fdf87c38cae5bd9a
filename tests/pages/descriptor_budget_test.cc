// Live games are capped by the descriptors left for their journals once
// what the process started with, connections, search workers' pipes, the
// loop's own and a reserve are counted: under a low descriptor limit, new
// games are refused as full while the server still has every descriptor
// it counted on.
#include <gtest/gtest.h>
#include <dirent.h>

#include <regex>
#include <string>

#include "descriptor_budget.h"
#include "restart_support.h"

namespace pages_test {
namespace {

// A gauge's value in the metrics text, or -1.
long gauge(const std::string& metrics, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(metrics, m, std::regex("\n" + name + " ([0-9]+)\n")))
    return -1;
  return std::stol(m[1]);
}

int open_descriptors(pid_t pid) {
  int n = 0;
  if (DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') n++;
    ::closedir(d);
  }
  return n - 1;  // the listing's own
}

TEST(DescriptorBudget, NewGamesAreRefusedAsFullBeforeDescriptorsRunOut) {
  scoped_env rate("ANTICHESS_CREATE_RATE", "0");
  scoped_env searches("ANTICHESS_MAX_SEARCHES", "2");
  const long limit = 256;
  std::string dir = testing_support::make_scratch_folder("descriptors");
  {
    server_process server(dir, ANTICHESS_BINARY, "http", limit);
    server.write_file("initial.brd", initial_brd);
    std::string metrics = split(server.get("/metrics")).body;
    // The server starts with the standard streams, and with whatever else
    // the test's process leaves open to it (as a service manager may).
    descriptor_budget budget;
    budget.limit = limit;
    budget.connections = gauge(metrics, "antichess_connection_limit");
    budget.search_workers = 2;
    long allowed = gauge(metrics, "antichess_games_allowed_by_descriptors");
    EXPECT_EQ(gauge(metrics, "antichess_descriptor_limit"), limit);
    EXPECT_EQ(gauge(metrics, "antichess_games_allowed"), allowed);
    EXPECT_LE(allowed, budget.journals());
    ASSERT_GT(allowed, budget.journals() - 16);

    // Every way of making a game stops at the cap with the full page.
    std::string first;
    for (long i = 0; i < allowed; i++) {
      std::string raw = server.get("/new_game?name=P&opponent=Human&side=W");
      ASSERT_EQ(testing_support::status_of(raw), 200) << "game " << i << ": "
                                                     << raw;
      if (i == 0) first = raw;
    }
    for (const char* face :
         {"/new_game?name=P&opponent=Computer&side=W",
          "/ref_new_game?name=ref&side=W&wtime=60&btime=60"}) {
      answer full = split(server.get(face));
      EXPECT_EQ(full.status, 503) << face << "\n" << full.body;
      EXPECT_NE(full.body.find("The server is full"), std::string::npos)
          << full.body;
    }
    const std::string form = "name=Ann&opponent=person&side=white&minutes=3";
    answer lobby = split(server.raw(
        "POST /play/new HTTP/1.0\r\nHost: localhost\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" +
        form));
    EXPECT_EQ(lobby.status, 503) << lobby.body;

    // What the budget counted on is still there: the connections, the
    // workers' pipes, the loop's own descriptors and the reserve.
    int open = open_descriptors(server.pid());
    EXPECT_LE(open + budget.connections +
                  budget.search_workers * descriptor_budget::per_search_worker +
                  descriptor_budget::reserve,
              limit)
        << open << " descriptors open";
    EXPECT_EQ(split(server.get("/healthz")).status, 200);
    // The games play on: a move is kept in its journal.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        first, m, std::regex("Set-Cookie: (seat_([0-9]+)_0=[0-9a-f]+)")))
        << first;
    std::string body = "{\"move\":\"e2-e4\"}";
    answer moved = split(server.raw(
        "POST /" + m[2].str() + "/api/move HTTP/1.0\r\nHost: localhost\r\n"
        "Cookie: " + m[1].str() + "\r\nContent-Type: application/json\r\n"
        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
        body));
    EXPECT_EQ(moved.status, 200) << moved.body;
  }
  testing_support::remove_folder(dir);
}

}  // namespace
}  // namespace pages_test
