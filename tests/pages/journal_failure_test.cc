// Changes a journal cannot keep, inside one process: a record that cannot
// be written or synced is refused with 503, the game goes back to what its
// journal says (and so does a restart), a game whose journal cannot be made
// is neither served nor listed, and a full descriptor table costs no
// record. Collections are forced after every request, while failed games
// and refused requests are held in their new places.
#include <errno.h>
#include <fcntl.h>
#include <gc.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cookie_jar.h"
#include "failing_journal_files.h"
#include "game/scanned_members.h"
#include "game_journal.h"
#include "http_response.h"
#include "quiet_loop.h"
#include "request.h"
#include "restart_support.h"
#include "scratch_folder.h"
#include "top_node.h"

namespace {

struct reply {
  int code;
  std::string body;
};

struct JournalFailure : public ::testing::Test {
  scanned_members<JournalFailure> scanned{this};
  std::string folder = testing_support::make_scratch_folder("failures");
  quiet_loop loop;
  failing_journal_files files;  // the served games' disk
  top_node* root = new top_node("http://h/", "/a/");
  journal_shelf* shelf = new journal_shelf(folder + "/games", true, &files);
  char* working = ::get_current_dir_name();
  long requests = 0;
  cookie_jar cookies;  // the seats' keys

  void SetUp() override {
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    std::ofstream("initial.brd")
        << "W\n300000 300000\nrnbqkbnr\npppppppp\n--------\n--------\n"
           "--------\n--------\nPPPPPPPP\nRNBQKBNR\n";
    event_loop::set_current(&loop);
    shelf->sync_with(&loop);
    root->keep_games_in(shelf);
  }
  void TearDown() override {
    event_loop::set_current(nullptr);
    EXPECT_EQ(::chdir(working), 0);
    std::free(working);
    testing_support::remove_folder(folder);
  }
  // A request numbered as the loop numbers them; its answer is written
  // while the request is still the one served, as the loop does.
  // The browser's keys go with it, and those it is given are kept.
  // A posted body comes as `sent` (its type, its text), or none.
  reply get(top_node* on, const std::string& uri,
            const std::pair<std::string, std::string>* sent = nullptr) {
    map<string, string>* headers = new map<string, string>(4);
    std::string line = cookies.line_for(uri);
    if (!line.empty())
      headers->store("Cookie", line.substr(8, line.size() - 10).c_str());
    loop.now = ++requests;
    request* req =
        sent ? request::post_of(uri.c_str(), sent->second.c_str(),
                                sent->first.c_str(), headers)
             : request::get_of(uri.c_str(), headers);
    http_response* r = on->get(uri.c_str(), req);
    std::ostringstream out;
    r->send(out);
    loop.now = 0;
    GC_gcollect();
    std::string all = out.str();
    size_t end = all.find("\n\r\n");
    cookies.keep(all.substr(0, end));
    // Clock readings masked: pages of the same state compare equal.
    return {r->code(), pages_test::comparable(all.substr(end + 3), "http://h/")};
  }
  reply get(const std::string& uri) { return get(root, uri); }
  std::string journal_of(const std::string& n) {
    return testing_support::file_text(folder + "/games/" + n + ".journal");
  }
  // A game between two people, both seats held here, one move each made.
  std::string two_people_game() {
    std::string page = get("/new_game?name=Ann&opponent=Human&side=white").body;
    size_t at = page.find("BASE/") + 5;
    std::string n = page.substr(at, page.find('/', at) - at);
    EXPECT_EQ(get("/" + n + "/0/board/move?player=0&from=e2&to=e3").code, 200);
    EXPECT_EQ(get("/" + n + "/1/board/move?player=1&from=e7&to=e6").code, 200);
    return n;
  }
  // The same games rebuilt from the journals by a second server.
  top_node* restarted() {
    top_node* second = new top_node("http://h/", "/a/");
    second->keep_games_in(new journal_shelf(folder + "/games", true));
    second->recover_games();
    return second;
  }
};

const std::pair<std::string, std::string>* json_post(const std::string& body) {
  return new std::pair<std::string, std::string>("application/json", body);
}

TEST_F(JournalFailure, AChangeThatCannotBeWrittenIsRefusedAndUndone) {
  struct change {
    const char* what;
    std::string target;  // after "/NUMBER/"
    bool json;
  };
  const change changes[] = {
      {"a classic move", "2/board/move?player=0&from=d2&to=d3", false},
      {"a name", "2/player/0/set_name?name=Bea", false},
      {"a JSON move", "api/move", true},
  };
  for (int error : {ENOSPC, EIO})
    for (const change& c : changes) {
      SCOPED_TRACE(c.what);
      std::string n = two_people_game();
      shelf->sync();
      const std::string page = "/" + n + "/display?player=0";
      std::string before = get(page).body;
      std::string kept = journal_of(n);
      std::string target = "/" + n + "/" + c.target;
      auto act = [&] {
        return c.json ? get(root, target, json_post("{\"move\":\"d2-d3\"}"))
                      : get(target);
      };

      files.fail(1, 0, error);
      reply refused = act();
      EXPECT_EQ(refused.code, 503);
      EXPECT_NE(refused.body.find(journal_not_kept_text), std::string::npos)
          << refused.body;
      if (c.json) {
        EXPECT_EQ(refused.body,
                  "{\"error\":\"The game could not be saved; try again\"}");
      }
      // No part of the record stays, and the game is as its journal says.
      EXPECT_EQ(journal_of(n), kept);
      EXPECT_EQ(get(page).body, before);

      // The rebuilt game takes the change on a second try, and keeps it.
      EXPECT_EQ(act().code, 200);
      shelf->sync();
      std::string after = get(page).body;
      EXPECT_NE(after, before);
      EXPECT_EQ(get(restarted(), page).body, after);
    }
}

TEST_F(JournalFailure, ASyncThatFailsRefusesTheRequestsItHeld) {
  std::string n = two_people_game();
  shelf->sync();
  const std::string page = "/" + n + "/display?player=0";
  std::string before = get(page).body;
  std::string kept = journal_of(n);
  long renamed = requests + 1;
  EXPECT_EQ(get("/" + n + "/2/player/0/set_name?name=Bea").code, 200);
  long moved = requests + 1;
  EXPECT_EQ(get("/" + n + "/2/board/move?player=0&from=d2&to=d3").code, 200);
  long watched = requests + 1;
  get(page);
  EXPECT_NE(journal_of(n), kept);

  files.fail(0, 1, EIO);
  shelf->sync();
  // The two changes go back, and their answers are refusals, once each;
  // the watcher's answer goes out as it was.
  EXPECT_EQ(journal_of(n), kept);
  EXPECT_STREQ(shelf->refused(renamed), journal_not_kept_text);
  EXPECT_STREQ(shelf->refused(moved), journal_not_kept_text);
  EXPECT_EQ(shelf->refused(moved), nullptr);
  EXPECT_EQ(shelf->refused(watched), nullptr);
  EXPECT_EQ(get(page).body, before);
  EXPECT_EQ(get(restarted(), page).body, before);

  // The journal takes records again, and they are synced.
  EXPECT_EQ(get("/" + n + "/2/board/move?player=0&from=d2&to=d3").code, 200);
  long syncs = shelf->syncs();
  shelf->sync();
  EXPECT_EQ(shelf->syncs(), syncs + 1);
  EXPECT_EQ(get(restarted(), page).body, get(page).body);
}

TEST_F(JournalFailure, AGameWhoseJournalCannotBeMadeIsNeitherServedNorListed) {
  const std::pair<std::string, std::string> form{
      "application/x-www-form-urlencoded",
      "name=Ann&opponent=person&side=white&minutes=5"};
  const std::string starts[] = {
      "/new_game?name=Ann&opponent=Human&side=white",
      "/ref_new_game?name=ref&side=W&wtime=60&btime=60",
      "/play/new",
  };
  for (const std::string& start : starts) {
    SCOPED_TRACE(start);
    files.fail(1, 0, ENOSPC);
    reply r = get(root, start, start == "/play/new" ? &form : nullptr);
    EXPECT_EQ(r.code, 503);
    EXPECT_NE(r.body.find(journal_not_kept_text), std::string::npos) << r.body;
    EXPECT_EQ(root->live_games(), 0);
    EXPECT_EQ(root->open_table()->count(), 0);
    EXPECT_NE(get("/incomplete_games").body.find("No Incomplete Games"),
              std::string::npos);
    EXPECT_NE(get("/play").body.find("No game is waiting"), std::string::npos);
  }
  shelf->sync();
  // No journal was left behind either.
  EXPECT_EQ(restarted()->live_games(), 0);
}

TEST_F(JournalFailure, AFullDescriptorTableCostsNoRecord) {
  std::string n = two_people_game();
  // Every descriptor the process may have is taken.
  std::vector<int> taken;
  for (;;) {
    int fd = ::dup(0);
    if (fd < 0) break;
    taken.push_back(fd);
    if (taken.size() > 100000) break;
  }
  reply moved = get("/" + n + "/2/board/move?player=0&from=d2&to=d3");
  reply renamed = get("/" + n + "/3/player/0/set_name?name=Bea");
  shelf->sync();
  for (int fd : taken) ::close(fd);
  EXPECT_EQ(moved.code, 200);
  EXPECT_EQ(renamed.code, 200);
  const std::string page = "/" + n + "/display?player=0";
  std::string now = get(page).body;
  EXPECT_NE(now.find("Bea"), std::string::npos);
  EXPECT_NE(now.find("Move Number 3"), std::string::npos);
  EXPECT_EQ(get(restarted(), page).body, now);
}

// A request whose second record fails is undone whole: taking a free seat
// writes the seat's key and the person who took it, and a failure of the
// latter leaves the seat free, as the journal says.
TEST_F(JournalFailure, ARequestIsKeptWholeOrNotAtAll) {
  std::string page = get("/new_game?name=Ann&opponent=Human&side=white").body;
  size_t at = page.find("BASE/") + 5;
  std::string n = page.substr(at, page.find('/', at) - at);
  shelf->sync();
  std::string kept = journal_of(n);
  ASSERT_EQ(root->open_table()->count(), 1);

  cookies = cookie_jar();  // another browser
  files.fail(1, 0, ENOSPC, 1);
  reply joined = get(root, "/" + n + "/api/join", json_post("{\"name\":\"Bob\"}"));
  EXPECT_EQ(joined.code, 503);
  EXPECT_EQ(journal_of(n), kept);
  EXPECT_EQ(root->open_table()->count(), 1);
  EXPECT_EQ(get(restarted(), "/" + n + "/display?player=1").body,
            get("/" + n + "/display?player=1").body);

  joined = get(root, "/" + n + "/api/join", json_post("{\"name\":\"Bob\"}"));
  EXPECT_EQ(joined.code, 200) << joined.body;
  EXPECT_EQ(root->open_table()->count(), 0);
}

}  // namespace
