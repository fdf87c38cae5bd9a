// The classic pages and the live interface are two faces of one game: the
// same random games, played move by move through each face on twin games
// from the same start, stay the same game (board, moves, result), and every
// move one face refuses the other refuses too. The moves tried come from a
// generator of the test's own, not the server's.
#include <gc.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cookie_jar.h"
#include "game.h"
#include "game/scanned_members.h"
#include "http_response.h"
#include "in_process_site.h"
#include "pages_support.h"
#include "request.h"
#include "top_node.h"

namespace {

using pages_test::board_of;
using pages_test::legal_moves;
using pages_test::square_name;

using reply = pages_test::answer;

struct TwoFaces : public ::testing::Test {
  scanned_members<TwoFaces> scanned{this};
  pages_test::site_folder folder{"two_faces"};
  top_node* root = new top_node("http://h/", "/a/");
  cookie_jar ann, bob;

  // A GET, or a POST of body with content type `type`.
  reply get(cookie_jar& jar, const std::string& uri,
            const std::string& body = "", const char* type = nullptr) {
    return pages_test::ask_site(root, jar, uri, body, type);
  }
  reply post(cookie_jar& jar, const std::string& uri, const std::string& body,
             const char* type) {
    return get(jar, uri, body, type);
  }
};

// The 64 squares of a state answer's board, as board_of gives a page's.
std::string squares_of_state(const std::string& json) {
  size_t at = json.find("\"board\":[");
  std::string squares(64, '?');
  if (at == std::string::npos) return "";
  at += 9;
  for (int rank = 0; rank < 8; rank++) {
    at = json.find('"', at) + 1;
    for (int x = 0; x < 8; x++) squares[(7 - rank) * 8 + x] = json[at + x];
    at += 9;
  }
  return squares;
}

TEST_F(TwoFaces, RandomGamesStayTheSameGameThroughEitherFace) {
  std::mt19937 random(20261216);
  const int games = 200;
  int tried = 0, refused = 0, decided = 0;
  for (int n = 0; n < games; n++) {
    SCOPED_TRACE("game " + std::to_string(n));
    ann.clear();
    bob.clear();
    // The classic face: a game between two people whose seats Ann holds.
    std::string page =
        get(ann, "/new_game?name=Ann&opponent=Human&side=white").body;
    size_t at = page.find("http://h/") + 9;
    std::string classic = page.substr(at, page.find('/', at) - at);
    // The live face: Ann plays white, Bob takes black.
    reply made = post(ann, "/play/new",
                      "name=Ann&opponent=person&side=white&minutes=5",
                      "application/x-www-form-urlencoded");
    ASSERT_EQ(made.status, 303);
    at = made.head.find("/play/") + 6;
    std::string live = made.head.substr(at, made.head.find_first_of("\r\n", at) - at);
    ASSERT_EQ(post(bob, "/" + live + "/api/join", "{\"name\":\"Bob\"}",
                   "application/json")
                  .status,
              200);
    game* a = root->game_numbered(classic.c_str());
    game* b = root->game_numbered(live.c_str());
    ASSERT_TRUE(a && b);

    for (int ply = 0; ply < 160; ply++) {
      int p = a->is_to_move(0) ? 0 : 1;
      std::string shown =
          get(ann, "/" + classic + "/display?player=" + std::to_string(p)).body;
      std::string squares = board_of(shown);
      std::vector<std::string> legal = legal_moves(squares, p);
      if (legal.empty()) break;
      // Now and then a move the rules refuse: any two squares not listed.
      std::string m = legal[random() % legal.size()];
      bool expect_refusal = random() % 5 == 0;
      if (expect_refusal) {
        std::string other;
        do {
          int from = random() % 64, to = random() % 64;
          other = square_name(from % 8, from / 8) + "-" +
                  square_name(to % 8, to / 8);
        } while (std::find(legal.begin(), legal.end(), other) != legal.end());
        m = other;
      }
      tried++;
      int before = a->number_moves();
      get(ann, "/" + classic + "/" + std::to_string(before) +
                   "/board/move?player=" + std::to_string(p) +
                   "&from=" + m.substr(0, 2) + "&to=" + m.substr(3, 2));
      bool classic_took = a->number_moves() == before + 1;
      reply json = post(p == 0 ? ann : bob, "/" + live + "/api/move",
                        "{\"move\":\"" + m + "\"}", "application/json");
      bool live_took = json.status == 200;
      ASSERT_EQ(classic_took, !expect_refusal) << m << " on " << squares;
      ASSERT_EQ(live_took, classic_took) << m << ": " << json.body;
      if (!live_took) {
        refused++;
        EXPECT_EQ(json.status, 409) << json.body;
      }
      // The same game after every step.
      ASSERT_EQ(board_of(get(ann, "/" + classic + "/display?player=0").body),
                squares_of_state(json.body));
      ASSERT_EQ(a->number_moves(), b->number_moves());
      ASSERT_EQ(a->winner(), b->winner());
      if (a->winner() != -1) break;
    }
    if (a->winner() != -1) decided++;
    GC_gcollect();
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(decided, 0);
  std::cout << games << " games, " << tried << " moves tried, " << refused
            << " refused by both, " << decided << " decided\n";
}

}  // namespace
