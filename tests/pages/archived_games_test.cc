// Finished games let go by the site and served again from the archive,
// asked in place (the archive's jobs then run at once): the classic pages,
// the moves as text and the live state are those the game had while it was
// played; every change is refused; a number the archive does not know is
// "Component not found", one it cannot be asked about is 503.
#include <gc.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "archive_support.h"
#include "archive_worker.h"
#include "archived_games.h"
#include "cookie_jar.h"
#include "event_loop.h"
#include "game.h"
#include "game/scanned_members.h"
#include "game_journal.h"
#include "in_process_site.h"
#include "journal_shelf.h"
#include "pages_support.h"
#include "top_node.h"

namespace {

using pages_test::open_store;
using pages_test::query_value;
using pages_test::record_of;
using reply = pages_test::answer;

std::string here() {
  char* at = ::get_current_dir_name();
  std::string out = at;
  std::free(at);
  return out;
}

// An answer's bytes without its date line (the classic game page expires
// at once, stamped with the second it was written).
std::string undated(const reply& r) {
  return std::regex_replace(r.head, std::regex("Expires: [^\n]*\n"), "") +
         "\r\n" + r.body;
}

// A state without what tells a game being played from its rebuilt copy:
// the version (counted anew by the rebuild) and the archive's mark.
std::string comparable_state(const std::string& json) {
  std::string out =
      std::regex_replace(json, std::regex("\"version\":[0-9]+"), "");
  return std::regex_replace(out, std::regex(",\"archived\":(true|false)"), "");
}

struct ArchivedGames : public ::testing::Test {
  scanned_members<ArchivedGames> scanned{this};
  pages_test::site_folder folder{"archived_games"};
  std::string dir = here();
  std::string db = dir + "/archive.db";
  top_node* root = new top_node("http://h/", "/a/");
  archive_worker* worker = new archive_worker(nullptr, db);
  std::unique_ptr<archive_store> store = open_store(db);
  cookie_jar ann, bob, cy, nobody;

  void SetUp() override {
    root->keep_games_in(new journal_shelf(dir + "/games", true));
    root->use_archive(worker);
  }

