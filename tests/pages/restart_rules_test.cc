// What a restart must not undo: a game's version never goes back (so a
// screen from before goes on), a decided game stays decided, the rematch
// link and its keys are kept, a journal set aside leaves no listing, and a
// forged clock is cut to the clock's range instead of stopping the search.
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>

#include "game.h"
#include "restart_support.h"

namespace pages_test {
namespace {

std::string field(const std::string& json, const std::string& name) {
  std::regex r("\"" + name +
               "\":(\"[^\"]*\"|-?[0-9]+|true|false|null|\\[[^\\]]*\\])");
  std::smatch m;
  return std::regex_search(json, m, r) ? m[1].str() : "";
}

long long version_of(const std::string& json) {
  std::string v = field(json, "version");
  return v.empty() ? -1 : std::stoll(v);
}

class RestartRules : public RestartTest {
 protected:
  cookie_jar ann, bob, cy;

  answer send(cookie_jar& jar, const std::string& method,
              const std::string& target, const std::string& body = "",
              const std::string& type = "application/json") {
    std::string request = method + " " + target +
                          " HTTP/1.0\r\nHost: localhost\r\n" +
                          jar.line_for(target);
    if (method == "POST")
      request += "Content-Type: " + type +
                 "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    answer a = split(server->raw(request + "\r\n" + body));
    jar.keep(a.head);
    return a;
  }
  answer state(cookie_jar& jar, const std::string& g,
               const std::string& query = "") {
    return send(jar, "GET", "/" + g + "/api/state" + query);
  }
  answer act(cookie_jar& jar, const std::string& g, const std::string& what,
             const std::string& body = "{}") {
    return send(jar, "POST", "/" + g + "/api/" + what, body);
  }
  // A lobby game of Ann's (white) whose black seat Bob has taken.
  std::string ann_against_bob() {
    answer made = send(ann, "POST", "/play/new",
                       "name=Ann&opponent=person&side=white&minutes=5",
                       "application/x-www-form-urlencoded");
    std::smatch m;
    std::regex location("Location: /play/([0-9]+)");
    if (!std::regex_search(made.head, m, location)) return "";
    std::string g = m[1];
    EXPECT_EQ(act(bob, g, "join", "{\"name\":\"Bob\"}").status, 200);
    return g;
  }
  std::string journal_of(const std::string& g) {
    return games_folder() + "/" + g + ".journal";
  }
};

// Changes that are journaled (moves, names, keys) and changes that are not
// (premoves set and taken back, more of them than one ceiling covers):
// after a kill the game's version is above every version shown before, a
// screen's wait from before is answered at once with every move, and its
// next action (carrying the new version) is taken. The same holds for a
// journal written before versions were recorded.
TEST_F(RestartRules, AGamesVersionNeverGoesBackOverARestart) {
  std::string g = ann_against_bob();
  ASSERT_FALSE(g.empty());
  ASSERT_EQ(act(ann, g, "move", "{\"move\":\"e2-e3\"}").status, 200);
  ASSERT_EQ(act(bob, g, "move", "{\"move\":\"e7-e6\"}").status, 200);
  ASSERT_EQ(act(ann, g, "name", "{\"name\":\"Ann Lee\"}").status, 200);
  for (long i = 0; i <= game::version_step / 2; i++) {
    ASSERT_EQ(act(bob, g, "premove", "{\"move\":\"d7-d6\"}").status, 200);
    ASSERT_EQ(act(bob, g, "premove", "{\"move\":\"\"}").status, 200);
  }
  long long shown = version_of(state(ann, g).body);
  ASSERT_GT(shown, game::version_step);

  restart();
  std::string since = "?since=" + std::to_string(shown);
  answer after = state(ann, g, since);
  long long resumed = version_of(after.body);
  EXPECT_GT(resumed, shown) << after.body;
  EXPECT_EQ(field(after.body, "moves_from"), "0");
  EXPECT_EQ(field(after.body, "moves"), "[\"e2-e3\",\"e7-e6\"]");
  answer moved = act(ann, g, "move",
                     "{\"move\":\"d2-d3\",\"version\":" +
                         std::to_string(resumed) + "}");
  EXPECT_EQ(moved.status, 200) << moved.body;
  long long then = version_of(moved.body);
  EXPECT_GT(then, resumed);
  // Nothing changes between two restarts: the version stays where it was.
  restart();
  EXPECT_GE(version_of(state(ann, g).body), then);

  // A journal from before ceilings were recorded: versions started over
  // from 0 in each run, far below the wall clock's milliseconds.
  stop();
  std::string text = testing_support::file_text(journal_of(g));
  std::string old;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, 9, "versions ") != 0) old += line + "\n";
  ASSERT_LT(old.size(), text.size());
  std::ofstream(journal_of(g), std::ios::trunc) << old;
  long long wall_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count();
  server.reset(new server_process(dir_));
  long long upgraded = version_of(state(ann, g).body);
  EXPECT_GT(upgraded, wall_ms);
  EXPECT_LT(upgraded, 1LL << 53);
  EXPECT_EQ(files_in(games_folder()).count("damaged"), 0u);
}

