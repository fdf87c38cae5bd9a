// The live interface over the wire: starting games from /play, the JSON
// state as each viewer sees it, every action and its refusals, and a state
// request that waits for the opponent's move.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "antichess_board.h"
#include "chess_capture_move.h"
#include "event_loop.h"
#include "game.h"
#include "game_node.h"
#include "game/scanned_members.h"
#include "http_response.h"
#include "human_player.h"
#include "pages_support.h"
#include "request.h"
#include "play.h"
#include "top_node.h"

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

// A field whose value is an object without objects inside ("clocks").
std::string flat_object(const std::string& json, const std::string& name) {
  std::regex r("\"" + name + "\":(\\{[^{}]*\\})");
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
  // A lobby game of Ann's (white) with the given clock fields, whose black
  // seat Bob has taken; "" when it could not be made.
  std::string ann_against_bob(const std::string& clock = "minutes=5") {
    std::string g = start(ann, "name=Ann&opponent=person&side=white&" + clock);
    if (g.empty()) return g;
    answer joined = bob.act(g, "join", "{\"name\":\"Bob\"}");
    EXPECT_EQ(joined.status, 200) << joined.body;
    return joined.status == 200 ? g : "";
  }
};

// A lobby game between people is played by two: its creator, who holds
// both seats' keys, is offered no move and has none taken until the
// second seat is taken, nor while it is free again after a leave.
TEST_F(LiveApi, APeopleGameWaitsForItsSecondSeat) {
  std::string g = start(ann, "name=Ann&opponent=person&side=white&minutes=5");
  ASSERT_FALSE(g.empty());
  const std::string e4 = "{\"move\":\"e2-e4\"}";
  answer mine = ann.state(g);
  EXPECT_EQ(field(mine.body, "legal"), "[]");
  answer refused = ann.act(g, "move", e4);
  EXPECT_EQ(refused.status, 409);
  EXPECT_NE(refused.body.find("Your opponent has not joined yet"),
            std::string::npos)
      << refused.body;
  EXPECT_EQ(field(ann.state(g).body, "ply"), "0");

  ASSERT_EQ(bob.act(g, "join", "{\"name\":\"Bob\"}").status, 200);
  EXPECT_NE(field(ann.state(g).body, "legal"), "[]");
  answer moved = ann.act(g, "move", e4);
  EXPECT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(field(moved.body, "ply"), "1");

  ASSERT_EQ(bob.act(g, "move", "{\"move\":\"d7-d5\"}").status, 200);
  ASSERT_EQ(bob.act(g, "leave").status, 200);
  EXPECT_EQ(field(ann.state(g).body, "legal"), "[]");
  EXPECT_EQ(ann.act(g, "move", "{\"move\":\"e4-d5\"}").status, 409);
}