  reply send(cookie_jar& jar, const std::string& uri,
             const std::string& body = "", const char* type = nullptr) {
    return pages_test::ask_site(root, jar, uri, body, type);
  }
  reply act(cookie_jar& jar, const std::string& g, const std::string& what,
            const std::string& body = "{}") {
    return send(jar, "/" + g + "/api/" + what, body, "application/json");
  }
  std::string lobby_game(const std::string& white_name) {
    reply made = send(ann, "/play/new",
                      "name=" + query_value(white_name) +
                          "&side=white&minutes=5&increment=2&opponent=person",
                      "application/x-www-form-urlencoded");
    std::smatch m;
    std::regex location("Location: /play/([0-9]+)");
    return std::regex_search(made.head, m, location) ? m[1].str() : "";
  }
  std::string classic_game(const std::string& query) {
    std::string page = send(cy, "/new_game?" + query).body;
    size_t at = page.find("http://h/") + 9;
    return page.substr(at, page.find('/', at) - at);
  }
  // Every decided game is let go, its record put into the archive first
  // (as the site's write path does), with its journal as it was.
  void archive_and_let_go(const std::vector<std::string>& numbers) {
    long long ended = wall_clock_ms();
    for (const std::string& n : numbers) {
      game* g = root->game_numbered(n.c_str());
      ASSERT_NE(g, nullptr);
      std::string journal =
          testing_support::file_text(dir + "/games/" + n + ".journal");
      ASSERT_FALSE(journal.empty());
      pages_test::put(*store, record_of(*g, n, journal, ended++));
    }
    root->retire_after(0, 1LL << 40);
    root->retire_games(monotonic_ms());
    for (const std::string& n : numbers)
      ASSERT_EQ(root->game_numbered(n.c_str()), nullptr);
  }
};

// The addresses that read a game, as its players and a stranger ask them.
const char* const reading_addresses[] = {"display?player=0", "display?player=1",
                                         "show", "game.pgn"};

TEST_F(ArchivedGames, AnArchivedGameReadsAsItDidWhenItWasDecided) {
  // A lobby game between people, resigned, with a name that needs
  // escaping; a classic game given up at once; one against the computer.
  std::string lobby = lobby_game("A<n>&\"n\"");
  act(bob, lobby, "join", "{\"name\":\"Bob\"}");
  act(ann, lobby, "move", "{\"move\":\"e2-e3\"}");
  act(bob, lobby, "move", "{\"move\":\"b7-b6\"}");
  act(ann, lobby, "move", "{\"move\":\"f1-a6\"}");
  act(bob, lobby, "resign");
  std::string classic = classic_game("name=Cy&side=black&opponent=Human");
  send(cy, "/" + classic + "/yield");
  std::string computer = classic_game("name=Dee&side=white&opponent=Computer");
  send(cy, "/" + computer + "/yield");
  std::vector<std::string> games = {lobby, classic, computer};

  std::vector<std::string> before, states;
  for (const std::string& g : games) {
    ASSERT_TRUE(root->game_numbered(g.c_str())->finished()) << g;
    for (const char* a : reading_addresses)
      for (cookie_jar* jar : {&ann, &nobody})
        before.push_back(undated(send(*jar, "/" + g + "/" + a)));
    states.push_back(send(nobody, "/" + g + "/api/state").body);
  }
  int live = root->live_games();
  archive_and_let_go(games);

  size_t k = 0;
  for (size_t i = 0; i < games.size(); i++) {
    const std::string& g = games[i];
    for (const char* a : reading_addresses)
      for (cookie_jar* jar : {&ann, &nobody}) {
        SCOPED_TRACE(g + "/" + a);
        EXPECT_EQ(undated(send(*jar, "/" + g + "/" + a)), before[k++]);
      }
    reply state = send(ann, "/" + g + "/api/state");
    EXPECT_EQ(state.status, 200);
    EXPECT_EQ(comparable_state(state.body), comparable_state(states[i]));
    EXPECT_NE(state.body.find("\"archived\":true"), std::string::npos);
    // Read-only: no seat acts, nothing to play, no clock runs.
    EXPECT_NE(state.body.find("\"seat\":null"), std::string::npos);
    EXPECT_NE(state.body.find("\"legal\":[]"), std::string::npos);
    EXPECT_NE(state.body.find("\"running\":null"), std::string::npos);
    EXPECT_NE(state.body.find("\"open\":false"), std::string::npos);
    // The game screen shows it in replay.
    reply screen = send(nobody, "/play/" + g);
    EXPECT_EQ(screen.status, 200);
    EXPECT_NE(screen.body.find("data-archived=\"true\""), std::string::npos);
    EXPECT_NE(screen.body.find("/" + g + "/game.pgn\""), std::string::npos);
  }
  EXPECT_NE(states[0].find("\"reason\":\"resignation\""), std::string::npos);
  // Rebuilt once each, however often asked; never the registry's.
  EXPECT_EQ(root->archive()->rebuilt(), 3);
  EXPECT_EQ(root->archive()->lookups(), 3);
  EXPECT_EQ(root->live_games(), live - 3);
  EXPECT_EQ(send(nobody, "/play").body.find(lobby), std::string::npos);
  EXPECT_EQ(send(nobody, "/incomplete_games").body.find(lobby),
            std::string::npos);
}

TEST_F(ArchivedGames, EveryChangeIsRefusedAndNothingChanges) {
  std::string g = lobby_game("Ann");
  act(bob, g, "join", "{\"name\":\"Bob\"}");
  act(ann, g, "move", "{\"move\":\"e2-e3\"}");
  act(bob, g, "resign");
  archive_and_let_go({g});
  std::string page = undated(send(ann, "/" + g + "/show"));
  std::string state = send(ann, "/" + g + "/api/state").body;

  const char* const actions[][2] = {
      {"move", "{\"move\":\"b7-b6\"}"}, {"resign", "{}"},
      {"abort", "{}"},                  {"premove", "{\"move\":\"d2-d3\"}"},
      {"computer", "{\"level\":3}"},    {"name", "{\"name\":\"Zed\"}"},
      {"join", "{\"name\":\"Zed\"}"},   {"leave", "{}"},
      {"rematch", "{}"},                {"decline_rematch", "{}"},
  };
  for (const auto& a : actions)
    for (cookie_jar* jar : {&ann, &bob, &nobody}) {
      SCOPED_TRACE(a[0]);
      reply r = act(*jar, g, a[0], a[1]);
      EXPECT_EQ(r.status, 409);
      EXPECT_NE(r.body.find(archived_unchanging_text), std::string::npos);
      EXPECT_NE(r.body.find("\"state\":{"), std::string::npos);
    }
  const std::string classic[] = {
      "move?move=b7-b6",
      "opponent_move",
      "yield",
      "detach",
      "attach?name=Zed",
      "ref_move?move=b7-b6",
      "1/board/select?player=1&square=b7",
      "1/board/dest?player=1&square=b6",
      "1/board/move?player=1&from=b7&to=b6",
      "1/board/save?file=kept.brd",
      "1/player/0/set_name?name=Zed",
      "1/player/1/set_time?time=5",
      "1/player/0/detach",
      "1/player/0/forfeit",
      "1/player/1/attach?name=Zed",
  };
  for (const std::string& word : classic)
    for (cookie_jar* jar : {&ann, &bob}) {
      SCOPED_TRACE(word);
      reply r = send(*jar, "/" + g + "/" + word);
      EXPECT_EQ(r.status, 409);
      EXPECT_TRUE(r.has(archived_unchanging_text));
    }
  EXPECT_EQ(undated(send(ann, "/" + g + "/show")), page);
  EXPECT_EQ(send(ann, "/" + g + "/api/state").body, state);
  EXPECT_EQ(::access("kept.brd", F_OK), -1);
}

TEST_F(ArchivedGames, ANumberTheArchiveDoesNotKnowIsNotFound) {
  top_node* plain = new top_node("http://h/", "/a/");
  for (const char* target : {"/123456/show", "/123456/api/state",
                             "/123456/game.pgn", "/123456"}) {
    SCOPED_TRACE(target);
    reply archived = send(nobody, target);
    reply without = pages_test::ask_site(plain, nobody, target);
    EXPECT_EQ(archived.status, 404);
    EXPECT_EQ(archived.head + archived.body, without.head + without.body);
  }
  reply screen = send(nobody, "/play/123456");
  EXPECT_EQ(screen.status, 404);
  EXPECT_TRUE(screen.has("There is no game 123456."));
  // Asked once; the answer is kept a while.
  EXPECT_EQ(root->archive()->lookups(), 1);
}

TEST_F(ArchivedGames, AGameOnItsWayToTheArchiveIsNotNotFound) {
  std::string g = lobby_game("Ann");
  act(bob, g, "join", "{\"name\":\"Bob\"}");
  act(bob, g, "resign");
  game* played = root->game_numbered(g.c_str());
  std::string journal =
      testing_support::file_text(dir + "/games/" + g + ".journal");
  archived_game r = record_of(*played, g, journal, wall_clock_ms());
  // Let go before its record is committed: its journal waits in finished/.
  root->retire_after(0, 1LL << 40);
  root->retire_games(monotonic_ms());
  ASSERT_EQ(root->game_numbered(g.c_str()), nullptr);
  ASSERT_FALSE(
      testing_support::file_text(dir + "/games/finished/" + g + ".journal")
          .empty());
  for (const char* word : {"/show", "/api/state"}) {
    reply early = send(nobody, "/" + g + word);
    EXPECT_EQ(early.status, 503) << word;
    EXPECT_TRUE(early.has(archive_arriving_text)) << early.body;
  }
  EXPECT_EQ(send(nobody, "/play/" + g).status, 503);
  // Committed, and asked again once the answer's time is over.
  pages_test::put(*store, r);
  advance_monotonic_clock((archived_games::failure_ms + 1) * 1000);
  EXPECT_EQ(send(nobody, "/" + g + "/show").status, 200);
}

TEST_F(ArchivedGames, AFloodOfMadeUpNumbersIsRememberedUpToABound) {
  const int bound = archived_games::most_known;
  for (int i = 0; i < bound; i++)
    ASSERT_EQ(send(nobody, "/" + std::to_string(7000000 + i) + "/show").status,
              404);
  // Beyond the bound a new number waits its turn (503), while those
  // remembered still answer.
  EXPECT_EQ(send(nobody, "/6999999/show").status, 503);
  EXPECT_EQ(send(nobody, "/7000000/show").status, 404);
  EXPECT_EQ(root->archive()->lookups(), bound);
  // Once their time is over they are forgotten, and new ones are asked.
  advance_monotonic_clock((archived_games::unknown_ms + 1000) * 1000);
  EXPECT_EQ(send(nobody, "/6999999/show").status, 404);
  EXPECT_EQ(root->archive()->lookups(), bound + 1);
}

TEST_F(ArchivedGames, AnArchiveOutOfReachIsNeverNotFound) {
  top_node* cut_off = new top_node("http://h/", "/a/");
  cut_off->use_archive(
      new archive_worker(nullptr, dir + "/no-such-folder/archive.db"));
  const struct {
    const char* target;
    const char* type;
  } cases[] = {
      {"/123456/show", "text/html"},
      {"/123456/api/state", "application/json"},
      {"/123456/game.pgn", "text/html"},
      {"/play/123456", "text/html; charset=utf-8"},
      {"/games", "text/html; charset=utf-8"},
      {"/games?player=Ann", "text/html; charset=utf-8"},
      {"/games.pgn", "text/html; charset=utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    reply r = pages_test::ask_site(cut_off, nobody, c.target);
    EXPECT_EQ(r.status, 503);
    // The classic addresses' head lines end as theirs do.
    EXPECT_TRUE(std::regex_search(
        r.head, std::regex(std::string("Content-type: ") + c.type + "\r?\n")))
        << r.head;
    EXPECT_NE(r.head.find("Retry-After: 5"), std::string::npos);
    EXPECT_TRUE(r.has(archive_unreachable_text)) << r.body;
    EXPECT_FALSE(r.has("not found"));
  }
}

TEST_F(ArchivedGames, RebuiltGamesAreKeptUpToTheirNumber) {
  std::string first = lobby_game("Ann");
  act(bob, first, "join", "{\"name\":\"Bob\"}");
  act(bob, first, "resign");
  std::string journal =
      testing_support::file_text(dir + "/games/" + first + ".journal");
  archived_game r = record_of(*root->game_numbered(first.c_str()), first,
                              journal, wall_clock_ms());
  archive_and_let_go({first});
  // More games of the same journal under numbers of their own.
  const int more = archived_games::cache_size;
  std::vector<std::string> numbers = {first};
  for (int i = 0; i < more; i++) {
    std::string n = std::to_string(900000 + i);
    archived_game copy = r;
    copy.number = n;
    size_t at = copy.journal.find(" " + first + " ");
    ASSERT_NE(at, std::string::npos);
    copy.journal.replace(at + 1, first.size(), n);
    pages_test::put(*store, copy);
    numbers.push_back(n);
  }
  for (const std::string& n : numbers)
    ASSERT_EQ(send(nobody, "/" + n + "/show").status, 200) << n;
  EXPECT_EQ(root->archive()->kept(), archived_games::cache_size);
  EXPECT_EQ(root->archive()->rebuilt(), more + 1);
  // The newest are kept; the first, asked for least recently, was let go.
  send(nobody, "/" + numbers.back() + "/show");
  EXPECT_EQ(root->archive()->rebuilt(), more + 1);
  for (int round = 0; round < 2; round++) GC_gcollect();
  reply again = send(nobody, "/" + first + "/show");
  EXPECT_EQ(again.status, 200);
  EXPECT_TRUE(again.has("/" + first + "/game.pgn"));
  EXPECT_EQ(root->archive()->rebuilt(), more + 2);
}

}  // namespace
