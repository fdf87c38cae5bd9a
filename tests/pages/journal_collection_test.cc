// Journals inside one process, with collections forced in the middle of
// the work: the journals (held by their games and by the shelf's list of
// journals to sync), the records read back and the rebuilt games all stay
// reachable, and a round syncs each journal written to once however many
// records it took.
#include <gc.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/scanned_members.h"
#include "game_journal.h"
#include "http_response.h"
#include "quiet_loop.h"
#include "request.h"
#include "scratch_folder.h"
#include "top_node.h"

namespace {

std::string body(http_response* r) {
  std::ostringstream out;
  r->body(out);
  return out.str();
}

struct JournalCollection : public ::testing::Test {
  scanned_members<JournalCollection> scanned{this};
  std::string folder = testing_support::make_scratch_folder("journals");
  quiet_loop loop;
  top_node* first = new top_node("http://h/", "/a/");
  journal_shelf* shelf = new journal_shelf(folder + "/games", true);
  map<string, string>* headers = new map<string, string>(0);

  char* working = ::get_current_dir_name();

  // New games read initial.brd in the working folder.
  void SetUp() override {
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    std::ofstream("initial.brd")
        << "W\n300000 300000\nrnbqkbnr\npppppppp\n--------\n--------\n"
           "--------\n--------\nPPPPPPPP\nRNBQKBNR\n";
    shelf->sync_with(&loop);
    first->keep_games_in(shelf);
  }
  void TearDown() override {
    EXPECT_EQ(::chdir(working), 0);
    std::free(working);
    testing_support::remove_folder(folder);
  }
  std::string get(top_node* root, const std::string& uri) {
    std::string text = body(root->get(uri.c_str(), request::get_of(uri.c_str(), headers)));
    GC_gcollect();
    return text;
  }
};

TEST_F(JournalCollection, JournalsAndRebuiltGamesSurviveCollections) {
  std::vector<std::string> numbers;
  for (int i = 0; i < 12; i++) {
    std::string answer =
        get(first, "/ref_new_game?name=ref&side=W&wtime=60&btime=60");
    std::string n = answer.substr(0, answer.find('\n'));
    numbers.push_back(n);
    get(first, "/" + n + "/ref_move?move=e2-e" + std::to_string(3 + i % 2));
    get(first, "/" + n + "/1/player/1/set_name?name=Hal%20" +
                   std::to_string(i));
    get(first, "/" + n + "/1/board/move?player=0&from=a2&to=a5");  // refused
    // Three games a round: one sync for each, whatever its records.
    if (i % 3 == 2) {
      long before = shelf->syncs();
      shelf->sync();
      EXPECT_EQ(shelf->syncs() - before, 3);
    }
  }
  EXPECT_EQ(shelf->syncs(), 12);

  top_node* second = new top_node("http://h/", "/a/");
  second->keep_games_in(new journal_shelf(folder + "/games", true));
  GC_gcollect();
  EXPECT_EQ(second->recover_games(), 12);
  GC_gcollect();
  for (const std::string& n : numbers)
    for (const char* viewer : {"0", "1"}) {
      std::string page = "/" + n + "/display?player=" + viewer;
      std::string rebuilt = get(second, page);
      EXPECT_NE(rebuilt.find("Hal "), std::string::npos) << rebuilt;
      EXPECT_EQ(rebuilt, get(first, page));
    }
}

}  // namespace

namespace {

// Without a starting board file a game starts on an empty board, decided
// before any move (white has none): a refused move changes nothing, and
// the rebuilt game shows the same result.
TEST_F(JournalCollection, AResultOfTheStartComesBack) {
  ASSERT_EQ(::unlink("initial.brd"), 0);
  std::string answer =
      get(first, "/ref_new_game?name=ref&side=W&wtime=60&btime=60");
  std::string n = answer.substr(0, answer.find('\n'));
  const std::string page = "/" + n + "/display?player=0";
  EXPECT_NE(get(first, page).find("<h2> White has won.</h2>"),
            std::string::npos);
  get(first, "/" + n + "/ref_move?move=e2-e3");
  std::string decided = get(first, page);
  EXPECT_NE(decided.find("<h2> White has won.</h2>"), std::string::npos);
  shelf->sync();

  top_node* second = new top_node("http://h/", "/a/");
  second->keep_games_in(new journal_shelf(folder + "/games", true));
  EXPECT_EQ(second->recover_games(), 1);
  EXPECT_EQ(get(second, page), decided);
}

}  // namespace
