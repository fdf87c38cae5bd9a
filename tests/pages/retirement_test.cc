// Games are let go when they are done with: decided a while ago, or idle
// while undecided. Without an archive their numbers then answer "Component
// not found" (with one they answer from it: tests/archive_process and the
// archive's browser test), they leave the open-games page, and the
// collector takes their memory back.
#include <gc.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "event_loop.h"
#include "game.h"
#include "game_node.h"
#include "pages_support.h"
#include "request.h"
#include "top_node.h"

namespace pages_test {
namespace {

// A server without an archive that retires decided games after 1 s and
// idle ones after 3 s.
class Retirement : public PagesTest {
 protected:
  void SetUp() override {
    ::setenv("ANTICHESS_RETIRE_DECIDED", "1", 1);
    ::setenv("ANTICHESS_RETIRE_IDLE", "3", 1);
    ::setenv("ANTICHESS_DATABASE", "off", 1);
    PagesTest::SetUp();
    ::unsetenv("ANTICHESS_RETIRE_DECIDED");
    ::unsetenv("ANTICHESS_RETIRE_IDLE");
    ::unsetenv("ANTICHESS_DATABASE");
  }
  // Polls until n leaves the page of games with a free seat (true) or a
  // minute passes (false), asking for keep_alive's page all the while.
  // Asking for n itself would keep it alive.
  bool unlisted(const std::string& n, const std::string& keep_alive) {
    for (int i = 0; i < 600; i++) {
      EXPECT_EQ(get("/" + keep_alive + "/display?player=0").status, 200);
      if (get("/incomplete_games").body.find("/" + n + "/") ==
          std::string::npos)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
};

TEST_F(Retirement, DecidedAndIdleGamesGoWhileGamesInUseStay) {
  const std::string human =
      "name=ann&opponent=Human&side=white&wtime=600&btime=600";
  std::string decided = start(human);
  std::string idle = start(human);
  std::string busy = start(human);
  ASSERT_NE(decided, "");
  ASSERT_NE(idle, "");
  ASSERT_NE(busy, "");
  ASSERT_EQ(get("/" + decided + "/0/player/0/forfeit").status, 200);
  // Nobody asks for idle; busy is asked for all the while.
  ASSERT_TRUE(unlisted(decided, busy));
  ASSERT_TRUE(unlisted(idle, busy));
  for (const std::string& n : {decided, idle}) {
    answer a = get("/" + n + "/display?player=0");
    EXPECT_EQ(a.status, 404);
    EXPECT_NE(a.body.find("Component not found: " + n), std::string::npos);
  }
  EXPECT_EQ(get("/" + busy + "/display?player=0").status, 200);
  EXPECT_NE(get("/incomplete_games").body.find("/" + busy + "/"),
            std::string::npos);
}

// In-process: a retired game is held by nothing, so a collection frees it.
int finalized = 0;
void count_finalized(void*, void*) { finalized++; }

__attribute__((noinline)) void make_games(top_node* root, int count) {
  for (int i = 0; i < count; i++)
    root->new_game("name=ann&opponent=Human&side=white", request::get_of("/new_game"));
  generator<web_node*>* all = root->descendants();
  web_node* child;
  int n = 0;
  while (all->get(child)) {
    game* g = game_of(child);
    if (!g) continue;
    GC_register_finalizer_no_order(g, count_finalized, nullptr, nullptr, nullptr);
    if (n++ % 2 == 0) g->forfeit(0, game::ending::resignation);
  }
}

TEST(RetiredGames, AreCollected) {
  std::string folder = testing_support::make_scratch_folder("retire");
  ASSERT_EQ(::chdir(folder.c_str()), 0);
  std::ofstream("initial.brd") << initial_brd;
  top_node* root = new top_node("http://h/", "/a/");
  root->retire_after(0, 1000);
  const int games = 40;
  make_games(root, games);
  ASSERT_EQ(root->live_games(), games);
  GC_gcollect();
  GC_invoke_finalizers();
  EXPECT_EQ(finalized, 0) << "a game in play was collected";

  long long now = monotonic_ms();
  root->retire_games(now);  // the decided half
  EXPECT_EQ(root->live_games(), games / 2);
  root->retire_games(now + 1000);  // then the idle rest
  EXPECT_EQ(root->live_games(), 0);
  for (int i = 0; i < 3; i++) {
    GC_gcollect();
    GC_invoke_finalizers();
  }
  // The collector scans conservatively: a stale word may hold one or two.
  EXPECT_GE(finalized, games - 3);
  testing_support::remove_folder(folder);
}

}  // namespace
}  // namespace pages_test
