// The live interface over the wire: starting games from /play, the JSON
// state as each viewer sees it, every action and its refusals, and a state
// request that waits for the opponent's move.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "pages_support.h"

namespace pages_test {
namespace {

using testing_support::connect_to;
using testing_support::read_all;
using testing_support::send_all;

// One browser: its own cookie jar (seat keys by name, sent to every target
// under their path).
struct browser {
  server_process* server;
  cookie_jar jar;

  answer send(const std::string& method, const std::string& target,
              const std::string& body = "",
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
  answer state(const std::string& g) { return send("GET", "/" + g + "/api/state"); }
  answer act(const std::string& g, const std::string& what,
             const std::string& body = "{}") {
    return send("POST", "/" + g + "/api/" + what, body);
  }
};

std::string field(const std::string& json, const std::string& name) {
  std::regex r("\"" + name + "\":(\"[^\"]*\"|-?[0-9]+|true|false|null|\\[[^\\]]*\\])");
  std::smatch m;
  if (!std::regex_search(json, m, r)) return "";
  return m[1];
}

long version_of(const std::string& json) {
  std::string v = field(json, "version");
  return v.empty() ? -1 : std::stol(v);
}

class LiveApi : public PagesTest {
 protected:
  browser ann{server.get(), {}};
  browser bob{server.get(), {}};
  browser watcher{server.get(), {}};

  void SetUp() override {
    PagesTest::SetUp();
    ann.server = bob.server = watcher.server = server.get();
  }

