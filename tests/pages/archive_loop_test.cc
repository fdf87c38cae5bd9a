// The archive through the serving loop in-process, its database threads
// running: requests for archived numbers are held while they are looked
// up (collections forced meanwhile), answered 503 when the archive is
// late, and the export streams every game across batches, stopping when
// its client goes away.
#include <gc.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "archive_support.h"
#include "archive_worker.h"
#include "archived_games.h"
#include "cookie_jar.h"
#include "event_loop.h"
#include "game.h"
#include "game_list.h"
#include "http_response.h"
#include "http_server.h"
#include "in_process_site.h"
#include "journal_shelf.h"
#include "pages_support.h"
#include "request.h"
#include "server_process.h"
#include "top_node.h"

namespace {

using testing_support::body_of;
using testing_support::connect_to;
using testing_support::read_all;
using testing_support::reserved_port;
using testing_support::send_all;
using testing_support::status_of;

std::string here() {
  char* at = ::get_current_dir_name();
  std::string out = at;
  std::free(at);
  return out;
}

// The site behind the loop, and the last answer it made.
class recording_root : public web_node {
 public:
  explicit recording_root(top_node* site) : site_(site) {}
  http_response* get(string uri, request* req) override {
    return last = site_->get(uri, req);
  }
  bool ready_for(string uri) override { return site_->ready_for(uri); }
  http_response* last = nullptr;

 private:
  top_node* site_;
};

// A site served by an in-process loop with the archive's threads, in a
// scratch folder.
struct served_site {
  pages_test::site_folder folder{"archive_loop"};
  std::string dir = here();
  std::string db = dir + "/archive.db";
  std::unique_ptr<archive_store> store = pages_test::open_store(db);
  reserved_port reservation;
  top_node* root = new top_node(
      ("http://127.0.0.1:" + std::to_string(reservation.port()) + "/").c_str(),
      "/assets/");
  recording_root* front = new recording_root(root);
  http_server* loop = new http_server(reservation.port(), front);
  archive_worker* worker = nullptr;

  served_site() {
    event_loop::set_current(loop);
    worker = new archive_worker(loop, db);
    root->use_archive(worker);
  }
  ~served_site() {
    worker->stop();
    event_loop::set_current(nullptr);
    loop->close();
  }
  // A client's request; receive_buffer, when not 0, keeps what its socket
  // takes in small, so that the answer goes out only as it reads.
  int ask(const std::string& target, int receive_buffer = 0) {
    int fd = -1;
    if (receive_buffer == 0) {
      fd = connect_to(reservation.port());
    } else {
      fd = ::socket(AF_INET, SOCK_STREAM, 0);
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer,
                   sizeof receive_buffer);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(reservation.port()));
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        ADD_FAILURE() << "cannot connect";
    }
    send_all(fd, "GET " + target + " HTTP/1.0\r\n\r\n");
    return fd;
  }
  // A request the loop answers at once, to have it take its turns until
  // then.
  void ping() {
    int fd = ask("/welcome");
    loop->handle_one();
    EXPECT_EQ(status_of(read_all(fd, 10000)), 200);
    ::close(fd);
  }
  // Holds the reads lane until the answer is set.
  std::promise<void> hold_reads() {
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    worker->run(archive_worker::reads,
                [open](archive_store&) {
                  open.wait();
                  return true;
                },
                nullptr);
    return gate;
  }
  // Runs the loop until every client has its whole answer (the server
  // closed the connection): the answers.
  std::vector<std::string> answers(const std::vector<int>& fds) {
    std::vector<std::string> got(fds.size());
    std::vector<bool> open(fds.size(), true);
    for (size_t left = fds.size(); left > 0;) {
      loop->handle_one();
      for (size_t i = 0; i < fds.size(); i++) {
        while (open[i]) {
          char chunk[65536];
          ssize_t n = ::recv(fds[i], chunk, sizeof chunk, MSG_DONTWAIT);
          if (n > 0) {
            got[i].append(chunk, static_cast<size_t>(n));
          } else if (n == 0) {
            open[i] = false;
            ::close(fds[i]);
            left--;
          } else {
            break;
          }
        }
      }
    }
    return got;
  }
};