// The rematch made before a restart is still made after it: no second one,
// and the offerer, whose browser had not asked since, gets her key of it
// then (once: her key stays hers over the next restart).
TEST_F(RestartRules, TheRematchAndItsKeysSurviveARestart) {
  std::string g = ann_against_bob();
  ASSERT_FALSE(g.empty());
  ASSERT_EQ(act(ann, g, "move", "{\"move\":\"e2-e3\"}").status, 200);
  ASSERT_EQ(act(bob, g, "resign").status, 200);
  ASSERT_EQ(act(ann, g, "rematch").status, 200);
  answer accepted = act(bob, g, "rematch");
  ASSERT_EQ(accepted.status, 200) << accepted.body;
  std::string next = field(accepted.body, "next_game");
  ASSERT_GT(next.size(), 2u);
  next = next.substr(1, next.size() - 2);
  std::string bob_key = bob.values["seat_" + next + "_0"];
  ASSERT_FALSE(bob_key.empty());

  restart();
  for (cookie_jar* jar : {&ann, &bob}) {
    answer again = act(*jar, g, "rematch");
    EXPECT_EQ(again.status, 409) << again.body;
    EXPECT_TRUE(again.has("The rematch has been made already.")) << again.body;
  }
  answer seen = state(ann, g);
  EXPECT_EQ(field(seen.body, "next_game"), "\"" + next + "\"");
  std::string ann_key = ann.values["seat_" + next + "_1"];
  EXPECT_FALSE(ann_key.empty());
  state(bob, g);
  EXPECT_EQ(bob.values["seat_" + next + "_0"], bob_key);
  EXPECT_EQ(act(bob, next, "move", "{\"move\":\"e2-e3\"}").status, 200);
  EXPECT_EQ(act(ann, next, "move", "{\"move\":\"e7-e6\"}").status, 200);
  // The old game is decided: listed nowhere, seating nobody, after Ann
  // leaves it too.
  ASSERT_EQ(act(ann, g, "leave").status, 200);
  restart();
  EXPECT_FALSE(stranger_get("/play").has("/play/" + g + "\""));
  EXPECT_EQ(act(cy, g, "join", "{\"name\":\"Cy\"}").status, 409);
  answer attached = send(cy, "GET", "/" + g + "/1/player/0/attach?name=Cy");
  EXPECT_EQ(attached.status, 400);
  EXPECT_TRUE(attached.has("This game is no longer open for joining."));
  state(ann, g);
  EXPECT_EQ(ann.values["seat_" + next + "_1"], ann_key);
  EXPECT_EQ(act(ann, next, "move", "{\"move\":\"d7-d6\"}").status, 409);
  EXPECT_EQ(act(bob, next, "move", "{\"move\":\"d2-d3\"}").status, 200);
  EXPECT_EQ(act(ann, next, "move", "{\"move\":\"d7-d6\"}").status, 200);
  EXPECT_EQ(files_in(games_folder()).count("damaged"), 0u);
}