  // Starts a game from the lobby's form in b; answers its number.
  std::string start(browser& b, const std::string& form) {
    answer a = b.send("POST", "/play/new", form,
                      "application/x-www-form-urlencoded");
    EXPECT_EQ(a.status, 303) << a.head << a.body;
    std::smatch m;
    std::regex location("Location: /play/([0-9]+)");
    if (!std::regex_search(a.head, m, location)) return "";
    return m[1];
  }
};

TEST_F(LiveApi, TheLobbyStartsGamesAndEachViewerSeesItsOwnState) {
  answer lobby = ann.send("GET", "/play");
  EXPECT_EQ(lobby.status, 200);
  for (const char* part :
       {"name=\"viewport\"", "<label for=\"new-name\">", "value=\"1\">1 min",
        "value=\"30\">30 min", "name=\"load\"", "No game is waiting"})
    EXPECT_TRUE(lobby.has(part)) << part;

  std::string g = start(ann, "name=Ann+Lee&opponent=person&side=white&minutes=5");
  ASSERT_FALSE(g.empty());
  // The creator holds both seats until the other is taken.
  EXPECT_EQ(ann.jar.values.count("seat_" + g + "_0"), 1u);
  EXPECT_EQ(ann.jar.values.count("seat_" + g + "_1"), 1u);

  answer screen = watcher.send("GET", "/play/" + g);
  EXPECT_EQ(screen.status, 200);
  EXPECT_TRUE(screen.has("data-api=\"/" + g + "/api/\""));
  EXPECT_TRUE(watcher.send("GET", "/play").has("/play/" + g + "\">Play black against Ann Lee"));
  EXPECT_EQ(watcher.send("GET", "/play/123").status, 404);

  answer mine = ann.state(g);
  EXPECT_EQ(mine.status, 200);
  EXPECT_NE(mine.head.find("Content-type: application/json"), std::string::npos);
  EXPECT_EQ(field(mine.body, "seat"), "\"white\"");
  EXPECT_EQ(field(mine.body, "to_move"), "\"white\"");
  EXPECT_EQ(field(mine.body, "board"),
            "[\"rnbqkbnr\",\"pppppppp\",\"........\",\"........\","
            "\"........\",\"........\",\"PPPPPPPP\",\"RNBQKBNR\"]");
  EXPECT_TRUE(mine.has("\"e2-e4\"")) << mine.body;
  EXPECT_TRUE(mine.has("\"clocks\":{\"white\":"));
  EXPECT_TRUE(mine.has("\"running\":\"white\""));
  EXPECT_TRUE(mine.has("\"name\":\"Ann Lee\",\"kind\":\"person\",\"taken\":true,\"start_ms\":300000"));
  EXPECT_TRUE(mine.has("\"kind\":\"person\",\"taken\":false"));
  EXPECT_EQ(field(mine.body, "open"), "true");
  EXPECT_EQ(field(mine.body, "result"), "null");

  answer theirs = watcher.state(g);
  EXPECT_EQ(field(theirs.body, "seat"), "null");
  EXPECT_EQ(field(theirs.body, "legal"), "[]");
  EXPECT_EQ(version_of(theirs.body), version_of(mine.body));
}

TEST_F(LiveApi, ActionsAreRefusedWithClearReasons) {
  std::string g = start(ann, "name=Ann&opponent=person&side=white&minutes=5");
  ASSERT_FALSE(g.empty());
  ASSERT_EQ(bob.act(g, "join", "{\"name\":\"Bob\"}").status, 200);
  ASSERT_EQ(ann.act(g, "move", "{\"move\":\"e2-e4\"}").status, 200);
  ASSERT_EQ(bob.act(g, "move", "{\"move\":\"d7-d5\"}").status, 200);
  long v = version_of(ann.state(g).body);
  // White must now take on d5.
  struct {
    browser* who;
    std::string method, what, body, type;
    int status;
    std::string says;
  } cases[] = {
      {&watcher, "POST", "move", "{\"move\":\"e4-d5\"}", "application/json", 403, "watcher can only watch"},
      {&bob, "POST", "move", "{\"move\":\"a7-a6\"}", "application/json", 409, "It is not your turn."},
      {&ann, "POST", "move", "{\"move\":\"a2-a3\"}", "application/json", 409, "A capture is compulsory: e4xd5."},
      {&ann, "POST", "move", "{\"move\":\"e3-e5\"}", "application/json", 409, "There is no white piece on e3."},
      {&ann, "POST", "move", "{\"move\":\"z9\"}", "application/json", 400, "like e2-e4"},
      {&ann, "POST", "move", "{\"move\":\"e4-d5\",\"version\":" + std::to_string(v - 1) + "}", "application/json", 409, "has changed since"},
      {&ann, "GET", "move", "", "", 405, "sent with POST"},
      {&ann, "POST", "move", "move=e4-d5", "application/x-www-form-urlencoded", 415, "application/json"},
      {&ann, "POST", "move", "{\"move\":", "application/json", 400, "must be a JSON object"},
      {&ann, "POST", "move", "[1]", "application/json", 400, "must be a JSON object"},
      {&ann, "POST", "state", "{}", "application/json", 405, "read with GET"},
      {&ann, "POST", "castle", "{}", "application/json", 404, "No such request"},
      {&ann, "POST", "name", "{\"name\":\"\"}", "application/json", 400, "A name is needed."},
      {&ann, "POST", "name", "{\"name\":\"" + std::string(65, 'x') + "\"}", "application/json", 400, "at most 64"},
      {&ann, "POST", "computer", "{\"moves_by_itself\":true}", "application/json", 400, "no computer player"},
      {&watcher, "POST", "join", "{\"name\":\"Eve\"}", "application/json", 409, "No seat is free"},
      {&watcher, "POST", "resign", "{}", "application/json", 403, "watcher can only watch"},
      {&watcher, "POST", "leave", "{}", "application/json", 403, "watcher can only watch"},
  };
  for (auto& c : cases) {
    answer a = c.who->send(c.method, "/" + g + "/api/" + c.what, c.body, c.type);
    EXPECT_EQ(a.status, c.status) << c.what << " " << c.body << "\n" << a.body;
    EXPECT_TRUE(a.has(c.says)) << c.what << " " << c.body << "\n" << a.body;
  }
  // Nothing above changed the game; the right move with the right version
  // is made.
  EXPECT_EQ(version_of(ann.state(g).body), v);
  answer made = ann.act(g, "move", "{\"move\":\"e4xd5\",\"version\":" + std::to_string(v) + "}");
  EXPECT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(field(made.body, "last"), "");  // an object, not a plain value
  EXPECT_TRUE(made.has("\"last\":{\"from\":\"e4\",\"to\":\"d5\"}"));
  EXPECT_TRUE(made.has("\"moves\":[\"e2-e4\",\"d7-d5\",\"e4xd5\"]"));
  EXPECT_GT(version_of(made.body), v);
}

TEST_F(LiveApi, TwoPeoplePlayRenameResignAndLeave) {
  std::string g = start(ann, "name=Ann&opponent=person&side=black&minutes=3");
  ASSERT_FALSE(g.empty());
  answer joined = bob.act(g, "join", "{\"name\":\"Bob <b>\"}");
  ASSERT_EQ(joined.status, 200) << joined.body;
  EXPECT_EQ(field(joined.body, "seat"), "\"white\"");
  EXPECT_EQ(field(joined.body, "open"), "false");
  EXPECT_TRUE(joined.has("\"name\":\"Bob \\u003cb\\u003e\""));
  // The joiner's key replaced the one the creator held for that seat.
  EXPECT_EQ(ann.act(g, "move", "{\"move\":\"e2-e4\"}").status, 409);
  EXPECT_EQ(field(ann.state(g).body, "seat"), "\"black\"");
  EXPECT_EQ(bob.act(g, "move", "{\"move\":\"e2-e4\"}").status, 200);
  EXPECT_EQ(ann.act(g, "move", "{\"move\":\"e7-e6\"}").status, 200);

  answer renamed = ann.act(g, "name", "{\"name\":\"Ann B\"}");
  EXPECT_EQ(renamed.status, 200);
  EXPECT_TRUE(renamed.has("\"side\":\"black\",\"name\":\"Ann B\""));

  answer resigned = bob.act(g, "resign");
  EXPECT_EQ(resigned.status, 200) << resigned.body;
  EXPECT_TRUE(resigned.has("\"result\":{\"winner\":\"black\",\"reason\":\"resignation\"}"))
      << resigned.body;
  EXPECT_EQ(field(resigned.body, "legal"), "[]");
  EXPECT_EQ(ann.act(g, "resign").status, 409);
  EXPECT_EQ(ann.act(g, "move", "{\"move\":\"a7-a6\"}").status, 409);

  answer left = bob.act(g, "leave");
  EXPECT_EQ(left.status, 200) << left.body;
  EXPECT_EQ(field(left.body, "seat"), "null");
  EXPECT_EQ(bob.jar.values.count("seat_" + g + "_0"), 0u);
  EXPECT_EQ(bob.act(g, "resign").status, 403);
}

TEST_F(LiveApi, AGameEndsWhenASideHasNoMovesLeft) {
  // White must take black's last piece; black then has no moves and wins.
  server->write_file("last.brd",
                     "W\n60000 60000\n--------\n--------\n--------\n---p----\n"
                     "----P---\n--------\n--------\n--------\n");
  std::string g = start(ann, "name=Ann&opponent=person&side=white&minutes=file&load=last.brd");
  ASSERT_FALSE(g.empty());
  answer s = ann.state(g);
  EXPECT_EQ(field(s.body, "legal"), "[\"e4xd5\"]");
  EXPECT_TRUE(s.has("\"white\":60000") || s.has("\"white\":59")) << s.body;
  answer done = ann.act(g, "move", "{\"move\":\"e4-d5\"}");
  EXPECT_TRUE(done.has("\"result\":{\"winner\":\"black\",\"reason\":\"no moves left\"}"))
      << done.body;
  EXPECT_TRUE(done.has("\"running\":null"));
}

TEST_F(LiveApi, TheComputerMovesByItselfAndItsSettingCanChange) {
  std::string g = start(ann, "name=Ann&opponent=computer&side=black&minutes=1");
  ASSERT_FALSE(g.empty());
  // The computer plays white and moves at once; wait for its move.
  answer s = ann.state(g);
  for (int i = 0; i < 200 && field(s.body, "ply") == "0"; i++) {
    EXPECT_TRUE(s.has("\"kind\":\"computer\""));
    s = ann.send("GET", "/" + g + "/api/state?since=" + std::to_string(version_of(s.body)));
  }
  EXPECT_EQ(field(s.body, "ply"), "1") << s.head << s.body << server->alive()
      << server->read_file("server.err");
  EXPECT_EQ(field(s.body, "thinking"), "false");
  EXPECT_EQ(field(s.body, "seat"), "\"black\"");
  EXPECT_TRUE(s.has("\"computer\":{\"moves_by_itself\":true,\"level\":1}"));
  answer off = ann.act(g, "computer", "{\"moves_by_itself\":false}");
  EXPECT_EQ(off.status, 200) << off.body;
  EXPECT_TRUE(off.has("\"computer\":{\"moves_by_itself\":false,\"level\":1}"));
  EXPECT_EQ(watcher.act(g, "computer", "{\"moves_by_itself\":true}").status, 403);
  EXPECT_EQ(ann.act(g, "computer", "{\"moves_by_itself\":\"y\"}").status, 400);
  // The level, alone or with the setting; only 1 to 8.
  answer stronger = ann.act(g, "computer", "{\"level\":6}");
  EXPECT_EQ(stronger.status, 200) << stronger.body;
  EXPECT_TRUE(stronger.has("\"computer\":{\"moves_by_itself\":false,\"level\":6}"));
  for (const char* bad : {"{\"level\":9}", "{\"level\":0}", "{\"level\":\"x\"}",
                          "{\"level\":12}", "{}"})
    EXPECT_EQ(ann.act(g, "computer", bad).status, 400) << bad;
  EXPECT_EQ(watcher.act(g, "computer", "{\"level\":2}").status, 403);
  EXPECT_TRUE(ann.state(g).has("\"level\":6"));
}

// The lobby's level choice reaches the computer; a level out of range starts
// no game.
TEST_F(LiveApi, TheLobbyChoosesTheComputersLevel) {
  std::string g = start(ann, "name=Ann&opponent=computer&side=white&minutes=5&level=7");
  ASSERT_FALSE(g.empty());
  EXPECT_TRUE(ann.state(g).has("\"moves_by_itself\":true,\"level\":7"));
  answer refused = ann.send("POST", "/play/new",
                            "name=Ann&opponent=computer&side=white&minutes=5&level=9",
                            "application/x-www-form-urlencoded");
  EXPECT_EQ(refused.status, 400);
  EXPECT_TRUE(refused.has("Choose a level of 1 to 8."));
}

TEST_F(LiveApi, AStateRequestWaitsForTheOpponentsMove) {
  std::string g = start(ann, "name=Ann&opponent=person&side=white&minutes=5");
  ASSERT_FALSE(g.empty());
  ASSERT_EQ(bob.act(g, "join", "{\"name\":\"Bob\"}").status, 200);
  long v = version_of(bob.state(g).body);

  // An old version is answered at once.
  answer old = bob.send("GET", "/" + g + "/api/state?since=" + std::to_string(v - 1));
  EXPECT_EQ(version_of(old.body), v);

  // The current one waits: nothing comes until white moves.
  int fd = connect_to(server->port());
  ASSERT_GE(fd, 0);
  send_all(fd, "GET /" + g + "/api/state?since=" + std::to_string(v) +
                   " HTTP/1.0\r\n" + bob.jar.line_for("/" + g + "/") + "\r\n");
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 300), 0) << "answered before any change";
  // Other requests are served meanwhile.
  EXPECT_EQ(watcher.state(g).status, 200);
  ASSERT_EQ(ann.act(g, "move", "{\"move\":\"g1-f3\"}").status, 200);
  answer woken = split(read_all(fd));
  ::close(fd);
  EXPECT_EQ(woken.status, 200);
  EXPECT_GT(version_of(woken.body), v);
  EXPECT_EQ(field(woken.body, "seat"), "\"black\"");
  EXPECT_TRUE(woken.has("\"moves\":[\"g1-f3\"]"));
  EXPECT_TRUE(woken.has("\"b8-c6\"")) << woken.body;  // black's moves now