// A decided game of the site, archived and let go: its number, and its
// classic page as it was.
std::string archived_game_of(served_site& s, cookie_jar& ann, cookie_jar& bob,
                             std::string& page) {
  auto send = [&](cookie_jar& jar, const std::string& uri,
                  const std::string& body = "", const char* type = nullptr) {
    return pages_test::ask_site(s.root, jar, uri, body, type);
  };
  std::smatch m;
  std::string head = send(ann, "/play/new",
                          "name=Ann&side=white&minutes=5&opponent=person",
                          "application/x-www-form-urlencoded")
                         .head;
  if (!std::regex_search(head, m, std::regex("Location: /play/([0-9]+)")))
    return "";
  std::string g = m[1];
  send(bob, "/" + g + "/api/join", "{\"name\":\"Bob\"}", "application/json");
  send(ann, "/" + g + "/api/move", "{\"move\":\"e2-e3\"}", "application/json");
  send(bob, "/" + g + "/api/resign", "{}", "application/json");
  page = send(bob, "/" + g + "/display?player=1").body;
  game* played = s.root->game_numbered(g.c_str());
  pages_test::put(*s.store,
                  pages_test::record_of(
                      *played, g,
                      testing_support::file_text(s.dir + "/games/" + g +
                                                 ".journal"),
                      wall_clock_ms()));
  s.root->retire_after(0, 1LL << 40);
  s.root->retire_games(monotonic_ms());
  return s.root->game_numbered(g.c_str()) ? "" : g;
}

TEST(ArchiveThroughTheLoop, HeldLookUpsSurviveCollections) {
  served_site s;
  s.root->keep_games_in(new journal_shelf(s.dir + "/games", true));
  cookie_jar ann, bob;
  std::string page;
  std::string g = archived_game_of(s, ann, bob, page);
  ASSERT_FALSE(g.empty());

  // The reads lane is held: every look-up waits behind it.
  std::promise<void> gate = s.hold_reads();
  std::vector<int> fds = {
      s.ask("/" + g + "/display?player=1"), s.ask("/" + g + "/api/state"),
      s.ask("/play/" + g),                  s.ask("/4242/show"),
      s.ask("/" + g + "/game.pgn"),         s.ask("/games?player=ann"),
  };
  while (s.root->archive()->lookups() < 2) s.ping();
  for (int round = 0; round < 3; round++) {
    for (int i = 0; i < 2000; i++) new map<string, string>(4);  // garbage
    GC_gcollect();
  }
  gate.set_value();
  std::vector<std::string> got = s.answers(fds);
  EXPECT_EQ(status_of(got[0]), 200);
  EXPECT_EQ(body_of(got[0]), page);
  EXPECT_NE(got[1].find("\"archived\":true"), std::string::npos);
  EXPECT_NE(got[2].find("data-archived=\"true\""), std::string::npos);
  EXPECT_EQ(status_of(got[3]), 404);
  EXPECT_NE(got[3].find("Component not found: 4242"), std::string::npos);
  EXPECT_EQ(status_of(got[4]), 200);
  EXPECT_NE(got[4].find("[White \"Ann\"]"), std::string::npos);
  EXPECT_EQ(status_of(got[5]), 200);
  EXPECT_NE(got[5].find("/play/" + g), std::string::npos);
  // One look-up for the game, however many asked while it ran.
  EXPECT_EQ(s.root->archive()->lookups(), 2);
  EXPECT_EQ(s.root->archive()->rebuilt(), 1);
}