TEST_F(LiveApi, TheLobbyStartsGamesAndEachViewerSeesItsOwnState) {
  answer lobby = ann.send("GET", "/play");
  EXPECT_EQ(lobby.status, 200);
  for (const char* part :
       {"name=\"viewport\"", "<label for=\"name\">",
        "value=\"1\" data-increment=\"0\"", "value=\"3\" data-increment=\"2\"",
        "value=\"15\" data-increment=\"10\"", "name=\"increment\"",
        "name=\"fen\"", "name=\"board_text\"", "name=\"level\" value=\"8\"",
        "8 strongest", "No game is waiting"})
    EXPECT_TRUE(lobby.has(part)) << part;

  std::string g = start(ann, "name=Ann+Lee&opponent=person&side=white&minutes=5");
  ASSERT_FALSE(g.empty());
  // The creator holds both seats until the other is taken.
  EXPECT_EQ(ann.jar.values.count("seat_" + g + "_0"), 1u);
  EXPECT_EQ(ann.jar.values.count("seat_" + g + "_1"), 1u);

  answer screen = watcher.send("GET", "/play/" + g);
  EXPECT_EQ(screen.status, 200);
  EXPECT_TRUE(screen.has("data-api=\"/" + g + "/api/\""));
  // Each open game shows its time control, as the game screen writes it.
  EXPECT_TRUE(watcher.send("GET", "/play").has(
      "/play/" + g +
      "\">Play black against Ann Lee</a> <span class=\"control\">5+0</span>"));
  std::string quick =
      start(ann, "name=Ann&opponent=person&side=black&minutes=0.5&increment=2");
  ASSERT_FALSE(quick.empty());
  EXPECT_TRUE(watcher.send("GET", "/play").has(
      "/play/" + quick +
      "\">Play white against Ann</a> <span class=\"control\">1/2+2</span>"));
  EXPECT_EQ(watcher.send("GET", "/play/123").status, 404);

  answer mine = ann.state(g);
  EXPECT_EQ(mine.status, 200);
  EXPECT_NE(mine.head.find("Content-type: application/json"), std::string::npos);
  EXPECT_EQ(field(mine.body, "seat"), "\"white\"");
  EXPECT_EQ(field(mine.body, "to_move"), "\"white\"");
  EXPECT_EQ(field(mine.body, "board"),
            "[\"rnbqkbnr\",\"pppppppp\",\"........\",\"........\","
            "\"........\",\"........\",\"PPPPPPPP\",\"RNBQKBNR\"]");
  // No move is offered before the second seat is taken.
  EXPECT_EQ(field(mine.body, "legal"), "[]") << mine.body;
  EXPECT_TRUE(mine.has("\"clocks\":{\"white\":"));
  // A lobby game's clocks wait for both seats and each side's first move.
  EXPECT_TRUE(mine.has("\"running\":null"));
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
  std::string g = ann_against_bob();
  ASSERT_FALSE(g.empty());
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
  // The move named the version it was made at: its answer holds the moves
  // since.
  EXPECT_TRUE(made.has("\"moves_from\":2,\"moves\":[\"e4xd5\"]")) << made.body;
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

// The live board offers what the classic pages accept: a pawn's two-square
// step from a row other than its first.
TEST_F(LiveApi, ThePawnsTwoSquareStepIsOfferedFromAnyRow) {
  std::string g = start(ann, "name=Ann&opponent=person&side=white&minutes=5");
  ASSERT_FALSE(g.empty());
  EXPECT_EQ(bob.act(g, "join", "{\"name\":\"Bob\"}").status, 200);
  EXPECT_EQ(ann.act(g, "move", "{\"move\":\"e2-e3\"}").status, 200);
  EXPECT_EQ(bob.act(g, "move", "{\"move\":\"h7-h6\"}").status, 200);
  answer s = ann.state(g);
  EXPECT_TRUE(s.has("\"e3-e5\"")) << field(s.body, "legal");
  answer moved = ann.act(g, "move", "{\"move\":\"e3-e5\"}");
  EXPECT_EQ(moved.status, 200) << moved.body;
  EXPECT_EQ(field(moved.body, "board"),
            "[\"rnbqkbnr\",\"ppppppp.\",\".......p\",\"....P...\","
            "\"........\",\"........\",\"PPPP.PPP\",\"RNBQKBNR\"]");
}

TEST_F(LiveApi, AGameEndsWhenASideHasNoMovesLeft) {
  // White must take black's last piece; black then has no moves and wins.
  server->write_file("last.brd",
                     "W\n60000 60000\n--------\n--------\n--------\n---p----\n"
                     "----P---\n--------\n--------\n--------\n");
  std::string g = start(ann, "name=Ann&opponent=person&side=white&minutes=file&load=last.brd");
  ASSERT_FALSE(g.empty());
  ASSERT_EQ(bob.act(g, "join", "{\"name\":\"Bob\"}").status, 200);
  answer s = ann.state(g);
  EXPECT_EQ(field(s.body, "legal"), "[\"e4xd5\"]");
  // Before the first move no clock runs, none has been charged.
  EXPECT_EQ(flat_object(s.body, "clocks"),
            "{\"white\":60000,\"black\":60000,\"running\":null}")
      << s.body;
  answer done = ann.act(g, "move", "{\"move\":\"e4-d5\"}");
  EXPECT_TRUE(done.has("\"result\":{\"winner\":\"black\",\"reason\":\"no moves left\"}"))
      << done.body;
  EXPECT_TRUE(done.has("\"running\":null"));
}

// A move that leaves its own side without a move ends the game at once,
// though the other side is to move: no clock runs on.
TEST_F(LiveApi, NoClockRunsOnceTheGameIsOver) {
  server->write_file("blocked.brd",
                     "W\n60000 60000\n--------\n--------\n--------\n"
                     "----p---\n--------\n----P---\n--------\nk-------\n");
  std::string g = start(ann, "name=Ann&opponent=person&side=white&minutes=file&load=blocked.brd");
  ASSERT_FALSE(g.empty());
  EXPECT_EQ(bob.act(g, "join", "{\"name\":\"Bob\"}").status, 200);
  answer done = ann.act(g, "move", "{\"move\":\"e3-e4\"}");
  EXPECT_TRUE(done.has("\"result\":{\"winner\":\"white\",\"reason\":\"no moves left\"}"))
      << done.body;
  EXPECT_TRUE(done.has("\"running\":null")) << done.body;
  std::string stopped = flat_object(done.body, "clocks");
  EXPECT_NE(stopped, "") << done.body;
  EXPECT_EQ(flat_object(bob.state(g).body, "clocks"), stopped);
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
  std::string g = ann_against_bob();
  ASSERT_FALSE(g.empty());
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
  std::string g = ann_against_bob();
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

// A game may start from a pasted position or from the text of a board file
// the player's browser read; captures, promotions and the position as it
// started show in the state. A position that does not read starts nothing
// and says why.
TEST_F(LiveApi, AGameStartsFromAPastedPositionOrAnUploadedBoard) {
  std::string g = start(ann,
                        "name=Ann&opponent=person&side=black&minutes=3&increment=2"
                        "&fen=4k3%2F1P6%2F8%2F8%2F8%2F8%2F8%2F4K3+b+-+-+0+1");
  ASSERT_FALSE(g.empty());
  answer a = ann.state(g);
  EXPECT_EQ(field(a.body, "to_move"), "\"black\"");
  EXPECT_EQ(field(a.body, "start"),
            "[\"....k...\",\".P......\",\"........\",\"........\","
            "\"........\",\"........\",\"........\",\"....K...\"]");
  EXPECT_TRUE(a.has("\"start_ms\":180000")) << a.body;
  ASSERT_EQ(bob.act(g, "join", "{\"name\":\"Bob\"}").status, 200);
  ASSERT_EQ(ann.act(g, "move", "{\"move\":\"e8-d8\"}").status, 200);
  answer b = bob.act(g, "move", "{\"move\":\"b7-b8\"}");
  ASSERT_EQ(b.status, 200) << b.body;
  EXPECT_EQ(field(b.body, "san"), "[\"Kd8\",\"b8=Q\"]");
  EXPECT_EQ(field(b.body, "board"),
            "[\".Q.k....\",\"........\",\"........\",\"........\","
            "\"........\",\"........\",\"........\",\"....K...\"]");

  // A board file's text, with the clocks it records (CR LF line ends as a
  // browser may send them).
  std::string u = start(bob,
                        "name=Bob&opponent=person&side=white&minutes=file&board_text="
                        "W%0D%0A45000+30000%0D%0A--------%0D%0A--------%0D%0A"
                        "--------%0D%0A---p----%0D%0A----P---%0D%0A--------%0D%0A"
                        "--------%0D%0A--------%0D%0A");
  ASSERT_FALSE(u.empty());
  ASSERT_EQ(ann.act(u, "join", "{\"name\":\"Ann\"}").status, 200);
  answer c = bob.act(u, "move", "{\"move\":\"e4-d5\"}");
  ASSERT_EQ(c.status, 200) << c.body;
  EXPECT_EQ(field(c.body, "san"), "[\"exd5\"]");
  EXPECT_TRUE(c.has("\"start_ms\":45000")) << c.body;

  struct {
    const char* form;
    const char* says;
  } refused[] = {
      {"fen=8%2F8%2F8+w&minutes=3", "8 ranks of 8 squares"},
      {"fen=k7%2F8%2F8%2F8%2F8%2F8%2F8%2FK7+w&minutes=file", "no clocks"},
      {"fen=k7%2F8%2F8%2F8%2F8%2F8%2F8%2FK7+w&board_text=W&minutes=3",
       "not both"},
      {"board_text=W%0A60+60%0Axx&minutes=file", "position could not be read"},
  };
  for (const auto& r : refused) {
    answer no = ann.send("POST", "/play/new",
                         std::string("name=Ann&opponent=person&side=white&") + r.form,
                         "application/x-www-form-urlencoded");
    EXPECT_EQ(no.status, 400) << r.form;
    EXPECT_TRUE(no.has(r.says)) << r.form << "\n" << no.body;
    EXPECT_TRUE(no.head.find("Set-Cookie") == std::string::npos) << r.form;
  }
}

// A client that names the version it has gets only the moves made after
// it, and where they start; one that names none, or one the game never
// had, gets them all.
TEST_F(LiveApi, AnAnswerGivesTheMovesAfterTheVersionTheClientHas) {
  std::string g = ann_against_bob();
  ASSERT_FALSE(g.empty());
  const char* moves[] = {"g1-f3", "g8-f6", "f3-g1", "f6-g8", "b1-c3"};
  std::vector<long> at_ply = {version_of(ann.state(g).body)};
  for (int i = 0; i < 5; i++) {
    answer a = (i % 2 ? bob : ann).act(
        g, "move", std::string("{\"move\":\"") + moves[i] + "\"}");
    ASSERT_EQ(a.status, 200) << a.body;
    at_ply.push_back(version_of(a.body));
  }
  const std::string all =
      "[\"g1-f3\",\"g8-f6\",\"f3-g1\",\"f6-g8\",\"b1-c3\"]";
  // A name changes the version but not the moves.
  ASSERT_EQ(ann.act(g, "name", "{\"name\":\"Ann B\"}").status, 200);
  long now = version_of(ann.state(g).body);
  auto since = [&](const std::string& v) {
    return watcher.send("GET", "/" + g + "/api/state?since=" + v);
  };
  // The same moves as players read them, from the same place.
  const std::string all_san = "[\"Nf3\",\"Nf6\",\"Ng1\",\"Ng8\",\"Nc3\"]";
  struct {
    std::string since;
    std::string from, moves, san;
  } cases[] = {
      {std::to_string(at_ply[0]), "0", all, all_san},
      {std::to_string(at_ply[2]), "2", "[\"f3-g1\",\"f6-g8\",\"b1-c3\"]",
       "[\"Ng1\",\"Ng8\",\"Nc3\"]"},
      {std::to_string(at_ply[4]), "4", "[\"b1-c3\"]", "[\"Nc3\"]"},
      {std::to_string(at_ply[5]), "5", "[]", "[]"},
      {std::to_string(now + 1), "0", all, all_san},  // a version yet to come
      {"-3", "0", all, all_san},
      {"x", "0", all, all_san},
  };
  for (auto& c : cases) {
    answer a = since(c.since);
    EXPECT_EQ(a.status, 200) << c.since;
    EXPECT_EQ(field(a.body, "moves_from"), c.from) << c.since << "\n" << a.body;
    EXPECT_EQ(field(a.body, "moves"), c.moves) << c.since << "\n" << a.body;
    EXPECT_EQ(field(a.body, "san"), c.san) << c.since << "\n" << a.body;
    EXPECT_EQ(field(a.body, "start"),
              "[\"rnbqkbnr\",\"pppppppp\",\"........\",\"........\","
              "\"........\",\"........\",\"PPPPPPPP\",\"RNBQKBNR\"]");
    EXPECT_EQ(field(a.body, "ply"), "5") << c.since;
    EXPECT_TRUE(a.has("\"last\":{\"from\":\"b1\",\"to\":\"c3\"}")) << a.body;
  }
  answer whole = watcher.state(g);
  EXPECT_EQ(field(whole.body, "moves_from"), "0");
  EXPECT_EQ(field(whole.body, "moves"), all);

  // An action that names its version is answered with the moves since.
  answer made = bob.act(g, "move", "{\"move\":\"b8-c6\",\"version\":" +
                                       std::to_string(now) + "}");
  EXPECT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(field(made.body, "moves_from"), "5");
  EXPECT_EQ(field(made.body, "moves"), "[\"b8-c6\"]");
  EXPECT_EQ(field(made.body, "san"), "[\"Nc6\"]");
  // So is a refusal for a version the game has left: the screen catches up.
  answer stale = ann.act(g, "move", "{\"move\":\"a2-a3\",\"version\":" +
                                        std::to_string(at_ply[4]) + "}");
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(field(stale.body, "moves_from"), "4");
  EXPECT_EQ(field(stale.body, "moves"), "[\"b1-c3\",\"b8-c6\"]");
  // Without a version an action's answer holds every move.
  answer plain = ann.act(g, "move", "{\"move\":\"a2-a3\"}");
  EXPECT_EQ(field(plain.body, "moves_from"), "0");
  EXPECT_EQ(field(plain.body, "moves"),
            "[\"g1-f3\",\"g8-f6\",\"f3-g1\",\"f6-g8\",\"b1-c3\",\"b8-c6\","
            "\"a2-a3\"]");
}

// The live interface in-process, on games made directly: two people's
// seats on the usual board, the game acting for any seat as a referee's
// does.
// A lobby game's clocks are fair: none runs before both seats are taken,
// and each side's first move is free; from then on the side to move pays.
TEST_F(LiveApi, ClocksWaitForBothSeatsAndEachSidesFirstMove) {
  std::string g = start(ann, "name=Ann&opponent=person&side=white&minutes=5");
  ASSERT_FALSE(g.empty());
  const std::string untouched = "\"white\":300000,\"black\":300000,\"running\":null";
  // Nobody has joined: however often it is asked, no clock has moved.
  for (int i = 0; i < 3; i++)
    EXPECT_TRUE(watcher.state(g).has(untouched)) << i;
  ASSERT_EQ(bob.act(g, "join", "{\"name\":\"Bob\"}").status, 200);
  EXPECT_TRUE(ann.state(g).has(untouched));
  answer first = ann.act(g, "move", "{\"move\":\"e2-e3\"}");
  EXPECT_TRUE(first.has(untouched)) << first.body;
  answer second = bob.act(g, "move", "{\"move\":\"e7-e6\"}");
  // White's clock runs from black's first move on; black's own cost nothing.
  EXPECT_TRUE(second.has("\"black\":300000,\"running\":\"white\"")) << second.body;
  answer third = ann.act(g, "move", "{\"move\":\"d2-d3\"}");
  EXPECT_TRUE(third.has("\"running\":\"black\"")) << third.body;
  EXPECT_EQ(field(third.body, "increment_ms"), "0");

  // A seat left holds the clocks again; taken, they go on.
  ASSERT_EQ(bob.act(g, "leave").status, 200);
  EXPECT_TRUE(watcher.state(g).has("\"running\":null"));
  ASSERT_EQ(watcher.act(g, "join", "{\"name\":\"Cy\"}").status, 200);
  EXPECT_TRUE(watcher.state(g).has("\"running\":\"black\""));
}

// Against the computer its seat counts as taken, and its first move is
// free too.
TEST_F(LiveApi, TheComputersFirstMoveIsFree) {
  std::string g = start(ann, "name=Ann&opponent=computer&side=black&minutes=1&level=1");
  ASSERT_FALSE(g.empty());
  answer s = ann.state(g);
  for (int i = 0; i < 100 && field(s.body, "ply") == "0"; i++)
    s = ann.send("GET", "/" + g + "/api/state?since=" +
                            std::to_string(version_of(s.body)));
  ASSERT_EQ(field(s.body, "ply"), "1") << s.body;
  EXPECT_TRUE(s.has("\"white\":60000,\"black\":60000,\"running\":null")) << s.body;
}

// Until both sides have moved, a seated player may call the game off.
TEST_F(LiveApi, AGameIsAbortedOnlyBeforeBothSidesHaveMoved) {
  std::string g = ann_against_bob();
  ASSERT_FALSE(g.empty());
  EXPECT_EQ(field(ann.state(g).body, "can_abort"), "true");
  EXPECT_EQ(field(watcher.state(g).body, "can_abort"), "false");
  EXPECT_EQ(watcher.act(g, "abort").status, 403);
  ASSERT_EQ(ann.act(g, "move", "{\"move\":\"e2-e3\"}").status, 200);
  answer aborted = bob.act(g, "abort");
  EXPECT_EQ(aborted.status, 200) << aborted.body;
  EXPECT_TRUE(aborted.has("\"result\":{\"winner\":null,\"reason\":\"aborted\"}"))
      << aborted.body;
  EXPECT_TRUE(aborted.has("\"running\":null"));
  EXPECT_EQ(field(aborted.body, "legal"), "[]");
  EXPECT_EQ(field(aborted.body, "can_abort"), "false");
  EXPECT_TRUE(aborted.has("Bob aborted the game."));
  EXPECT_EQ(bob.act(g, "move", "{\"move\":\"e7-e6\"}").status, 409);
  answer again = ann.act(g, "abort");
  EXPECT_EQ(again.status, 409);
  EXPECT_TRUE(again.has("The game is over.")) << again.body;
  EXPECT_EQ(ann.act(g, "resign").status, 409);

  // Once both have moved it is too late: resigning is what is left.
  std::string h = ann_against_bob();
  ASSERT_FALSE(h.empty());
  ASSERT_EQ(ann.act(h, "move", "{\"move\":\"e2-e3\"}").status, 200);
  ASSERT_EQ(bob.act(h, "move", "{\"move\":\"e7-e6\"}").status, 200);
  answer late = ann.act(h, "abort");
  EXPECT_EQ(late.status, 409);
  EXPECT_TRUE(late.has("can no longer be aborted")) << late.body;
  EXPECT_EQ(field(late.body, "result"), "null");

  // A game aborted before anyone joined is no longer offered.
  std::string lone = start(ann, "name=Ann&opponent=person&side=black&minutes=5");
  ASSERT_TRUE(watcher.send("GET", "/play").has("/play/" + lone + "\""));
  ASSERT_EQ(ann.act(lone, "abort").status, 200);
  EXPECT_FALSE(watcher.send("GET", "/play").has("/play/" + lone + "\""));
  EXPECT_EQ(watcher.act(lone, "join", "{\"name\":\"Eve\"}").status, 409);
}

// Two people rematch a finished game: an offer, declined, made again and
// accepted; the new game swaps the colours, keeps the clocks, and each
// browser holds its own new seat (the offerer's comes with its next state).
TEST_F(LiveApi, TwoPeopleRematchWithColoursSwapped) {
  std::string g = ann_against_bob("minutes=3&increment=2");
  ASSERT_FALSE(g.empty());
  // Not before the game is over.
  EXPECT_EQ(ann.act(g, "rematch").status, 409);
  ASSERT_EQ(ann.act(g, "move", "{\"move\":\"e2-e3\"}").status, 200);
  ASSERT_EQ(bob.act(g, "resign").status, 200);
  EXPECT_EQ(field(ann.state(g).body, "rematch_offer"), "null");
  EXPECT_EQ(watcher.act(g, "rematch").status, 403);
  EXPECT_EQ(watcher.act(g, "decline_rematch").status, 403);
  EXPECT_EQ(bob.act(g, "decline_rematch").status, 409);  // nothing offered

  answer offered = ann.act(g, "rematch");
  EXPECT_EQ(offered.status, 200) << offered.body;
  EXPECT_EQ(field(offered.body, "rematch_offer"), "\"white\"");
  EXPECT_EQ(field(bob.state(g).body, "rematch_offer"), "\"white\"");
  EXPECT_EQ(field(bob.state(g).body, "next_game"), "null");
  // The offerer cannot answer its own offer.
  EXPECT_EQ(ann.act(g, "decline_rematch").status, 409);
  answer declined = bob.act(g, "decline_rematch");
  EXPECT_EQ(declined.status, 200) << declined.body;
  answer seen = ann.state(g);
  EXPECT_EQ(field(seen.body, "rematch_offer"), "null");
  EXPECT_EQ(field(seen.body, "rematch_declined"), "true");
  EXPECT_TRUE(seen.has("Bob declined the rematch.")) << seen.body;

  ASSERT_EQ(ann.act(g, "rematch").status, 200);
  EXPECT_EQ(field(bob.state(g).body, "rematch_declined"), "false");
  answer accepted = bob.act(g, "rematch");
  ASSERT_EQ(accepted.status, 200) << accepted.body;
  std::string next = field(accepted.body, "next_game");
  ASSERT_GT(next.size(), 2u) << accepted.body;
  ASSERT_EQ(next.front(), '"');
  next = next.substr(1, next.size() - 2);
  EXPECT_EQ(field(accepted.body, "rematch_offer"), "null");
  // Once made, a rematch is not made again.
  EXPECT_EQ(ann.act(g, "rematch").status, 409);
  // Bob's answer gave him white's key of the new game; Ann gets black's
  // with her next state of the old one, and only once.
  EXPECT_EQ(bob.jar.values.count("seat_" + next + "_0"), 1u);
  EXPECT_EQ(bob.jar.values.count("seat_" + next + "_1"), 0u);
  EXPECT_EQ(ann.jar.values.count("seat_" + next + "_1"), 0u);
  EXPECT_EQ(field(ann.state(g).body, "next_game"), "\"" + next + "\"");
  EXPECT_EQ(ann.jar.values.count("seat_" + next + "_1"), 1u);
  EXPECT_EQ(ann.jar.values.count("seat_" + next + "_0"), 0u);
  std::string ann_key = ann.jar.values["seat_" + next + "_1"];
  ann.state(g);
  EXPECT_EQ(ann.jar.values["seat_" + next + "_1"], ann_key);
  // A watcher of the old game gets no key.
  watcher.state(g);
  EXPECT_EQ(watcher.jar.values.count("seat_" + next + "_0") +
                watcher.jar.values.count("seat_" + next + "_1"),
            0u);

  answer b = bob.state(next);
  EXPECT_EQ(field(b.body, "seat"), "\"white\"");
  EXPECT_EQ(field(ann.state(next).body, "seat"), "\"black\"");
  EXPECT_TRUE(b.has("\"side\":\"white\",\"name\":\"Bob\",\"kind\":\"person\",\"taken\":true,\"start_ms\":180000"))
      << b.body;
  EXPECT_TRUE(b.has("\"side\":\"black\",\"name\":\"Ann\",\"kind\":\"person\",\"taken\":true,\"start_ms\":180000"))
      << b.body;
  EXPECT_EQ(field(b.body, "increment_ms"), "2000");
  EXPECT_EQ(field(b.body, "live"), "true");
  EXPECT_EQ(field(b.body, "result"), "null");
  EXPECT_FALSE(watcher.send("GET", "/play").has("/play/" + next + "\""));
  // Each moves its own side, and only that.
  EXPECT_EQ(ann.act(next, "move", "{\"move\":\"e2-e3\"}").status, 409);
  EXPECT_EQ(bob.act(next, "move", "{\"move\":\"e2-e3\"}").status, 200);
  EXPECT_EQ(bob.act(next, "move", "{\"move\":\"e7-e6\"}").status, 409);
  EXPECT_EQ(ann.act(next, "move", "{\"move\":\"e7-e6\"}").status, 200);
}

// A rematch against the computer is the lobby's: the action refuses it.
TEST_F(LiveApi, TheRematchActionIsForTwoPeople) {
  std::string g = start(ann, "name=Ann&opponent=computer&side=white&minutes=5&level=1");
  ASSERT_FALSE(g.empty());
  ASSERT_EQ(ann.act(g, "resign").status, 200);
  answer a = ann.act(g, "rematch");
  EXPECT_EQ(a.status, 409) << a.body;
  EXPECT_EQ(field(a.body, "rematch_offer"), "null");
}

// The increment: a lobby field of whole seconds, added after every move
// made while the mover's clock runs.
TEST_F(LiveApi, EachPaidMoveEarnsTheIncrement) {
  struct {
    const char* increment;
    int status;
  } forms[] = {{"61", 400}, {"-1", 400}, {"2.5", 400}, {"x", 400}, {"", 303}, {"60", 303}};
  for (const auto& f : forms) {
    answer a = ann.send("POST", "/play/new",
                        std::string("name=Ann&opponent=person&side=white&minutes=1&increment=") +
                            f.increment,
                        "application/x-www-form-urlencoded");
    EXPECT_EQ(a.status, f.status) << f.increment << a.body;
    if (f.status == 400) {
      EXPECT_TRUE(a.has("Not started")) << a.body;
    }
  }
  std::string g = start(ann, "name=Ann&opponent=person&side=white&minutes=1&increment=2");
  ASSERT_FALSE(g.empty());
  EXPECT_EQ(field(ann.state(g).body, "increment_ms"), "2000");
  ASSERT_EQ(bob.act(g, "join", "{\"name\":\"Bob\"}").status, 200);
  ASSERT_EQ(ann.act(g, "move", "{\"move\":\"e2-e3\"}").status, 200);
  // The first moves were free and earned nothing.
  answer free = bob.act(g, "move", "{\"move\":\"e7-e6\"}");
  EXPECT_TRUE(free.has("\"black\":60000,")) << free.body;
  // White's second move was paid for: its clock is above the start (two
  // seconds added, far more than the request took).
  answer paid = ann.act(g, "move", "{\"move\":\"d2-d3\"}");
  long white = std::stol(field(paid.body.substr(paid.body.find("\"clocks\"")), "white"));
  EXPECT_GT(white, 60000) << paid.body;
  EXPECT_LE(white, 62000) << paid.body;
}

// A premove waits for the opponent's move and is played at once in the
// same step, or dropped when the rules then refuse it; only its owner
// sees it.
TEST_F(LiveApi, APremoveIsPlayedAtOnceOrDropped) {
  std::string g = ann_against_bob();
  ASSERT_FALSE(g.empty());
  // On one's own turn, a premove is refused; bad text too.
  EXPECT_EQ(ann.act(g, "premove", "{\"move\":\"e2-e3\"}").status, 409);
  EXPECT_EQ(bob.act(g, "premove", "{\"move\":\"z9\"}").status, 400);
  EXPECT_EQ(watcher.act(g, "premove", "{\"move\":\"e7-e6\"}").status, 403);
  // Black asks for e7-e6, then replaces it; white sees nothing of it.
  ASSERT_EQ(bob.act(g, "premove", "{\"move\":\"a7-a6\"}").status, 200);
  answer set = bob.act(g, "premove", "{\"move\":\"e7-e6\"}");
  EXPECT_EQ(field(set.body, "premove"), "\"e7-e6\"") << set.body;
  EXPECT_EQ(field(ann.state(g).body, "premove"), "null");
  EXPECT_EQ(field(watcher.state(g).body, "premove"), "null");
  answer moved = ann.act(g, "move", "{\"move\":\"e2-e3\"}");
  EXPECT_EQ(field(moved.body, "ply"), "2") << moved.body;
  EXPECT_TRUE(moved.has("\"moves\":[\"e2-e3\",\"e7-e6\"]")) << moved.body;
  EXPECT_EQ(field(moved.body, "to_move"), "\"white\"");
  EXPECT_EQ(field(bob.state(g).body, "premove"), "null");
  // Black's premove played its first move: white's clock runs now.
  EXPECT_TRUE(moved.has("\"running\":\"white\"")) << moved.body;

  // One the position then refuses is dropped: black wants b7-b6, but
  // white's Bf1-a6 makes a capture compulsory.
  ASSERT_EQ(bob.act(g, "premove", "{\"move\":\"b7-b6\"}").status, 200);
  answer forced = ann.act(g, "move", "{\"move\":\"f1-a6\"}");
  EXPECT_EQ(field(forced.body, "ply"), "3") << forced.body;
  answer black = bob.state(g);
  EXPECT_EQ(field(black.body, "premove"), "null");
  EXPECT_EQ(field(black.body, "to_move"), "\"black\"");
  EXPECT_TRUE(black.has("\"running\":\"black\"")) << black.body;

  // An empty move takes one back.
  ASSERT_EQ(bob.act(g, "move", "{\"move\":\"b7xa6\"}").status, 200);
  ASSERT_EQ(bob.act(g, "premove", "{\"move\":\"a6-a5\"}").status, 200);
  answer cancelled = bob.act(g, "premove", "{\"move\":\"\"}");
  EXPECT_EQ(field(cancelled.body, "premove"), "null");
  ASSERT_EQ(ann.act(g, "move", "{\"move\":\"d2-d3\"}").status, 200);
  EXPECT_EQ(field(bob.state(g).body, "to_move"), "\"black\"");
}

class LiveGame : public ::testing::Test {
 protected:
  scanned_members<LiveGame> scanned{this};
  top_node* root = new top_node("http://h/", "/a/");

  game* make(bool seated) {
    std::istringstream rows(
        "rnbqkbnr\npppppppp\n--------\n--------\n"
        "--------\n--------\nPPPPPPPP\nRNBQKBNR\n");
    game* g = new game(new antichess_board(rows),
                       new human_player("Ann", 300000, root, !seated),
                       new human_player("Bob", 300000, root, !seated),
                       "http://h/21/", "", true);
    g->mark_refereed();
    return g;
  }
  // A request's head as the serving loop hands it on: a POST with its
  // JSON body, or a GET.
  static request* head(const std::string& body = "") {
    if (body.empty()) return request::get_of("/21/api/");
    return request::post_of("/21/api/", body.c_str(), "application/json");
  }
  static answer ask(game* g, const std::string& uri,
                    request* h = head()) {
    http_response* r = game_api(*g, string(uri.c_str()), h, nullptr);
    answer a;
    a.status = r->code();
    std::ostringstream body;
    r->body(body);
    a.body = body.str();
    return a;
  }
};

// The wait of a state request ends by the running clock's end, but never
// before a sane minimum: a clock at zero that nobody has settled (the
// computer still thinks) would otherwise have every request answered at
// once, and a screen asking again at once would make a storm.
TEST_F(LiveGame, AStateRequestWaitsEvenWhenTheRunningClockShowsNoTime) {
  game* g = make(true);
  ASSERT_TRUE(g->get_player(0)->clock_running());
  std::string since = "state?since=" + std::to_string(g->version());
  long long before = monotonic_ms();
  http_response* plenty = game_api(*g, string(since.c_str()), head(), nullptr);
  EXPECT_GE(plenty->wait_deadline_ms(), before + state_wait_ms);
  EXPECT_TRUE(plenty->waiting());

  for (long long us : {0LL, -5000000LL}) {
    g->get_player(0)->restore_time_us(us);
    before = monotonic_ms();
    http_response* none = game_api(*g, string(since.c_str()), head(), nullptr);
    EXPECT_GE(none->wait_deadline_ms(), before + state_min_wait_ms) << us;
    EXPECT_TRUE(none->waiting()) << us;
  }
}

// Every watcher of a version is given the same text; the clocks in it are
// read afresh, and a change of the game is seen at once.
TEST_F(LiveGame, WatchersShareTheStateOfAVersionWithFreshClocks) {
  game* g = make(false);  // no seat taken: no clock runs
  ASSERT_FALSE(g->get_player(0)->clock_running());
  answer one = ask(g, "state"), two = ask(g, "state");
  EXPECT_EQ(one.body, two.body);
  EXPECT_TRUE(one.has("\"name\":\"Bob\""));

  g->get_player(1)->set_name("Bea");
  answer renamed = ask(g, "state");
  EXPECT_GT(version_of(renamed.body), version_of(one.body));
  EXPECT_TRUE(renamed.has("\"name\":\"Bea\"")) << renamed.body;
  EXPECT_EQ(ask(g, "state").body, renamed.body);

  // A clock set without a new version shows in the next answer.
  long v = version_of(renamed.body);
  g->get_player(0)->restore_time_us(123456000LL);
  answer later = ask(g, "state");
  EXPECT_EQ(version_of(later.body), v);
  EXPECT_TRUE(later.has("\"clocks\":{\"white\":123456,\"black\":300000"))
      << later.body;
}

// The game takes 2,000 moves at most; the next is refused on both faces
// with the reason, and the clock of the side to move, still running,
// decides the game.
TEST_F(LiveGame, AGameStopsTakingMovesAtItsLimit) {
  game* g = make(true);
  const int shuffle[4][4] = {{6, 0, 5, 2}, {6, 7, 5, 5}, {5, 2, 6, 0},
                             {5, 5, 6, 7}};  // Ng1-f3 Ng8-f6 Nf3-g1 Nf6-g8
  const chess_display_board* b = tag_cast<chess_display_board>(*g->get_board());
  for (int i = 0; i < game::max_plies; i++) {
    const int* s = shuffle[i % 4];
    chess_capture_move m(square_at(s[0], s[1]), square_at(s[2], s[3]), b);
    ASSERT_EQ(g->apply(m, i % 2), move_made) << i;
  }
  EXPECT_EQ(g->number_moves(), 2000);
  EXPECT_TRUE(g->is_to_move(0));

  answer s = ask(g, "state");
  EXPECT_EQ(field(s.body, "legal"), "[]");
  EXPECT_EQ(field(s.body, "result"), "null");
  answer refused = ask(g, "move", head("{\"move\":\"g1-f3\"}"));
  EXPECT_EQ(refused.status, 409);
  EXPECT_TRUE(refused.has("\"error\":\"The game has reached its limit of 2000 "
                          "moves.\""))
      << refused.body;
  // The classic face: the move is refused and the log says why.
  game_node(g, nullptr).get(string("2000/board/move?player=0&from=g1&to=f3"), head());
  EXPECT_EQ(g->number_moves(), 2000);
  bool told = false;
  for (int i = 0; i < g->get_messages().length(); i++)
    told |= g->get_messages()[i]->words == string(game::ply_limit_text);
  EXPECT_TRUE(told);

  // Nothing else changed: white's clock runs on and decides the game.
  EXPECT_TRUE(g->get_player(0)->clock_running());
  g->get_player(0)->restore_time_us(0);
  // The request reaches the game, which settles the clocks before its
  // answer is made.
  game_node(g, nullptr).get(string("api/state"), head());
  answer over = ask(g, "state");
  EXPECT_TRUE(over.has("\"result\":{\"winner\":\"black\",\"reason\":\"time\"}"))
      << over.body;
}

}  // namespace
}  // namespace pages_test