  // A change made through the classic pages wakes waiting requests too.
  long v2 = version_of(woken.body);
  fd = connect_to(server->port());
  ASSERT_GE(fd, 0);
  send_all(fd, "GET /" + g + "/api/state?since=" + std::to_string(v2) +
                   " HTTP/1.0\r\n" + bob.jar.line_for("/" + g + "/") + "\r\n");
  pollfd q{fd, POLLIN, 0};
  EXPECT_EQ(::poll(&q, 1, 300), 0) << "answered before any change";
  EXPECT_EQ(ann.send("GET", "/" + g + "/1/player/0/set_name?name=Annie").status,
            200);
  answer renamed = split(read_all(fd));
  ::close(fd);
  EXPECT_GT(version_of(renamed.body), v2);
  EXPECT_TRUE(renamed.has("\"Annie\"")) << renamed.body;
}

TEST_F(LiveApi, RequestBodiesAreBoundedAndMayArriveInPieces) {
  std::string g = start(ann, "name=Ann&opponent=person&side=white&minutes=5");
  ASSERT_FALSE(g.empty());
  std::string head = "POST /" + g + "/api/move HTTP/1.0\r\n" +
                     ann.jar.line_for("/" + g + "/") +
                     "Content-Type: application/json\r\n";
  answer big = split(server->raw(head + "Content-Length: 9000\r\n\r\n"));
  EXPECT_EQ(big.status, 413);
  answer bad = split(server->raw(head + "Content-Length: ten\r\n\r\n"));
  EXPECT_EQ(bad.status, 400);

  std::string body = "{\"move\":\"e2-e4\"}";
  int fd = connect_to(server->port());
  ASSERT_GE(fd, 0);
  send_all(fd, head + "Content-Length: " + std::to_string(body.size()) +
                   "\r\n\r\n" + body.substr(0, 5));
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 200), 0) << "answered before the body was whole";
  send_all(fd, body.substr(5));
  answer made = split(read_all(fd));
  ::close(fd);
  EXPECT_EQ(made.status, 200) << made.body;
  EXPECT_TRUE(made.has("\"moves\":[\"e2-e4\"]"));
}

