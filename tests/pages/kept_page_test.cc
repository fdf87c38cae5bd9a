// The classic game page is made once and kept while the game stays as it
// was: after every kind of change, the kept page is the page made anew.
#include <gc.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "cookie_jar.h"
#include "game.h"
#include "game/scanned_members.h"
#include "in_process_site.h"
#include "play.h"
#include "player.h"
#include "top_node.h"

namespace {

struct KeptPage : public ::testing::Test {
  scanned_members<KeptPage> scanned{this};
  pages_test::site_folder folder{"kept_page"};
  top_node* root = new top_node("http://h/", "/a/");
  cookie_jar ann;
  std::string number;
  game* g = nullptr;

  std::string get(const std::string& uri) {
    return pages_test::ask_site(root, ann, uri).body;
  }
  // A request of the game's at its current move number.
  std::string act(const std::string& what) {
    return get("/" + number + "/" + std::to_string(g->number_moves()) + "/" +
               what);
  }
  std::string page(int viewer) {
    return get("/" + number + "/display?player=" + std::to_string(viewer));
  }
  // The page with the clocks' readings left out: a running clock may tick
  // between two answers.
  static std::string without_times(const std::string& page) {
    static const std::regex times(
        "(Time remaining\\(ms\\): |NAME=\"msecs\" VALUE=\")-?[0-9]+");
    return std::regex_replace(page, times, "$1#");
  }

  // Each viewer's page as kept, then made anew: the same bytes, and a
  // second answer without a change comes from the kept page.
  // A game between two people, Ann white: number and g are set (g null
  // when it was not made).
  void start_game() {
    std::string first = get("/new_game?name=Ann&opponent=Human&side=white");
    size_t at = first.find("http://h/") + 9;
    number = first.substr(at, first.find('/', at) - at);
    g = root->game_numbered(number.c_str());
  }

  void expect_as_made_anew(const std::string& after) {
    SCOPED_TRACE(after);
    for (int viewer = 0; viewer < 2; viewer++) {
      std::string kept = page(viewer);
      gc_object* pages = kept_texts_of(*g).classic;
      ASSERT_NE(pages, nullptr);
      // Served again from the kept page; a running clock may read a
      // millisecond less by then.
      EXPECT_EQ(without_times(page(viewer)), without_times(kept));
      EXPECT_EQ(kept_texts_of(*g).classic, pages);
      kept_texts_of(*g).classic = nullptr;
      std::string fresh = page(viewer);
      EXPECT_EQ(without_times(kept), without_times(fresh));
    }
  }
};

TEST_F(KeptPage, EveryChangeShowsAsOnAPageMadeAnew) {
  start_game();
  ASSERT_NE(g, nullptr);
  expect_as_made_anew("a new game");

  // The selection is the board's alone: the game's version stays.
  long version = g->version();
  act("board/select?player=0&square=e2");
  EXPECT_EQ(g->version(), version);
  EXPECT_NE(page(0).find("ALT=\"*P*\""), std::string::npos);
  expect_as_made_anew("a square selected");
  act("board/dest?player=0&square=e2");
  expect_as_made_anew("the selection taken back");
  act("board/select?player=0&square=e2");
  act("board/dest?player=0&square=e4");
  ASSERT_EQ(g->number_moves(), 1);
  expect_as_made_anew("a move by two clicks, the clocks running");
  act("board/select?player=0&square=d2");
  expect_as_made_anew("a square selected out of turn");
  act("board/move?player=1&from=d7&to=d5");
  expect_as_made_anew("a move typed in");
  act("board/move?player=0&from=e4&to=e5");
  expect_as_made_anew("a move the rules refuse");
  act("player/1/set_name?name=B%26b");
  expect_as_made_anew("a name changed");
  act("player/0/set_time?msecs=12345");
  std::string shown = page(0);
  EXPECT_NE(shown.find("Time remaining(ms): 1234"), std::string::npos);
  expect_as_made_anew("a clock set");
  act("player/0/forfeit");
  expect_as_made_anew("a forfeit");
}

// A kept page reads the clocks for each answer: a clock that changes
// without a new version of the game (as a running one does) shows its time
// now, in every place the page shows it.
TEST_F(KeptPage, ClocksAreReadForEachAnswer) {
  start_game();
  ASSERT_NE(g, nullptr);
  std::string before = page(0);
  gc_object* pages = kept_texts_of(*g).classic;
  long version = g->version();
  g->get_player(0)->restore_time_us(4321000);
  g->get_player(1)->restore_time_us(8765000);
  ASSERT_EQ(g->version(), version);
  std::string now = page(0);
  EXPECT_EQ(kept_texts_of(*g).classic, pages);
  EXPECT_NE(now.find("Ann: Time remaining(ms): 4321<FORM"), std::string::npos);
  EXPECT_NE(now.find("NAME=\"msecs\" VALUE=\"4321\""), std::string::npos);
  EXPECT_NE(now.find("Time remaining(ms): 8765</H3>"), std::string::npos);
  EXPECT_EQ(without_times(now), without_times(before));
  EXPECT_EQ(now.find("300000"), std::string::npos);
}

}  // namespace
