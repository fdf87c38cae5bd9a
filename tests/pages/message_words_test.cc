// The game's message log through both faces: every kind of message, about
// players whose names hold HTML's special characters, as the classic page
// lists it (names escaped, the words as written) and as the JSON state's
// messages give it (plain text). And writing a page or a state leaves the
// game as it was: the clocks are settled where a request reaches the game.
#include <gc.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "chess_capture_move.h"
#include "cookie_jar.h"
#include "game.h"
#include "game/scanned_members.h"
#include "http_response.h"
#include "in_process_site.h"
#include "pages_support.h"
#include "player.h"
#include "request.h"
#include "restart_support.h"
#include "top_node.h"

namespace {

using reply = pages_test::answer;

// The players' names as a request gives them and as each face writes them
// (JSON escapes &, < and > too).
const char* const ann_query = "A%26n%20%3C%22%27%3E";
const char* const ann_html = "A&amp;n &lt;&quot;&#39;&gt;";
const char* const ann_json = "A\\u0026n \\u003c\\\"'\\u003e";
const char* const bob_query = "B%3Eo%26b";
const char* const bob_body = "{\"name\":\"B>o&b\"}";
const char* const bob_html = "B&gt;o&amp;b";
const char* const bob_json = "B\\u003eo\\u0026b";

struct MessageWords : public pages_test::faces_fixture {
  MessageWords() : faces_fixture("message_words") {}