TEST_F(LiveApi, FormsFromOtherSitesAndBadChoicesStartNoGame) {
  answer foreign = split(server->raw(
      "POST /play/new HTTP/1.0\r\nHost: localhost\r\nOrigin: http://evil.example\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 44\r\n\r\n"
      "name=Ann&opponent=person&side=white&minutes=5"));
  EXPECT_EQ(foreign.status, 403);
  EXPECT_TRUE(foreign.head.find("Set-Cookie") == std::string::npos);
  for (const char* form :
       {"name=Ann&opponent=person&side=white&minutes=0",
        "name=Ann&opponent=person&side=white&minutes=custom&custom=x",
        "opponent=person&side=white&minutes=5",
        "name=Ann&opponent=person&side=white&minutes=file&load=missing.brd"}) {
    answer a = ann.send("POST", "/play/new", form, "application/x-www-form-urlencoded");
    EXPECT_GE(a.status, 400) << form;
    EXPECT_TRUE(a.has("Back to the lobby")) << form;
    EXPECT_TRUE(a.head.find("Set-Cookie") == std::string::npos) << form;
  }
  // A reload of the address a form led to repeats nothing: GET only reads.
  EXPECT_EQ(ann.send("GET", "/play/new").status, 303);
}

}  // namespace
}  // namespace pages_test
