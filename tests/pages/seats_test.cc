// Seats belong to players: the browser that takes a seat gets its key as a
// cookie, and every request that acts for a seat needs that key. Anyone can
// watch.
#include "pages_support.h"

namespace pages_test {
namespace {

class SeatsTest : public PagesTest {
 protected:
  // A request carrying exactly the given Cookie header value ("" for none).
  answer with_cookie(const std::string& target, const std::string& cookie) {
    return split(server->raw(
        "GET " + target + " HTTP/1.0\r\n" +
        (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n"));
  }
  bool refused(const answer& a, const std::string& game) {
    return a.status == 403 && a.has("This seat belongs to another player.") &&
           a.has(base() + game + "/display?player=");
  }
};

TEST_F(SeatsTest, OnlyTheSeatsKeyActsForIt) {
  struct acting {
    const char* opponent;  // of the game the creator (white) starts
    const char* target;    // after "/GAME"
    int owner_status;      // what the owner's request answers
  };
  const acting cases[] = {
      {"Computer", "/0/board/move?player=0&from=e2&to=e3", 200},
      {"Computer", "/0/board/select?player=0&square=e2", 200},
      // Nothing is selected: refused, but by the board.
      {"Computer", "/0/board/dest?player=0&square=e3", 400},
      {"Computer", "/0/player/0/set_name?name=Eve", 200},
      {"Computer", "/0/player/0/set_time?time=5", 200},
      {"Computer", "/0/player/0/forfeit", 200},
      {"Computer", "/0/player/0/detach", 200},
      {"Computer", "/0/player/1/set_time?msecs=5", 200},  // the computer's seat
      {"Computer", "/0/player/1/set?can_go=y", 200},
      {"Computer", "/0/player/1/make_move", 200},
      {"Computer", "/0/player/1/set_name?name=Eve", 200},
      {"Computer", "/move?move=e2-e3", 200},
      {"Computer", "/yield", 200},
      {"Computer", "/opponent_move", 200},
      {"Human", "/detach", 400},  // the free seat is not taken yet
      {"Human", "/0/player/1/set_name?name=Eve", 200},  // the free seat
      {"Human", "/0/player/1/forfeit", 200},
  };
  for (const acting& c : cases) {
    std::string n = start(std::string("name=Ann&opponent=") + c.opponent +
                          "&side=white&wtime=600&btime=600");
    ASSERT_NE(n, "") << c.target;
    const std::string target = "/" + n + c.target;
    answer stranger = stranger_get(target);
    EXPECT_TRUE(refused(stranger, n)) << target << "\n" << stranger.body;
    // A watcher sees the game untouched: still at move 0, undecided, with
    // the names as they were.
    answer watched = stranger_get("/" + n + "/display?player=0");
    EXPECT_EQ(watched.status, 200) << target;
    EXPECT_EQ(move_number_of(watched.body), 0) << target;
    EXPECT_FALSE(has_winner(watched.body)) << target;
    EXPECT_EQ(watched.body.find("Eve"), std::string::npos) << target;
    // The owner's request is served.
    answer owner = get(target);
    EXPECT_EQ(owner.status, c.owner_status) << target << "\n" << owner.body;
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