  // A classic game Ann starts with side and opponent; its number. Against
  // a person she holds both seats, and the other seat is named Bob's way.
  std::string classic(const char* side = "white",
                      const char* opponent = "Human") {
    std::string page = send(ann, std::string("/new_game?name=") + ann_query +
                                     "&side=" + side + "&opponent=" + opponent)
                           .body;
    size_t at = page.find("http://h/") + 9;
    std::string g = page.substr(at, page.find('/', at) - at);
    int other = std::string(side) == "white" ? 1 : 0;
    if (std::string(opponent) == "Human")
      send(ann, "/" + g + "/0/player/" + std::to_string(other) +
                    "/set_name?name=" + bob_query);
    return g;
  }
  // A live game of Ann's (white) whose black seat Bob has taken.
  std::string live() {
    reply made = send(ann, "/play/new",
                      std::string("name=") + ann_query +
                          "&side=white&minutes=5&opponent=person",
                      "application/x-www-form-urlencoded");
    std::smatch m;
    std::regex location("Location: /play/([0-9]+)");
    std::string g =
        std::regex_search(made.head, m, location) ? m[1].str() : "";
    act(bob, g, "join", bob_body);
    return g;
  }
  game* game_of(const std::string& g) { return root->game_numbered(g.c_str()); }
};

std::string classic_move(const std::string& g, int ply, int seat,
                         const char* from, const char* to) {
  return "/" + g + "/" + std::to_string(ply) + "/board/move?player=" +
         std::to_string(seat) + "&from=" + from + "&to=" + to;
}

// The classic page's list of messages ("" when it has none).
std::string classic_list(const std::string& page) {
  size_t from = page.find("<h2> Messages</h2><ul>\n");
  if (from == std::string::npos) return "";
  size_t to = page.find("</ul>\n", from);
  return page.substr(from, to + 6 - from);
}

// The JSON state's messages array.
std::string json_list(const std::string& state) {
  size_t from = state.find("\"messages\":[");
  if (from == std::string::npos) return "";
  size_t to = state.find("],\"result\":", from);
  return state.substr(from + 11, to + 1 - from - 11);
}

TEST_F(MessageWords, EveryMessageIsWordedByEachFace) {
  using std::string;
  typedef std::string (*provoke)(MessageWords&);
  const string ann_h = ann_html, bob_h = bob_html;
  const string ann_j = ann_json, bob_j = bob_json;
  const struct {
    const char* what;
    provoke make;  // provokes the messages; answers the game's number
    std::vector<string> html;  // the classic page's newest two, newest first
    string json;               // the state's messages
  } cases[] = {
      {"board move after the end",
       [](MessageWords& t) {
         string g = t.classic();
         t.send(t.ann, "/" + g + "/yield");
         t.send(t.ann, classic_move(g, 0, 0, "e2", "e4"));
         return g;
       },
       {"You can move after the game is over!", ann_h + "forfeits"},
       "[\"" + ann_j + "forfeits\",\"You can move after the game is over!\"]"},
      {"board move out of turn",
       [](MessageWords& t) {
         string g = t.classic();
         t.send(t.ann, classic_move(g, 0, 1, "e7", "e5"));
         return g;
       },
       {bob_h + " tried to move out of turn."},
       "[\"" + bob_j + " tried to move out of turn.\"]"},
      {"illegal board move",
       [](MessageWords& t) {
         string g = t.classic();
         t.send(t.ann, classic_move(g, 0, 0, "e2", "e5"));
         return g;
       },
       {ann_h + " made an invalid move.", "Invalid move: e2->e5\n"},
       "[\"Invalid move: e2-\\u003ee5\",\"" + ann_j +
           " made an invalid move.\"]"},
      {"selection out of turn, and taken back",
       [](MessageWords& t) {
         string g = t.classic();
         t.send(t.ann, "/" + g + "/0/board/select?player=1&square=e7");
         t.send(t.ann, "/" + g + "/0/board/select?player=0&square=e2");
         t.send(t.ann, "/" + g + "/0/board/dest?player=0&square=e2");
         return g;
       },
       {"Deselected square at user request.",
        bob_h + " selected a square out of turn."},
       "[\"" + bob_j +
           " selected a square out of turn.\",\"Deselected square at user "
           "request.\"]"},
      {"negative time",
       [](MessageWords& t) {
         string g = t.classic("white", "Computer");
         t.send(t.ann, "/" + g + "/0/player/1/set_time?msecs=-5");
         return g;
       },
       {"You cannot set time to a negative number."},
       "[\"You cannot set time to a negative number.\"]"},
      {"the game's move word: illegal, and out of turn",
       [](MessageWords& t) {
         string g = t.classic("black");
         t.send(t.ann, "/" + g + "/move?move=e7-e5");
         t.send(t.ann, "/" + g + "/0/board/move?player=0&from=e2&to=e3");
         t.send(t.ann, "/" + g + "/move?move=e7-e4");
         return g;
       },
       {"Invalid move.", "Invalid move: e7->e4\n"},
       "[\"" + ann_j +
           " tried to move out of turn.\",\"Invalid move: "
           "e7-\\u003ee4\",\"Invalid move.\"]"},
      {"the move limit",
       [](MessageWords& t) {
         string g = t.classic();
         game* played = t.game_of(g);
         const char* const round[] = {"g1-f3", "g8-f6", "f3-g1", "f6-g8"};
         for (int i = 0; !played->at_ply_limit(); i++) {
           chess_capture_move m;
           stomove(round[i % 4], m, played->get_board());
           played->apply(m, i % 2);
         }
         t.send(t.ann, classic_move(g, game::max_plies, 0, "e2", "e4"));
         return g;
       },
       {ann_h + " made an invalid move.", game::ply_limit_text},
       string("[\"") + game::ply_limit_text + "\",\"" + ann_j +
           " made an invalid move.\"]"},
      {"forfeits, and after winning",
       [](MessageWords& t) {
         string g = t.classic();
         t.send(t.ann, "/" + g + "/0/player/1/forfeit");
         t.send(t.ann, "/" + g + "/yield");
         return g;
       },
       {ann_h + " tried to forfeit after winning!", bob_h + "forfeits"},
       "[\"" + bob_j + "forfeits\",\"" + ann_j +
           " tried to forfeit after winning!\"]"},
      {"live resignation and a declined rematch",
       [](MessageWords& t) {
         string g = t.live();
         t.act(t.ann, g, "resign");
         t.act(t.bob, g, "rematch");
         t.act(t.ann, g, "decline_rematch");
         return g;
       },
       {ann_h + " declined the rematch.", bob_h + " offers a rematch."},
       "[\"" + ann_j + " resigned.\",\"" + bob_j + " offers a rematch.\",\"" +
           ann_j + " declined the rematch.\"]"},
      {"live rematch accepted",
       [](MessageWords& t) {
         string g = t.live();
         t.act(t.bob, g, "resign");
         t.act(t.ann, g, "rematch");
         t.act(t.bob, g, "rematch");
         return g;
       },
       {bob_h + " accepted the rematch.", ann_h + " offers a rematch."},
       "[\"" + bob_j + " resigned.\",\"" + ann_j + " offers a rematch.\",\"" +
           bob_j + " accepted the rematch.\"]"},
      {"live abort",
       [](MessageWords& t) {
         string g = t.live();
         t.act(t.bob, g, "abort");
         return g;
       },
       {bob_h + " aborted the game."},
       "[\"" + bob_j + " aborted the game.\"]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    string g = c.make(*this);
    ASSERT_FALSE(g.empty());
    string list = "<h2> Messages</h2><ul>\n";
    for (const string& m : c.html) list += "<li> " + m + "</li>\n";
    list += "</ul>\n";
    cookie_jar watcher;
    EXPECT_EQ(classic_list(send(watcher, "/" + g + "/display?player=0").body),
              list);
    EXPECT_EQ(json_list(send(watcher, "/" + g + "/api/state").body), c.json);
    GC_gcollect();
  }
}

// Answers made before a clock runs out and written after: writing them
// changes nothing. The next request finds the loss on time and every face
// shows it; a held state answer finds it when its wait ends.
TEST_F(MessageWords, WritingAnAnswerLeavesTheGameAsItWas) {
  std::string g = classic();  // white's clock runs
  game* played = game_of(g);
  player* white = played->get_player(0);
  const long long full = 300000LL * 1000;
  auto made = [&](const std::string& uri) {
    return root->get(uri.c_str(),
                     request::get_of(uri.c_str(), new map<string, string>(4)));
  };
  auto written = [](http_response* r) {
    std::ostringstream out;
    r->send(out);
    return pages_test::split(out.str());
  };
  const char* const asks[] = {"/display?player=0", "/api/state", "/game.pgn"};
  for (const char* ask : asks) {
    SCOPED_TRACE(ask);
    white->restore_time_us(full);
    http_response* r = made("/" + g + ask);
    long version = played->version();
    white->restore_time_us(0);
    reply a = written(r);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(played->version(), version);
    EXPECT_FALSE(played->finished());
  }
  // The incomplete-games page lists the game (its black seat is free).
  white->restore_time_us(full);
  http_response* listing = made("/incomplete_games");
  long version = played->version();
  white->restore_time_us(0);
  EXPECT_TRUE(written(listing).has(g + "/0/player/1/attach"));
  EXPECT_EQ(played->version(), version);
  EXPECT_FALSE(played->finished());

  // The request that comes after the clock ran out finds the loss.
  reply page = written(made("/" + g + "/display?player=0"));
  EXPECT_TRUE(played->finished());
  EXPECT_EQ(played->end_reason(), game::ending::time);
  EXPECT_GT(played->version(), version);
  EXPECT_TRUE(pages_test::has_winner(page.body)) << page.body;
  reply state = written(made("/" + g + "/api/state"));
  EXPECT_NE(state.body.find("\"result\":{\"winner\":\"black\",\"reason\":"
                            "\"time\"}"),
            std::string::npos)
      << state.body;
}

TEST_F(MessageWords, AHeldStateFindsTheLossOnTimeWhenItsWaitEnds) {
  std::string g = classic();
  game* played = game_of(g);
  played->get_player(0)->restore_time_us(1000);  // a millisecond left
  std::string uri =
      "/" + g + "/api/state?since=" + std::to_string(played->version());
  http_response* held = root->get(
      uri.c_str(), request::get_of(uri.c_str(), new map<string, string>(4)));
  // The wait ends when the clock runs out (and a few milliseconds more).
  while (held->waiting()) {
  }
  EXPECT_TRUE(played->finished());
  std::ostringstream out;
  held->send(out);
  EXPECT_NE(out.str().find("\"reason\":\"time\""), std::string::npos)
      << out.str();
}

// A rebuilt game's messages come from its journal's records; both faces
// word them as they did before the restart.
class MessageJournal : public pages_test::RestartTest {};

TEST_F(MessageJournal, RebuiltMessagesAreWordedAsBefore) {
  std::string g = start(std::string("name=") + ann_query +
                        "&opponent=Human&side=white");
  ASSERT_FALSE(g.empty());
  get("/" + g + "/0/player/1/set_name?name=" + bob_query);
  get("/" + g + "/0/board/move?player=0&from=e2&to=e5");
  get("/" + g + "/0/board/move?player=1&from=e7&to=e5");
  const std::string display = "/" + g + "/display?player=0";
  std::string page = classic_list(stranger_get(display).body);
  std::string state = json_list(stranger_get("/" + g + "/api/state").body);
  EXPECT_EQ(page, std::string("<h2> Messages</h2><ul>\n<li> ") + bob_html +
                      " tried to move out of turn.</li>\n<li> " + ann_html +
                      " made an invalid move.</li>\n</ul>\n");
  EXPECT_EQ(state, std::string("[\"Invalid move: e2-\\u003ee5\",\"") +
                       ann_json + " made an invalid move.\",\"" + bob_json +
                       " tried to move out of turn.\"]");
  restart();
  EXPECT_EQ(classic_list(stranger_get(display).body), page);
  EXPECT_EQ(json_list(stranger_get("/" + g + "/api/state").body), state);
}

}  // namespace
