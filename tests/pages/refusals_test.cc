// Every reason the game's operations refuse something, provoked through
// each face: the classic page's status and words, and the JSON action's
// status and error. One table; a face that has no way to ask for an
// operation (the classic pages set no level, the live interface sets no
// clock) has no entry for it.
#include <gc.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "antichess_board.h"
#include "chess_capture_move.h"
#include "cookie_jar.h"
#include "game.h"
#include "game/scanned_members.h"
#include "http_response.h"
#include "in_process_site.h"
#include "pages_support.h"
#include "request.h"
#include "top_node.h"

namespace {

using reply = pages_test::answer;

// Gives the table its games: classic() and live() each start a new one through their own face and
// return its number, which a row then puts into the requests it sends as Ann, Bob or Cy. Since a
// row's lambdas start their own games, what one does to a game cannot change what another is
// answered. fill() goes round the pages and plays on the game object itself.
struct Refusals : public pages_test::faces_fixture {
  Refusals() : faces_fixture("refusals") {}

  // A classic game Ann starts (against a person: she holds both seats
  // until someone takes the free one); its number.
  std::string classic(const char* opponent = "Human") {
    std::string page =
        send(ann, std::string("/new_game?name=Ann&side=white&opponent=") +
                      opponent)
            .body;
    size_t at = page.find("http://h/") + 9;
    return page.substr(at, page.find('/', at) - at);
  }
  // A live game Ann starts from the lobby's form; its number.
  std::string live(const char* opponent = "person") {
    reply made = send(ann, "/play/new",
                      std::string("name=Ann&side=white&minutes=5&opponent=") +
                          opponent,
                      "application/x-www-form-urlencoded");
    std::smatch m;
    std::regex location("Location: /play/([0-9]+)");
    // The captured digits are copied out while made.head still exists, because the match only
    // points into it. An answer without such a redirect gives an empty string.
    return std::regex_search(made.head, m, location) ? m[1].str() : "";
  }
  // Plays knights out and back until the game has made max_plies moves.
  void fill(const std::string& g) {
    game* played = root->game_numbered(g.c_str());
    // After these four moves both knights stand on their first squares again, so the round can be
    // repeated for as long as needed. It takes nothing and moves no pawn, but it has to begin from
    // the opening position with white to move.
    const char* const round[] = {"g1-f3", "g8-f6", "f3-g1", "f6-g8"};
    for (int i = 0; !played->at_ply_limit(); i++) {
      chess_capture_move m;
      // The index modulo 4 picks the move and modulo 2 the side, so i = 5 is g8-f6 by player 1. A
      // move that cannot be read or is refused ends fill() here instead of looping on, but an
      // ASSERT leaves only this function: the calling row still sends its request.
      ASSERT_TRUE(stomove(round[i % 4], m, played->get_board()));
      ASSERT_EQ(played->apply(m, i % 2), move_made);
    }
  }
};

// For game 12, ply 0, seat 1, e7 to e5 this gives "/12/0/board/move?player=1&from=e7&to=e5". The
// ply is the number of moves already made in the game.
std::string classic_move(const std::string& g, int ply, int seat,
                         const char* from, const char* to) {
  return "/" + g + "/" + std::to_string(ply) + "/board/move?player=" +
         std::to_string(seat) + "&from=" + from + "&to=" + to;
}

TEST_F(Refusals, EveryReasonIsWordedByEachFace) {
  // A plain function pointer, so the lambdas in the table can capture nothing; they reach the
  // browsers and helpers through the fixture passed to them.
  typedef reply (*provoke)(Refusals&);
  const struct {
    const char* reason;
    provoke classic;   // null: the classic pages cannot ask for it
    // Several classic refusals come as an ordinary page with status 200, so there only the text
    // tells a refusal from a success.
    int classic_status;
    const char* classic_text;
    provoke json;      // null: the live interface cannot ask for it
    int json_status;
    const char* json_error;
  } cases[] = {
      {"game_over",
       [](Refusals& t) {
         std::string g = t.classic();
         t.send(t.ann, "/" + g + "/yield");
         return t.send(t.ann, classic_move(g, 0, 0, "e2", "e4"));
       },
       200, "You can move after the game is over!",
       [](Refusals& t) {
         std::string g = t.live();
         t.act(t.ann, g, "resign");
         return t.act(t.ann, g, "move", "{\"move\":\"e2-e4\"}");
       },
       409, "The game is over."},
      {"not_your_turn",
       [](Refusals& t) {
         // Ann holds both seats of her classic game, so she may ask for black's move and it is the
         // turn that stops her. In the live game Bob has to join to be black.
         return t.send(t.ann, classic_move(t.classic(), 0, 1, "e7", "e5"));
       },
       200, " tried to move out of turn.",
       [](Refusals& t) {
         std::string g = t.live();
         t.act(t.bob, g, "join", "{\"name\":\"Bob\"}");
         return t.act(t.bob, g, "move", "{\"move\":\"e7-e5\"}");
       },
       409, "It is not your turn."},
      {"move_limit",
       [](Refusals& t) {
         std::string g = t.classic();
         t.fill(g);
         // fill() has made moves since the game began, so the address must carry the limit as its
         // ply, not 0.
         return t.send(t.ann, classic_move(g, game::max_plies, 0, "e2", "e4"));
       },
       200, game::ply_limit_text,
       [](Refusals& t) {
         std::string g = t.live();
         t.act(t.bob, g, "join", "{\"name\":\"Bob\"}");
         t.fill(g);
         return t.act(t.ann, g, "move", "{\"move\":\"e2-e4\"}");
       },
       409, game::ply_limit_text},
      {"illegal",
       [](Refusals& t) {
         return t.send(t.ann, classic_move(t.classic(), 0, 0, "e2", "e5"));
       },
       200, "Ann made an invalid move.",
       [](Refusals& t) {
         std::string g = t.live();
         t.act(t.bob, g, "join", "{\"name\":\"Bob\"}");
         return t.act(t.ann, g, "move", "{\"move\":\"e2-e5\"}");
       },
       409, "The pawn on e2 cannot move to e5."},
      {"already_won",
       [](Refusals& t) {
         std::string g = t.classic();
         // Holding both seats, Ann first forfeits as player 1, which makes white the winner, and
         // then yields as white.
         t.send(t.ann, "/" + g + "/0/player/1/forfeit");
         return t.send(t.ann, "/" + g + "/yield");
       },
       200, "Ann tried to forfeit after winning!",
       [](Refusals& t) {
         std::string g = t.live();
         t.act(t.bob, g, "join", "{\"name\":\"Bob\"}");
         t.act(t.bob, g, "resign");
         // Here the winner resigns, yet the JSON face answers with the same words as for a move in
         // a finished game.
         return t.act(t.ann, g, "resign");
       },
       409, "The game is over."},
      {"seat_taken",
       [](Refusals& t) {
         std::string g = t.classic();
         t.send(t.bob, "/" + g + "/attach?name=Bob");
         return t.send(t.cy, "/" + g + "/attach?name=Cy");
       },
       400, "Unable to attach an already attached player.",
       [](Refusals& t) {
         std::string g = t.live();
         t.act(t.bob, g, "join", "{\"name\":\"Bob\"}");
         return t.act(t.cy, g, "join", "{\"name\":\"Cy\"}");
       },
       409, "No seat is free in this game."},
      {"seat_free",
       [](Refusals& t) {
         return t.send(t.ann, "/" + t.classic() + "/0/player/1/detach");
       },
       400, "No, you can't detach a detached player; sorry.",
       [](Refusals& t) {
         // Ann leaves her seat and still holds the free one's key.
         std::string g = t.live();
         t.act(t.ann, g, "leave");
         return t.act(t.ann, g, "leave");
       },
       409, "You do not hold a seat here."},
      {"not_open",
       [](Refusals& t) {
         std::string g = t.classic();
         // With Ann gone nobody sits in the game, so Cy is refused although both seats are empty.
         // That sets this apart from seat_taken, where Bob fills the last one.
         t.send(t.ann, "/" + g + "/0/player/0/detach");
         return t.send(t.cy, "/" + g + "/attach?name=Cy");
       },
       400, "This game is no longer open for joining.",
       [](Refusals& t) {
         std::string g = t.live();
         t.act(t.ann, g, "leave");
         return t.act(t.cy, g, "join", "{\"name\":\"Cy\"}");
       },
       409, "This game is no longer open for joining."},
      {"bad_name",
       [](Refusals& t) {
         // 65 characters is one more than the limit, the shortest name that is refused.
         return t.send(t.ann, "/" + t.classic() + "/0/player/0/set_name?name=" +
                                  std::string(65, 'x'));
       },
       400,
       "A player's name may be at most 64 characters long; the name given "
       "has 65.",
       [](Refusals& t) {
         return t.act(t.ann, t.live(), "name",
                      "{\"name\":\"" + std::string(65, 'x') + "\"}");
       },
       400,
       "A player's name may be at most 64 characters long; the name given "
       "has 65."},
      {"no_computer",
       // The classic computer's words are its seat's: a person's seat has
       // none of them.
       [](Refusals& t) {
         return t.send(t.ann, "/" + t.classic() + "/0/player/1/set?can_go=y");
       },
       404, "I don't know how to do that, boss.",
       [](Refusals& t) {
         return t.act(t.ann, t.live(), "computer",
                      "{\"moves_by_itself\":true}");
       },
       400, "This game has no computer player."},
      {"bad_level", nullptr, 0, nullptr,
       [](Refusals& t) {
         // The game is started against the computer so that the level is what gets refused, not
         // the lack of a computer player; 9 is the first number above the range.
         return t.act(t.ann, t.live("computer"), "computer", "{\"level\":9}");
       },
       400, "A level is a number from 1 to 8."},
      {"negative_time",
       [](Refusals& t) {
         std::string g = t.classic("Computer");
         t.send(t.ann, "/" + g + "/0/player/1/set_time?msecs=-5");
         // The answer to set_time is dropped: the refusal is looked for on the game's page fetched
         // next, and the 200 is that page's status.
         return t.send(t.ann, "/" + g + "/show");
       },
       200, "You cannot set time to a negative number.", nullptr, 0, nullptr},
      {"time_too_large",
       [](Refusals& t) {
         // 2147483648 is one more than the largest signed 32-bit number.
         return t.send(t.ann, "/" + t.classic() +
                                  "/0/player/0/set_time?msecs=2147483648");
       },
       400,
       "The time given is out of range: it must fit in 2147483647 "
       "milliseconds.",
       nullptr, 0, nullptr},
  };
  // The checks are EXPECTs, so a row that fails does not keep the later ones from running, and the
  // trace names the reason it belongs to.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    if (c.classic) {
      reply r = c.classic(*this);
      EXPECT_EQ(r.status, c.classic_status) << r.body;
      EXPECT_NE(r.body.find(c.classic_text), std::string::npos) << r.body;
    }
    if (c.json) {
      reply r = c.json(*this);
      EXPECT_EQ(r.status, c.json_status) << r.body;
      // Position 0 means the body has to begin with the error, and the closing quote makes the
      // whole text match, not just its start; other members may follow it. The classic words may
      // stand anywhere in their page.
      EXPECT_EQ(r.body.find(std::string("{\"error\":\"") + c.json_error + "\""),
                0u)
          << r.body;
    }
    // A full collection after each row: an object still in use that the collector finds no
    // reference to would be reclaimed now, while later rows still have to run on the same site.
    GC_gcollect();
  }
}

}  // namespace