TEST(ArchiveThroughTheLoop, ALateArchiveIs503AndTheGameComesLater) {
  served_site s;
  s.root->keep_games_in(new journal_shelf(s.dir + "/games", true));
  cookie_jar ann, bob;
  std::string page;
  std::string g = archived_game_of(s, ann, bob, page);
  ASSERT_FALSE(g.empty());

  std::promise<void> gate = s.hold_reads();
  std::vector<int> fds = {s.ask("/" + g + "/display?player=1"),
                          s.ask("/" + g + "/api/state"), s.ask("/games")};
  while (s.root->archive()->lookups() < 1) s.ping();
  // Past the look-up's time: answered now, without waiting for the lane.
  advance_monotonic_clock((archived_games::lookup_wait_ms + 100) * 1000);
  std::vector<std::string> got = s.answers(fds);
  for (const std::string& a : got) {
    EXPECT_EQ(status_of(a), 503);
    EXPECT_NE(a.find(archive_unreachable_text), std::string::npos);
  }
  gate.set_value();
  while (s.worker->pending(archive_worker::reads) > 0) s.ping();
  std::vector<std::string> later = s.answers({s.ask("/" + g + "/display?player=1")});
  EXPECT_EQ(body_of(later[0]), page);
}

TEST(ArchiveThroughTheLoop, TheExportStreamsEveryGameAcrossBatches) {
  served_site s;
  std::string expected;
  // Games of a few kilobytes each: batches far larger than a socket takes.
  std::string moves;
  for (int i = 0; i < 300; i++) moves += "e3 ";
  for (int i = 0; i < 450; i++) {
    std::string n = std::to_string(500000 + i);
    archived_game r = pages_test::listed_record(
        n, "Ann", "Bob", "1-0", "3+2", 1772323200000LL + i * 1000LL,
        "[Event \"game " + n + "\"]\n\n1. " + moves + "1-0\n");
    pages_test::put(*s.store, r);
    expected = r.pgn + "\n" + expected;
  }
  int fd = s.ask("/games.pgn");
  std::string got;
  std::thread reader([&] { got = read_all(fd, 60000); });
  s.loop->handle_one();
  reader.join();
  ::close(fd);
  EXPECT_EQ(status_of(got), 200);
  EXPECT_EQ(body_of(got).size(), expected.size());
  EXPECT_TRUE(body_of(got) == expected);
  archive_export* e = dynamic_cast<archive_export*>(s.front->last);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->batches_read(), 3);
  EXPECT_FALSE(e->was_abandoned());
}

TEST(ArchiveThroughTheLoop, AClientThatGoesAwayStopsTheExport) {
  served_site s;
  // Games of 10 kB: a batch (2 MB) is about what the sockets between the
  // server and a client that reads nothing take in at most.
  std::string moves;
  for (int i = 0; i < 3300; i++) moves += "e3 ";
  const int games = 2000;  // ten batches
  std::vector<archived_game> all;
  for (int i = 0; i < games; i++) {
    std::string n = std::to_string(600000 + i);
    all.push_back(pages_test::listed_record(
        n, "Ann", "Bob", "1-0", "3+2", 1772323200000LL + i * 1000LL,
        "[Event \"game " + n + "\"]\n\n1. " + moves + "1-0\n"));
  }
  std::string why;
  ASSERT_TRUE(s.store->put_batch(all, why)) << why;
  int fd = s.ask("/games.pgn", 4096);
  std::thread reader([&] {
    // Part of the first batch, then the client goes (a reset, as a closed
    // browser tab sends).
    char chunk[65536];
    size_t taken = 0;
    while (taken < 200 * 1000) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) break;
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      taken += static_cast<size_t>(n);
    }
    linger off{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    ::close(fd);
  });
  s.loop->handle_one();
  reader.join();
  archive_export* e = dynamic_cast<archive_export*>(s.front->last);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->was_abandoned());
  // Whatever was read ahead is let go; nothing more is asked for.
  while (s.worker->pending(archive_worker::reads) > 0) s.ping();
  int read = e->batches_read();
  EXPECT_LT(read, 6);
  s.ping();
  EXPECT_EQ(s.worker->pending(archive_worker::reads), 0);
  EXPECT_EQ(e->batches_read(), read);
}

}  // namespace
