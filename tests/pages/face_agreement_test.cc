// Where the two faces once answered the same question differently: one
// table of cases, each asked through the classic pages and through the
// JSON interface. Each face answers in its own words, but the game comes
// out the same: the move made or not, the game decided or not, a seat
// offered or not (on the classic list of incomplete games, in the live
// lobby and in the state's "open" alike).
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

struct Faces : public pages_test::faces_fixture {
  Faces() : faces_fixture("faces") {}

  // A classic game Ann starts against a person (she holds both seats
  // until someone takes the free one); its number.
  std::string classic() {
    std::string page =
        send(ann, "/new_game?name=Ann&side=white&opponent=Human").body;
    size_t at = page.find("http://h/") + 9;
    return page.substr(at, page.find('/', at) - at);
  }
  // A live game Ann starts from the lobby against a person; its number.
  std::string live() {
    reply made = send(ann, "/play/new",
                      "name=Ann&side=white&minutes=5&opponent=person",
                      "application/x-www-form-urlencoded");
    std::smatch m;
    std::regex location("Location: /play/([0-9]+)");
    return std::regex_search(made.head, m, location) ? m[1].str() : "";
  }
  // Whether each face offers a seat of g: the classic list of incomplete
  // games, the live lobby's list and the state's "open".
  bool classic_offers(const std::string& g) {
    return send(cy, "/incomplete_games").has("http://h/" + g + "/");
  }
  bool lobby_offers(const std::string& g) {
    return send(cy, "/play").has("/" + g + "/api/");
  }
  bool state_offers(const std::string& g) {
    return send(cy, "/" + g + "/api/state").has("\"open\":true");
  }
};

typedef std::string (*provoke)(Faces&, reply&);

// Bob takes the free seat; Ann moves by text through the classic game's
// word.
std::string classic_move_text(Faces& t, const char* text, reply& r) {
  std::string g = t.classic();
  t.send(t.bob, "/" + g + "/attach?name=Bob");
  r = t.send(t.ann, "/" + g + "/move?move=" + text);
  return g;
}

std::string live_move_text(Faces& t, const char* text, reply& r) {
  std::string g = t.live();
  t.act(t.bob, g, "join", "{\"name\":\"Bob\"}");
  r = t.act(t.ann, g, "move", std::string("{\"move\":\"") + text + "\"}");
  return g;
}

TEST_F(Faces, OneOutcomeInEachFacesWords) {
  const struct {
    const char* what;
    provoke classic;
    const char* classic_words;  // in the classic answer (status 200 unless
    int classic_status;         // said otherwise)
    provoke json;
    int json_status;
    const char* json_words;
    int plies;     // moves made, on both faces
    bool decided;  // the game is over
    bool offered;  // a seat is offered, on every list and in the state
  } cases[] = {
      // One reading of a move text (read_move_text in rules/): two squares
      // with one character between; joined squares are no move on either
      // face.
      {"e2-e4",
       [](Faces& t, reply& r) { return classic_move_text(t, "e2-e4", r); },
       "Last move: ", 200,
       [](Faces& t, reply& r) { return live_move_text(t, "e2-e4", r); }, 200,
       "\"ply\":1,", 1, false, false},
      {"e2e4",  // no move: the classic page shows the game unchanged
       [](Faces& t, reply& r) { return classic_move_text(t, "e2e4", r); },
       "Ann: Time remaining", 200,
       [](Faces& t, reply& r) { return live_move_text(t, "e2e4", r); }, 400,
       "{\"error\":\"A move names two squares, like e2-e4.\"}", 0, false,
       false},
      {"e2xe4",
       [](Faces& t, reply& r) { return classic_move_text(t, "e2xe4", r); },
       "Last move: ", 200,
       [](Faces& t, reply& r) { return live_move_text(t, "e2xe4", r); }, 200,
       "\"ply\":1,", 1, false, false},
      {"e2-e",  // no move: the classic page shows the game unchanged
       [](Faces& t, reply& r) { return classic_move_text(t, "e2-e", r); },
       "Ann: Time remaining", 200,
       [](Faces& t, reply& r) { return live_move_text(t, "e2-e", r); }, 400,
       "{\"error\":\"A move names two squares, like e2-e4.\"}", 0, false,
       false},
      {"joining a decided game",
       [](Faces& t, reply& r) {
         std::string g = t.classic();
         t.send(t.ann, "/" + g + "/yield");
         r = t.send(t.cy, "/" + g + "/attach?name=Cy");
         return g;
       },
       "This game is no longer open for joining.", 400,
       [](Faces& t, reply& r) {
         std::string g = t.live();
         t.act(t.ann, g, "resign");
         r = t.act(t.cy, g, "join", "{\"name\":\"Cy\"}");
         return g;
       },
       409, "{\"error\":\"The game is over.\"", 0, true, false},
      {"joining once one seat is left",
       [](Faces& t, reply& r) {
         std::string g = t.classic();
         t.send(t.bob, "/" + g + "/attach?name=Bob");
         t.send(t.bob, "/" + g + "/0/player/1/detach");
         r = t.send(t.cy, "/incomplete_games");
         return g;
       },
       "", 200,
       [](Faces& t, reply& r) {
         std::string g = t.live();
         t.act(t.bob, g, "join", "{\"name\":\"Bob\"}");
         r = t.act(t.bob, g, "leave");
         return g;
       },
       200, "\"open\":true", 0, false, true},
      {"joining once both seats are left",
       [](Faces& t, reply& r) {
         std::string g = t.classic();
         t.send(t.ann, "/" + g + "/0/player/0/detach");
         r = t.send(t.cy, "/" + g + "/attach?name=Cy");
         return g;
       },
       "This game is no longer open for joining.", 400,
       [](Faces& t, reply& r) {
         std::string g = t.live();
         t.act(t.ann, g, "leave");
         r = t.act(t.cy, g, "join", "{\"name\":\"Cy\"}");
         return g;
       },
       409, "{\"error\":\"This game is no longer open for joining.\"", 0,
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool through_classic : {true, false}) {
      SCOPED_TRACE(through_classic ? "classic" : "json");
      reply r;
      std::string g = (through_classic ? c.classic : c.json)(*this, r);
      ASSERT_FALSE(g.empty());
      if (through_classic) {
        EXPECT_EQ(r.status, c.classic_status) << r.body;
        EXPECT_TRUE(r.has(c.classic_words)) << r.body;
      } else {
        EXPECT_EQ(r.status, c.json_status) << r.body;
        EXPECT_TRUE(r.has(c.json_words)) << r.body;
      }
      game* made = root->game_numbered(g.c_str());
      ASSERT_NE(made, nullptr);
      EXPECT_EQ(made->number_moves(), c.plies);
      EXPECT_EQ(made->finished(), c.decided);
      EXPECT_EQ(classic_offers(g), c.offered);
      EXPECT_EQ(lobby_offers(g), c.offered);
      EXPECT_EQ(state_offers(g), c.offered);
      GC_gcollect();
    }
  }
}

}  // namespace
