// The server as an operator runs it: /healthz and /metrics, the access
// log, shards' game numbers, and an orderly stop on SIGTERM.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "restart_support.h"

namespace pages_test {
namespace {

using testing_support::connect_to;
using testing_support::read_all;
using testing_support::send_all;

class Operations : public PagesTest {
 protected:
  answer send(const std::string& target, const std::string& lines = "") {
    return split(server->raw("GET " + target +
                             " HTTP/1.1\r\nHost: localhost\r\n" + lines +
                             "\r\n"));
  }
  // Waits (10 s at most) until the file holds text; its content then.
  std::string wait_for_text(const std::string& path, const std::string& text) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string content;
    while (std::chrono::steady_clock::now() < until) {
      content = testing_support::file_text(path);
      if (content.find(text) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return content;
  }
  // The game made by a referee's start: its number.
  std::string referee_game() {
    answer a = send("/ref_new_game?name=ref&side=W&wtime=60&btime=60");
    return a.body.substr(0, a.body.find('\n'));
  }
};

TEST_F(Operations, HealthAndMetricsAnswerTheOperatorOnly) {
  restart_with({{"ANTICHESS_TRUSTED_PROXY", "127.0.0.1"}});
  answer health = send("/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "ok\n");
  std::string g = referee_game();
  ASSERT_FALSE(g.empty());
  answer m = send("/metrics");
  ASSERT_EQ(m.status, 200) << m.body;
  EXPECT_NE(m.head.find("Content-type: text/plain; version=0.0.4"),
            std::string::npos);
  for (const char* line :
       {"# TYPE antichess_requests_total counter\n",
        "antichess_requests_total{class=\"2xx\",code=\"200\"} 2\n",
        "# TYPE antichess_connections gauge\n",
        "antichess_connections{state=\"reading\"} ",
        "antichess_games{state=\"playing\"} 1\n",
        "antichess_games{state=\"decided\"} 0\n",
        "antichess_searches{state=\"queued\"} 0\n",
        "# TYPE antichess_journal_round_seconds histogram\n",
        "antichess_journal_round_seconds_count ",
        "antichess_journal_failures_total 0\n",
        "antichess_search_worker_resident_bytes "})
    EXPECT_NE(m.body.find(line), std::string::npos) << line << m.body;
  // Through the proxy, the client it forwards for decides; one it names
  // in a form that cannot be read is not known, and never the proxy.
  struct {
    const char* lines;
    int status;
  } forwarded[] = {
      {"X-Forwarded-For: 203.0.113.9\r\n", 403},
      {"X-Forwarded-For: 203.0.113.9:5555\r\n", 403},
      {"X-Forwarded-For: [2001:db8::7]:443\r\n", 403},
      {"X-Forwarded-For: [2001:db8::7]\r\n", 403},
      {"X-Forwarded-For: unknown\r\n", 403},
      {"X-Forwarded-For: \r\n", 403},
      {"X-Forwarded-For: 127.0.0.1, junk\r\n", 403},
      {"X-Forwarded-For: 127.0.0.1\r\n", 200},
      {"X-Forwarded-For: 127.0.0.1:4444\r\n", 200},
      {"X-Forwarded-For: [::1]:4444\r\n", 200},
      {"", 200},  // the proxy's own request
  };
  for (const auto& f : forwarded)
    EXPECT_EQ(send("/metrics", f.lines).status, f.status) << f.lines;
  restart_with({{"ANTICHESS_TRUSTED_PROXY", "127.0.0.1"},
                {"ANTICHESS_METRICS_FROM", "192.0.2.1, 203.0.113.9"}});
  EXPECT_EQ(send("/metrics", "X-Forwarded-For: 203.0.113.9\r\n").status, 200);
  EXPECT_EQ(send("/metrics", "X-Forwarded-For: 203.0.113.10\r\n").status, 403);
  // The connection limit is the operator's, within half the descriptors
  rlimit files;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  long half = static_cast<long>(files.rlim_max) / 2;
  // the server may open (it takes every one the system grants), the other
  // half kept for journals; with journals off, all but a few.
  struct {
    const char* wanted;
    const char* journals;
    long limit;
  } cases[] = {{"100", "1", 100},
               {"1000000", "1", half},
               {"1000000", "0", static_cast<long>(files.rlim_max) - 256}};
  for (const auto& c : cases) {
    restart_with({{"ANTICHESS_MAX_CONNECTIONS", c.wanted},
                  {"ANTICHESS_JOURNAL", c.journals}});
    std::string expected =
        "antichess_connection_limit " + std::to_string(c.limit) + "\n";
    EXPECT_NE(send("/metrics").body.find(expected), std::string::npos)
        << expected;
  }
  // Neither address is a page of the site: the classic root still knows
  // only its own words and games.
  EXPECT_EQ(send("/healthz/more").status, 404);
  EXPECT_FALSE(send("/incomplete_games").has("healthz"));
}

TEST_F(Operations, HealthSaysWhenTheDataFolderCannotBeWritten) {
  restart_with({});
  // The server listens before it has made its games folder: a page served
  // shows that it has, so the folder is not made again under the test.
  ASSERT_EQ(send("/welcome").status, 200);
  // The games folder is replaced by a file before the first check.
  std::string games = dir_ + "/games";
  ASSERT_EQ(std::rename(games.c_str(), (dir_ + "/games.moved").c_str()), 0);
  std::ofstream(games) << "not a folder";
  answer health = send("/healthz");
  EXPECT_EQ(health.status, 503);
  EXPECT_NE(health.body.find("cannot be written"), std::string::npos)
      << health.body;
}

TEST_F(Operations, AccessLogHidesSecretsAndEscapesTheClient) {
  std::string log = dir_ + "/access.log";
  restart_with({{"ANTICHESS_ACCESS_LOG", log.c_str()},
                {"ANTICHESS_TRUSTED_PROXY", "127.0.0.1"}});
  send("/welcome?key=s3cret&name=Ann",
       "Cookie: seat_1_0=topsecret\r\nX-Forwarded-For: 198.51.100.7\r\n"
       "Referer: http://example.test/a\"b\r\n"
       "User-Agent: evil\"agent\x01\x7f\r\n");
  send("/no_such_page");
  std::string text = wait_for_text(log, "/no_such_page");
  std::istringstream lines(text);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  static const std::regex combined(
      "198\\.51\\.100\\.7 - - \\[[0-9]{2}/[A-Z][a-z]{2}/[0-9]{4}:[0-9:]{8} "
      "[+-][0-9]{4}\\] \"GET /welcome\\?key=\xe2\x80\xa6&name=Ann HTTP/1\\.1\" "
      "200 [0-9]+ \"http://example\\.test/a\\\\x22b\" "
      "\"evil\\\\x22agent\\\\x01\\\\x7F\"");
  EXPECT_TRUE(std::regex_match(first, combined)) << first;
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_EQ(text.find("topsecret"), std::string::npos);
  EXPECT_NE(second.find("\"GET /no_such_page HTTP/1.1\" 404 "),
            std::string::npos)
      << second;
}

// Every method's answer is logged with its request line and counted by
// code, HEADs and refused methods alike; a client the proxy names in a
// form that cannot be read is logged as unknown.
TEST_F(Operations, EveryMethodIsLoggedAndCounted) {
  std::string log = dir_ + "/access.log";
  restart_with({{"ANTICHESS_ACCESS_LOG", log.c_str()},
                {"ANTICHESS_TRUSTED_PROXY", "127.0.0.1"}});
  const char* requests[] = {
      "HEAD /welcome HTTP/1.1\r\n\r\n",
      "PUT /welcome HTTP/1.1\r\nContent-Length: 2\r\n\r\nxy",
      "OPTIONS * HTTP/1.1\r\nX-Forwarded-For: unknown\r\n\r\n",
      "get /welcome HTTP/1.1\r\nUser-Agent: probe\r\n\r\n",
      "BREW /pot HTTP/1.1\r\nX-Forwarded-For: 203.0.113.9:5555\r\n\r\n",
  };
  for (const char* r : requests) EXPECT_NE(server->raw(r), "") << r;
  std::string text = wait_for_text(log, "BREW");
  const char* lines[] = {
      "127.0.0.1 - - [", "] \"HEAD /welcome HTTP/1.1\" 200 - \"-\" \"-\"\n",
      "] \"PUT /welcome HTTP/1.1\" 405 67 ",
      "unknown - - [", "] \"OPTIONS * HTTP/1.1\" 405 71 ",
      "] \"get /welcome HTTP/1.1\" 501 45 \"-\" \"probe\"\n",
      "203.0.113.9 - - [", "] \"BREW /pot HTTP/1.1\" 501 46 "};
  for (const char* line : lines)
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  answer m = send("/metrics");
  for (const char* count : {"antichess_requests_total{class=\"2xx\",code=\"200\"} 1\n",
                            "antichess_requests_total{class=\"4xx\",code=\"405\"} 2\n",
                            "antichess_requests_total{class=\"5xx\",code=\"501\"} 2\n"})
    EXPECT_NE(m.body.find(count), std::string::npos) << count << m.body;
}

TEST_F(Operations, AShardMakesOnlyItsOwnNumbers) {
  restart_with({{"ANTICHESS_SHARD", "2/3"}, {"ANTICHESS_JOURNAL", "0"}});
  for (int i = 0; i < 20; i++) {
    std::string g = referee_game();
    ASSERT_FALSE(g.empty());
    EXPECT_EQ(std::stoull(g) % 3, 2u) << g;
  }
  // A shard that does not know its place does not start.
  for (const char* bad : {"3/3", "1", "a/2", "0/0", "-1/2"}) {
    server.reset();
    ::setenv("ANTICHESS_SHARD", bad, 1);
    EXPECT_THROW(server.reset(new server_process(dir_)), std::runtime_error)
        << bad;
    ::unsetenv("ANTICHESS_SHARD");
  }
}

TEST_F(Operations, StopAnswersHeldPollsKeepsJournalsAndExitsZero) {
  std::string g = referee_game();
  ASSERT_FALSE(g.empty());
  answer state = send("/" + g + "/api/state");
  std::smatch version;
  ASSERT_TRUE(std::regex_search(state.body, version,
                                std::regex("\"version\":([0-9]+)")));
  // A watcher waits for the next change.
  int fd = connect_to(server->port());
  ASSERT_GE(fd, 0);
  send_all(fd, "GET /" + g + "/api/state?since=" + version[1].str() +
                   " HTTP/1.1\r\nHost: localhost\r\n\r\n");
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (send("/metrics").body.find("antichess_connections{state=\"parked\"} 1") ==
             std::string::npos &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(::kill(server->pid(), SIGTERM), 0);
  // The watcher has the state as it is at once, not after its 25 s.
  std::string held = read_all(fd, 10000);
  ::close(fd);
  EXPECT_EQ(testing_support::status_of(held), 200) << held;
  EXPECT_NE(held.find("\"game\":" ), std::string::npos) << held;
  int status = 0;
  ASSERT_EQ(::waitpid(server->pid(), &status, 0), server->pid());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The journal holds the game whole.
  std::string journal =
      testing_support::file_text(dir_ + "/games/" + g + ".journal");
  EXPECT_EQ(journal.compare(0, 20, "antichess-journal 1\n"), 0) << journal;
  EXPECT_EQ(journal.back(), '\n');
  EXPECT_NE(journal.find("\nreferee "), std::string::npos) << journal;
  // Started again in its folder, the server has the game.
  server.reset(new server_process(dir_));
  EXPECT_EQ(send("/" + g + "/api/state").status, 200);
}

}  // namespace
}  // namespace pages_test
