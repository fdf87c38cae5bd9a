// The live interface in-process, with collections forced while watchers'
// state requests are held by the serving loop: the held answers, their
// games and the requests' heads must all stay reachable, and every watcher
// is answered with the move that ended the wait.
#include <gc.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "event_loop.h"
#include "http_response.h"
#include "http_server.h"
#include "pages_support.h"
#include "request.h"
#include "scratch_folder.h"
#include "server_process.h"
#include "top_node.h"

namespace pages_test {
namespace {

using testing_support::connect_to;
using testing_support::read_all;
using testing_support::reserved_port;
using testing_support::send_all;

std::string bytes_of(http_response* r) {
  std::ostringstream out;
  r->send(out);
  return out.str();
}

// A POST of target as the serving loop hands it on.
request* post(const std::string& target, const std::string& body,
              const char* type = "application/json") {
  return request::post_of(string(target.c_str()), string(body.c_str()), type);
}

// Gives the name=value pair from the first matching Set-Cookie header, without its attributes, so
// it can be sent back as it stands in a Cookie header. "Set-Cookie: seat_7_0=1f; Path=/" gives
// "seat_7_0=1f"; an answer with no such header gives an empty string.
std::string seat_cookie(const std::string& answer) {
  std::smatch m;
  std::regex set("Set-Cookie: (seat_[0-9]+_[01]=[0-9a-f]+);");
  return std::regex_search(answer, m, set) ? m[1].str() : "";
}

TEST(LiveCollections, HeldStateRequestsSurviveCollections) {
  std::string dir = testing_support::make_scratch_folder("live_gc");
  {
    // The inner block closes the stream, so the board is flushed to disk before anything later can
    // read it.
    std::ofstream f(dir + "/initial.brd");
    f << initial_brd;
  }
  char here[4096];
  // Kept for the end of the test, which must leave the scratch folder before removing it.
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(::chdir(dir.c_str()), 0);

  reserved_port reservation;
  int port = reservation.port();
  std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  top_node* root = new top_node(string(base.c_str()), "/assets/");
  http_server* serving = new http_server(port, root);
  event_loop::set_current(serving);

  request* form = post("/play/new", "name=Ann&opponent=person&side=white&minutes=5",
                       "application/x-www-form-urlencoded");
  // The setup calls the page tree directly, with no socket or loop turn; only the later requests
  // go through the server.
  std::string started = bytes_of(root->get("play/new", form));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(started, m, std::regex("Location: /play/([0-9]+)")))
      << started;
  // Copied out as text because m is reused below and its matches only point into the searched
  // string.
  std::string g = m[1];
  std::string white = seat_cookie(started);
  ASSERT_FALSE(white.empty());
  ASSERT_NE(bytes_of(root->get(string(("/" + g + "/api/join").c_str()),
                               post("/" + g + "/api/join", "{\"name\":\"Bob\"}")))
                .find("\"seat\":\"black\""),
            std::string::npos);
  GC_gcollect();

  std::string target = "/" + g + "/api/state";
  std::string state = bytes_of(root->get(string(target.c_str()),
                                         request::get_of(target.c_str())));
  ASSERT_TRUE(std::regex_search(state, m, std::regex("\"version\":([0-9]+)")));
  // Watchers pass this back as since, so they ask for something newer than the current state and
  // have to wait for the move.
  std::string version = m[1];

  const int watchers = 30;
  std::vector<int> fds;
  for (int i = 0; i < watchers; i++) {
    int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    // No handle_one has run yet: connections and request bytes queue in the kernel until this same
    // thread gives the loop a turn.
    send_all(fd, "GET /" + g + "/api/state?since=" + version + " HTTP/1.0\r\n\r\n");
    fds.push_back(fd);
  }
  // The lobby is answered once every watcher before it is held.
  int lobby = connect_to(port);
  send_all(lobby, "GET /play HTTP/1.0\r\n\r\n");
  serving->handle_one();
  EXPECT_NE(read_all(lobby, 10000).find("Play antichess"), std::string::npos);
  ::close(lobby);

  for (int round = 0; round < 3; round++) {
    // Fresh allocations between collections make it likelier that a wrongly freed block is reused,
    // so a lost reference shows up as a damaged answer.
    for (int i = 0; i < 2000; i++) new map<string, string>(4);  // garbage
    GC_gcollect();
  }

  int mover = connect_to(port);
  std::string body = "{\"move\":\"e2-e4\"}";
  // The cookie makes this White's move. Content-Length is counted from the body, here 16 bytes.
  send_all(mover, "POST /" + g + "/api/move HTTP/1.0\r\nCookie: " + white +
                      "\r\nContent-Type: application/json\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body);
  serving->handle_one();  // the move
  // Collects in the gap where the move has been made but the watchers are still unanswered.
  GC_gcollect();
  serving->handle_one();  // the held answers, all in one turn
  EXPECT_NE(read_all(mover, 10000).find("\"moves\":[\"e2-e4\"]"), std::string::npos);
  ::close(mover);
  for (int fd : fds) {
    std::string answer = read_all(fd, 10000);
    EXPECT_NE(answer.find("\"moves\":[\"e2-e4\"]"), std::string::npos) << answer;
    // Watchers sent no cookie, so they see the game without holding a seat.
    EXPECT_NE(answer.find("\"seat\":null"), std::string::npos);
    ::close(fd);
  }

  event_loop::set_current(nullptr);
  serving->close();
  ASSERT_EQ(::chdir(here), 0);
  testing_support::remove_folder(dir);
}

}  // namespace
}  // namespace pages_test
