// A decided game stays decided: however it was decided and whichever seat
// is left afterwards, it is listed nowhere and no face seats anyone in it;
// and a rematch key its browser never claimed lapses when its seat is
// left, freeing that seat of the rematch instead of handing it on.
#include <gc.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "cookie_jar.h"
#include "game.h"
#include "game/scanned_members.h"
#include "in_process_site.h"
#include "pages_support.h"
#include "top_node.h"

namespace {

using reply = pages_test::answer;

// Black's lone pawn on a5 meets white's a-pawn: after h2-h3 a5-a4 a2-a3
// black has no move left and wins.
const char* const endgame =
    "W%0A60000+60000%0A--------%0A--------%0A--------%0Ap-------%0A--------"
    "%0A--------%0AP------P%0A--------%0A";

struct DecidedGames : public pages_test::faces_fixture {
  DecidedGames() : faces_fixture("decided") {}

  // A classic game of Ann's (white) against a person; its number.
  std::string classic() {
    std::string page =
        send(ann, "/new_game?name=Ann&side=white&opponent=Human").body;
    size_t at = page.find("http://h/") + 9;
    return page.substr(at, page.find('/', at) - at);
  }
  // A lobby game of Ann's (white) against a person, from the usual start
  // or from extra fields; its number.
  std::string live(const std::string& extra = "") {
    reply made = send(ann, "/play/new",
                      "name=Ann&side=white&minutes=5&opponent=person" + extra,
                      "application/x-www-form-urlencoded");
    std::smatch m;
    std::regex location("Location: /play/([0-9]+)");
    return std::regex_search(made.head, m, location) ? m[1].str() : "";
  }
  bool listed(const std::string& g) {
    return root->open_table()->contains(g.c_str()) ||
           send(cy, "/play").has("/play/" + g + "\"") ||
           send(cy, "/incomplete_games").has("/" + g + "/");
  }
};

std::string field(const std::string& json, const std::string& name) {
  std::regex r("\"" + name + "\":(\"[^\"]*\"|-?[0-9]+|true|false|null)");
  std::smatch m;
  return std::regex_search(json, m, r) ? m[1].str() : "";
}

TEST_F(DecidedGames, ADecidedGameIsListedNowhereAndSeatsNobody) {
  typedef std::string (*decide)(DecidedGames&);
  const struct {
    const char* how;
    decide play;  // answers the game's number; one of its seats is free
  } cases[] = {
      {"classic, resigned while waiting for an opponent",
       [](DecidedGames& t) {
         std::string g = t.classic();
         t.send(t.ann, "/" + g + "/0/player/0/forfeit");
         return g;
       }},
      {"classic, resigned, then the winner leaves",
       [](DecidedGames& t) {
         std::string g = t.classic();
         t.send(t.bob, "/" + g + "/attach?name=Bob");
         t.send(t.ann, "/" + g + "/0/player/0/forfeit");
         t.send(t.bob, "/" + g + "/0/player/1/detach");
         return g;
       }},
      {"classic, lost on time, then the loser leaves",
       [](DecidedGames& t) {
         std::string g = t.classic();
         t.send(t.bob, "/" + g + "/attach?name=Bob");
         t.send(t.ann, "/" + g + "/0/player/0/set_time?msecs=0");
         t.send(t.ann, "/" + g + "/show");
         t.send(t.ann, "/" + g + "/0/player/0/detach");
         return g;
       }},
      {"live, resigned while waiting for an opponent",
       [](DecidedGames& t) {
         std::string g = t.live();
         t.act(t.ann, g, "resign");
         return g;
       }},
      {"live, aborted, then the other leaves",
       [](DecidedGames& t) {
         std::string g = t.live();
         t.act(t.bob, g, "join", "{\"name\":\"Bob\"}");
         t.act(t.ann, g, "abort");
         t.act(t.bob, g, "leave");
         return g;
       }},
      {"live, no moves left, then the winner leaves",
       [](DecidedGames& t) {
         std::string g = t.live(std::string("&board_text=") + endgame);
         t.act(t.bob, g, "join", "{\"name\":\"Bob\"}");
         t.act(t.ann, g, "move", "{\"move\":\"h2-h3\"}");
         t.act(t.bob, g, "move", "{\"move\":\"a5-a4\"}");
         t.act(t.ann, g, "move", "{\"move\":\"a2-a3\"}");
         t.act(t.bob, g, "leave");
         return g;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    std::string g = c.play(*this);
    ASSERT_FALSE(g.empty());
    game* played = root->game_numbered(g.c_str());
    ASSERT_NE(played, nullptr);
    ASSERT_TRUE(played->finished());
    ASSERT_TRUE(played->seat_free(0) || played->seat_free(1));
    EXPECT_FALSE(listed(g));
    EXPECT_EQ(field(send(cy, "/" + g + "/api/state").body, "open"), "false");
    cookie_jar& stranger = cy;
    int free_seat = played->seat_free(0) ? 0 : 1;
    reply classic =
        send(stranger, "/" + g + "/" + std::to_string(played->number_moves()) +
                           "/player/" + std::to_string(free_seat) +
                           "/attach?name=Cy");
    EXPECT_EQ(classic.status, 400) << classic.body;
    EXPECT_TRUE(classic.has("This game is no longer open for joining."))
        << classic.body;
    reply joined = act(stranger, g, "join", "{\"name\":\"Cy\"}");
    EXPECT_EQ(joined.status, 409) << joined.body;
    EXPECT_EQ(joined.body, "{\"error\":\"The game is over.\"}");
    string key;
    EXPECT_EQ(played->take_seat(free_seat, "Cy", key),
              game::refusal::game_over);
    EXPECT_EQ(key.length(), 0);
    EXPECT_FALSE(listed(g));
    EXPECT_TRUE(played->seat_free(free_seat));
    stranger.clear();
    GC_gcollect();
  }
}

// Bob accepts Ann's offer; Ann leaves the old game before her browser
// claimed her key of the rematch: the key lapses, nobody who comes to the
// old game gets it, and her seat of the rematch is free for anyone.
TEST_F(DecidedGames, ARematchKeyLapsesWhenItsSeatIsLeft) {
  std::string g = live();
  ASSERT_EQ(act(bob, g, "join", "{\"name\":\"Bob\"}").status, 200);
  ASSERT_EQ(act(ann, g, "move", "{\"move\":\"e2-e3\"}").status, 200);
  ASSERT_EQ(act(bob, g, "resign").status, 200);
  ASSERT_EQ(act(ann, g, "rematch").status, 200);
  reply accepted = act(bob, g, "rematch");
  ASSERT_EQ(accepted.status, 200) << accepted.body;
  std::string next = field(accepted.body, "next_game");
  ASSERT_GT(next.size(), 2u);
  next = next.substr(1, next.size() - 2);
  // Ann's browser has not asked for the state since: it leaves at once.
  reply left = act(ann, g, "leave");
  ASSERT_EQ(left.status, 200) << left.body;
  EXPECT_EQ(ann.values.count("seat_" + next + "_1"), 0u);

  EXPECT_FALSE(listed(g));
  EXPECT_EQ(send(cy, "/" + g + "/1/player/0/attach?name=Cy").status, 400);
  EXPECT_EQ(act(cy, g, "join", "{\"name\":\"Cy\"}").status, 409);
  for (cookie_jar* jar : {&ann, &cy}) {
    reply seen = act(*jar, g, "rematch");  // a watcher's try: refused
    EXPECT_EQ(seen.status, 403);
    send(*jar, "/" + g + "/api/state");
    EXPECT_EQ(jar->values.count("seat_" + next + "_0") +
                  jar->values.count("seat_" + next + "_1"),
              0u);
  }
  // Black's seat of the rematch, Ann's, waits for someone else; Bob keeps
  // white's.
  game* rematch = root->game_numbered(next.c_str());
  ASSERT_NE(rematch, nullptr);
  EXPECT_TRUE(rematch->seat_free(1));
  EXPECT_TRUE(rematch->person_seated(0));
  EXPECT_TRUE(listed(next));
  reply joined = act(cy, next, "join", "{\"name\":\"Cy\"}");
  EXPECT_EQ(joined.status, 200) << joined.body;
  EXPECT_EQ(field(joined.body, "seat"), "\"black\"");
  EXPECT_EQ(act(bob, next, "move", "{\"move\":\"e2-e3\"}").status, 200);
}

}  // namespace
