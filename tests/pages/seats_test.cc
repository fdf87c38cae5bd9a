// Seats belong to players: the browser that takes a seat gets its key as a
// cookie, and every request that acts for a seat needs that key. Anyone can
// watch.
#include "pages_support.h"

namespace pages_test {
namespace {

class SeatsTest : public PagesTest {
 protected:
  void SetUp() override {
    // The cases start more games than one address may in a minute.
    ::setenv("ANTICHESS_CREATE_RATE", "0", 1);
    PagesTest::SetUp();
    ::unsetenv("ANTICHESS_CREATE_RATE");
  }
  // A request carrying exactly the given Cookie header value ("" for none);
  // a POST carries body as JSON.
  answer send(const std::string& method, const std::string& target,
              const std::string& cookie, const std::string& body = "") {
    std::string head = method + " " + target + " HTTP/1.0\r\n" +
                       (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n");
    if (method == "POST")
      head += "Content-Type: application/json\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n";
    return split(server->raw(head + "\r\n" + body));
  }
  answer with_cookie(const std::string& target, const std::string& cookie) {
    return send("GET", target, cookie);
  }
  bool refused(const answer& a, const std::string& game) {
    return a.status == 403 && a.has("This seat belongs to another player.") &&
           a.has(base() + game + "/display?player=");
  }
  // The Cookie value of the fixture's browser for game n's seats.
  std::string keys_of(const std::string& n) {
    std::string line = cookie_line("/" + n + "/");
    return line.empty() ? "" : line.substr(8, line.size() - 10);
  }
};

// Every word of a game, of its board and of its players, and every action of
// its JSON interface, as a stranger (no key), as the holder of another
// game's keys (sent under this game's names too) and as the seat's owner.
TEST_F(SeatsTest, OnlyTheSeatsKeyActsForIt) {
  struct word_case {
    const char* opponent;  // of the game the creator (white) starts
    const char* method;    // GET, or POST with a JSON body
    const char* target;    // after "/GAME"
    const char* body;
    bool open;             // anyone may: watching, taking a free seat
    int owner_status;      // what the owner's request answers
  };
  const word_case cases[] = {
      // The board's words.
      {"Computer", "GET", "/0/board/move?player=0&from=e2&to=e3", "", false, 200},
      {"Computer", "GET", "/0/board/select?player=0&square=e2", "", false, 200},
      // Nothing is selected: refused, but by the board.
      {"Computer", "GET", "/0/board/dest?player=0&square=e3", "", false, 400},
      // Saving a board file is no seat's action.
      {"Computer", "GET", "/0/board/save?file=kept", "", true, 200},
      // The players' words.
      {"Computer", "GET", "/0/player/0/set_name?name=Eve", "", false, 200},
      {"Computer", "GET", "/0/player/0/set_time?time=5", "", false, 200},
      {"Computer", "GET", "/0/player/0/forfeit", "", false, 200},
      {"Computer", "GET", "/0/player/0/detach", "", false, 200},
      {"Computer", "GET", "/0/player/0/no_such_word", "", false, 404},
      {"Computer", "GET", "/0/player/1/set_time?msecs=5", "", false, 200},
      {"Computer", "GET", "/0/player/1/set?can_go=y", "", false, 200},
      {"Computer", "GET", "/0/player/1/make_move", "", false, 200},
      {"Computer", "GET", "/0/player/1/set_name?name=Eve", "", false, 200},
      {"Human", "GET", "/0/player/1/set_name?name=Eve", "", false, 200},
      {"Human", "GET", "/0/player/1/forfeit", "", false, 200},
      // The free seat is not taken yet.
      {"Human", "GET", "/0/player/1/detach", "", false, 400},
      {"Human", "GET", "/0/player/1/attach?name=Cy", "", true, 200},
      // The game's words.
      {"Computer", "GET", "/move?move=e2-e3", "", false, 200},
      {"Computer", "GET", "/yield", "", false, 200},
      {"Computer", "GET", "/opponent_move", "", false, 200},
      {"Human", "GET", "/detach", "", false, 400},
      // Only a referee's game takes the referee's move: here not even its
      // creator may.
      {"Computer", "GET", "/ref_move?move=e2-e3", "", false, 403},
      {"Human", "GET", "/ref_move?move=e2-e3", "", false, 403},
      {"Computer", "GET", "/display?player=0", "", true, 200},
      {"Computer", "GET", "/display?player=1", "", true, 200},
      {"Computer", "GET", "/show", "", true, 200},
      {"Computer", "GET", "/game.pgn", "", true, 200},
      {"Human", "GET", "/attach?name=Cy", "", true, 200},
      // The JSON interface.
      {"Computer", "GET", "/api/state", "", true, 200},
      {"Computer", "POST", "/api/move", "{\"move\":\"e2-e3\"}", false, 200},
      {"Computer", "POST", "/api/resign", "{}", false, 200},
      {"Computer", "POST", "/api/computer", "{\"moves_by_itself\":false}",
       false, 200},
      {"Computer", "POST", "/api/name", "{\"name\":\"Eve\"}", false, 200},
      {"Computer", "POST", "/api/leave", "{}", false, 200},
      {"Human", "POST", "/api/name", "{\"name\":\"Eve\"}", false, 200},
      {"Human", "POST", "/api/join", "{\"name\":\"Cy\"}", true, 200},
  };
  // Another game's keys, both seats' (a game between two people).
  std::string m = start("name=Mo&opponent=Human&side=white&wtime=600");
  ASSERT_NE(m, "");
  const std::string m0 = cookies.values["seat_" + m + "_0"];
  const std::string m1 = cookies.values["seat_" + m + "_1"];
  for (const word_case& c : cases) {
    auto fresh = [&]() {
      return start(std::string("name=Ann&opponent=") + c.opponent +
                   "&side=white&wtime=600&btime=600");
    };
    auto others_keys = [&](const std::string& n) {
      return "seat_" + n + "_0=" + m0 + "; seat_" + n + "_1=" + m1 + "; seat_" +
             m + "_0=" + m0 + "; seat_" + m + "_1=" + m1;
    };
    std::string n = fresh();
    ASSERT_NE(n, "") << c.target;
    const std::string target = "/" + n + c.target;
    SCOPED_TRACE(std::string(c.method) + " " + c.opponent + " game " + c.target);
    if (c.open) {
      // Each on a game of its own: taking a free seat takes it.
      EXPECT_EQ(send(c.method, target, "", c.body).status, c.owner_status);
      std::string other = fresh(), own = fresh();
      ASSERT_NE(other, "");
      ASSERT_NE(own, "");
      answer a = send(c.method, "/" + other + c.target, others_keys(other),
                      c.body);
      EXPECT_EQ(a.status, c.owner_status) << a.body;
      a = send(c.method, "/" + own + c.target, keys_of(own), c.body);
      EXPECT_EQ(a.status, c.owner_status) << a.body;
      continue;
    }
    for (const std::string& cookie : {std::string(), others_keys(n)}) {
      answer a = send(c.method, target, cookie, c.body);
      if (c.method == std::string("GET"))
        EXPECT_TRUE(refused(a, n)) << cookie << "\n" << a.body;
      else
        EXPECT_EQ(a.status, 403) << cookie << "\n" << a.body;
    }
    // A watcher sees the game untouched: still at move 0, undecided, with
    // the names as they were, and the owner's seat still the owner's.
    answer watched = stranger_get("/" + n + "/display?player=0");
    EXPECT_EQ(watched.status, 200);
    EXPECT_EQ(move_number_of(watched.body), 0);
    EXPECT_FALSE(has_winner(watched.body));
    EXPECT_EQ(watched.body.find("Eve"), std::string::npos);
    answer owner = send(c.method, target, keys_of(n), c.body);
    EXPECT_EQ(owner.status, c.owner_status) << owner.body;
  }
}

TEST_F(SeatsTest, KeysAreCookiesPerGameAndSeat) {
  answer first;
  std::string n =
      start("name=Ann&opponent=Human&side=black&wtime=60&btime=60", &first);
  ASSERT_NE(n, "");
  // One browser that starts a game between two people holds both seats.
  for (int seat = 0; seat < 2; seat++) {
    std::regex line("Set-Cookie: seat_" + n + "_" + std::to_string(seat) +
                    "=([0-9a-f]{32}); Path=/" + n +
                    "/; HttpOnly; SameSite=Strict\n");
    EXPECT_TRUE(std::regex_search(first.head, line)) << first.head;
  }
  const std::string key0 = cookies.values["seat_" + n + "_0"];
  const std::string key1 = cookies.values["seat_" + n + "_1"];
  EXPECT_NE(key0, key1);
  // A second game's keys are its own, and the browser holds all four.
  std::string m = start("name=Bo&opponent=Human&side=white&wtime=60&btime=60");
  ASSERT_NE(m, "");
  EXPECT_EQ(cookies.values.size(), 4u);
  EXPECT_NE(cookies.values["seat_" + m + "_0"], key0);
  // One seat's key does not act for the other person's seat, nor another
  // game's key for this game.
  const std::string rename = "/" + n + "/0/player/0/set_name?name=Zed";
  EXPECT_EQ(with_cookie(rename, "seat_" + n + "_1=" + key1).status, 403);
  EXPECT_EQ(with_cookie(rename, "seat_" + n + "_0=" + key1).status, 403);
  EXPECT_EQ(
      with_cookie(rename, "seat_" + n + "_0=" + cookies.values["seat_" + m + "_0"])
          .status,
      403);
  EXPECT_EQ(with_cookie(rename, "other=1; seat_" + n + "_0=" + key0).status,
            200);
}

TEST_F(SeatsTest, DetachingGivesUpTheSeatAndAttachingTakesIt) {
  std::string n = start("name=Ann&opponent=Computer&side=white&wtime=60");
  ASSERT_NE(n, "");
  const std::string name = "seat_" + n + "_0";
  const std::string old_key = cookies.values[name];
  answer left = get("/" + n + "/0/player/0/detach");
  EXPECT_EQ(left.status, 200);
  EXPECT_NE(left.head.find("Set-Cookie: " + name + "=; Path=/" + n +
                           "/; Max-Age=0; HttpOnly; SameSite=Strict\n"),
            std::string::npos)
      << left.head;
  EXPECT_EQ(cookies.values.count(name), 0u);
  // The old key acts no more.
  const std::string rename = "/" + n + "/0/player/0/set_name?name=Zed";
  EXPECT_EQ(with_cookie(rename, name + "=" + old_key).status, 403);
  // Whoever takes the free seat gets a new key, without any cookie before.
  answer joined = stranger_get("/" + n + "/attach?name=Cy");
  ASSERT_EQ(joined.status, 200) << joined.body;
  std::smatch key;
  ASSERT_TRUE(std::regex_search(
      joined.head, key,
      std::regex("Set-Cookie: " + name + "=([0-9a-f]{32});")));
  EXPECT_NE(key[1].str(), old_key);
  EXPECT_EQ(with_cookie(rename, name + "=" + key[1].str()).status, 200);
  EXPECT_EQ(with_cookie(rename, name + "=" + old_key).status, 403);
  // Taken seats cannot be taken again.
  EXPECT_NE(stranger_get("/" + n + "/attach?name=Dee").status, 200);
}

// A server reached at an https address (behind the proxy that holds the
// certificate) marks every seat cookie it gives or takes back Secure, on
// both faces; at an http address the lines stay as they were (above).
TEST_F(SeatsTest, KeysAreSecureCookiesAtAnHttpsAddress) {
  server.reset();
  ::setenv("ANTICHESS_CREATE_RATE", "0", 1);
  server.reset(new server_process(dir_, ANTICHESS_BINARY, "https"));
  ::unsetenv("ANTICHESS_CREATE_RATE");
  ASSERT_EQ(base().rfind("https://localhost:", 0), 0u);
  answer first;
  std::string n =
      start("name=Ann&opponent=Human&side=black&wtime=60&btime=60", &first);
  ASSERT_NE(n, "");
  for (int seat = 0; seat < 2; seat++) {
    std::regex line("Set-Cookie: seat_" + n + "_" + std::to_string(seat) +
                    "=([0-9a-f]{32}); Path=/" + n +
                    "/; HttpOnly; SameSite=Strict; Secure\n");
    EXPECT_TRUE(std::regex_search(first.head, line)) << first.head;
  }
  std::string c = start("name=Ann&opponent=Computer&side=white&wtime=60");
  ASSERT_NE(c, "");
  answer left = get("/" + c + "/0/player/0/detach");
  EXPECT_NE(left.head.find("Set-Cookie: seat_" + c + "_0=; Path=/" + c +
                           "/; Max-Age=0; HttpOnly; SameSite=Strict; Secure\n"),
            std::string::npos)
      << left.head;
  // The lobby's form (its Origin the https address) and the live
  // interface's join.
  std::string origin = base().substr(0, base().size() - 1);
  std::string form = "name=Bo&opponent=person&side=white&minutes=5";
  answer lobby = split(server->raw(
      "POST /play/new HTTP/1.0\r\nOrigin: " + origin +
      "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form));
  ASSERT_EQ(lobby.status, 303) << lobby.body;
  std::smatch made;
  ASSERT_TRUE(std::regex_search(
      lobby.head, made,
      std::regex("Set-Cookie: seat_([0-9]+)_0=[0-9a-f]{32}; Path=/[0-9]+/; "
                 "HttpOnly; SameSite=Strict; Secure\r\n")))
      << lobby.head;
  answer joined = send("POST", "/" + made[1].str() + "/api/join", "",
                       "{\"name\": \"Cy\"}");
  ASSERT_EQ(joined.status, 200) << joined.body;
  EXPECT_TRUE(std::regex_search(
      joined.head, std::regex("Set-Cookie: seat_" + made[1].str() +
                              "_1=[0-9a-f]{32}; Path=/[0-9]+/; HttpOnly; "
                              "SameSite=Strict; Secure\r\n")))
      << joined.head;
}

TEST_F(SeatsTest, RefereeGamesNeedNoCookie) {
  answer a =
      stranger_get("/ref_new_game?name=Ref&side=white&wtime=60&btime=60");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.head.find("Set-Cookie"), std::string::npos);
  std::string n = a.body.substr(0, a.body.find('\n'));
  answer moved = stranger_get("/" + n + "/ref_move?move=e2-e3");
  EXPECT_EQ(moved.status, 200) << moved.body;
  // The referee may also have the computer move by itself.
  EXPECT_EQ(stranger_get("/" + n + "/1/player/1/set?can_go=y").status, 200);
}

}  // namespace
}  // namespace pages_test