// The journal of a game with a free seat (which lists it as soon as it is
// made), set aside in each way a journal can be: nothing of it is served
// or listed, on the live lobby or the classic open-games page.
TEST_F(RestartRules, EveryJournalSetAsideLeavesNoListing) {
  const std::string board =
      "W%0A300000%20300000%0Arnbqkbnr%0Apppppppp%0A--------%0A--------%0A"
      "--------%0A--------%0APPPPPPPP%0ARNBQKBNR%0A";
  auto create = [&](const std::string& number, const std::string& creator,
                    const std::string& start, const std::string& white,
                    const std::string& black) {
    return "create 1700000000000 300000000 300000000 " + number + " " +
           creator + " " + start + " " + white + " " + black + " 0\n";
  };
  const std::string seated = "human Ann 1", waiting = "human detached 0";
  const struct {
    const char* number;  // the journal's name
    std::string records;
  } cases[] = {
      {"601", ""},  // no creation record
      {"602", create("602", "w", board, seated, waiting).substr(0, 60) + "\n"},
      {"603", create("999", "w", board, seated, waiting)},  // another game's
      {"604", create("604", "x", board, seated, waiting)},
      {"605", create("605", "w", "300000%0Arnbqkbnr", seated, waiting)},
      {"606", create("606", "w", "W%0A1%202%0Axyz", seated, waiting)},
      {"607", create("607", "w", board, seated, "human % 0")},
      {"608", create("608", "w", board, seated, "robot Rob 0")},
      {"609", create("609", "w", board, "computer Hal 1", "computer Al 1")},
      {"610", create("610", "w", board, seated, waiting) +
                  "name 1700000000001 300000000 300000000 2 Bea\n"},
      {"61x", create("61", "w", board, seated, waiting)},
  };
  stop();
  for (const auto& c : cases)
    std::ofstream(games_folder() + "/" + c.number + ".journal")
        << "antichess-journal 1\n" << c.records;
  server.reset(new server_process(dir_));
  // Answered once the journals have been looked at.
  EXPECT_TRUE(stranger_get("/play").has("No game is waiting"));
  EXPECT_TRUE(stranger_get("/incomplete_games").has("No Incomplete Games"));
  std::set<std::string> aside = files_in(games_folder() + "/damaged");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(aside.count(std::string(c.number) + ".journal"), 1u);
    EXPECT_EQ(stranger_get(std::string("/") + c.number + "/api/state").status,
              404);
  }
  EXPECT_TRUE(stranger_get("/metrics").has("antichess_open_games 0\n"));
}

// A forged journal whose clocks are far beyond the 32-bit range of
// milliseconds: the computer to move thinks in its worker as usual (no
// failed check there) and the clocks show at most the range's top.
TEST_F(RestartRules, AForgedClockIsCutToTheClocksRange) {
  stop();
  const std::string huge = "9000000000000000";  // microseconds
  std::ofstream(games_folder() + "/701.journal")
      << "antichess-journal 1\n"
         "create 1700000000000 5000000 300000000 701 b "
         "W%0A5000%20300000%0Arnbqkbnr%0Apppppppp%0A--------%0A--------%0A"
         "--------%0A--------%0APPPPPPPP%0ARNBQKBNR%0A computer "
         "Untitled%20Player 1 human Ann 1 0\n"
         "level 1700000000000 5000000 300000000 0 3\n"
         "think 1700000001000 " + huge + " " + huge + " 0\n";
  server.reset(new server_process(dir_));
  // A page of a game whose computer thinks waits for its move.
  EXPECT_EQ(move_number_of(stranger_get("/701/display?player=1").body), 1);
  answer s = stranger_get("/701/api/state");
  std::string clocks = s.body.substr(s.body.find("\"clocks\""));
  for (const char* side : {"white", "black"})
    EXPECT_LE(std::stoll(field(clocks, side)), 2147483647LL) << s.body;
  EXPECT_EQ(error_output().find("CHECK FAILED"), std::string::npos)
      << error_output();
}

}  // namespace
}  // namespace pages_test
