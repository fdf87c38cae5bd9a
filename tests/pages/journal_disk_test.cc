// The games folder on a real small disk that fills up, and then is made
// read-only: every change is answered 200 only when its record was kept,
// else 503 with the reason; pages are served throughout; after a restart
// the game holds exactly the changes answered 200. The disk is a tiny
// memory file system mounted on the games folder; where mounting is not
// allowed the test is skipped.
#include <sys/mount.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "restart_support.h"

namespace pages_test {
namespace {

class JournalDiskTest : public RestartTest {
 protected:
  void SetUp() override {
    RestartTest::SetUp();
    server.reset();
    if (::mount("tmpfs", games_folder().c_str(), "tmpfs", 0, "size=64k") !=
        0)
      GTEST_SKIP() << "cannot mount a small disk here: "
                   << std::strerror(errno);
    mounted = true;
    server.reset(new server_process(dir_));
  }
  void TearDown() override {
    server.reset();  // its journals close
    if (mounted) ::umount2(games_folder().c_str(), MNT_DETACH);
    RestartTest::TearDown();
  }
  // Fills the disk: a file grows until nothing more fits.
  void fill() {
    std::ofstream filler(games_folder() + "/filler", std::ios::binary);
    std::string block(512, 'x');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }
  bool remount(bool read_only) {
    return ::mount("tmpfs", games_folder().c_str(), "tmpfs",
                   MS_REMOUNT | (read_only ? MS_RDONLY : 0), "size=64k") == 0;
  }
  bool mounted = false;
};

TEST_F(JournalDiskTest, OnlyWhatWasKeptIsAnsweredAsKept) {
  std::string n = start("name=Ann&opponent=Human&side=white");
  ASSERT_NE(n, "");
  fill();
  // Renames until the disk refuses them, and moves, each answered as kept
  // (200) or not (503 with the reason).
  std::string kept_name = "Ann";
  int refused = 0, moves = 0;
  const char* const line[][2] = {{"e2", "e3"}, {"e7", "e6"}, {"d2", "d3"},
                                 {"d7", "d6"}, {"c2", "c3"}, {"c7", "c6"}};
  for (int i = 0; i < 120; i++) {
    // Long names: the journal soon needs a page the disk does not have.
    std::string name = std::string(50, 'N') + std::to_string(i);
    answer a = get("/" + n + "/" + std::to_string(moves) +
                   "/player/0/set_name?name=" + name);
    ASSERT_TRUE(a.status == 200 || a.status == 503) << a.status;
    if (a.status == 200) kept_name = name;
    if (a.status == 503) {
      refused++;
      EXPECT_NE(a.body.find("The game could not be saved; try again"),
                std::string::npos)
          << a.body;
    }
    if (i % 10 == 9 && moves < 6) {
      int side = moves % 2;
      answer m = get("/" + n + "/" + std::to_string(moves) +
                     "/board/move?player=" + std::to_string(side) +
                     "&from=" + line[moves][0] + "&to=" + line[moves][1]);
      ASSERT_TRUE(m.status == 200 || m.status == 503) << m.status;
      if (m.status == 200) moves++;
      if (m.status == 503) refused++;
    }
  }
  EXPECT_GT(refused, 0);
  // Pages are served meanwhile, showing the kept state.
  answer page = stranger_get("/" + n + "/display?player=0");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(move_number_of(page.body), moves);
  EXPECT_NE(page.body.find("VALUE=\"" + kept_name + "\""), std::string::npos);
  EXPECT_NE(error_output().find("game " + n + ": a change could not be kept"),
            std::string::npos);

  // After a kill, with room again, the game is what its answers said.
  ::kill(server->pid(), SIGKILL);
  server.reset();
  ASSERT_EQ(::unlink((games_folder() + "/filler").c_str()), 0);
  server.reset(new server_process(dir_));
  page = stranger_get("/" + n + "/display?player=0");
  EXPECT_EQ(move_number_of(page.body), moves);
  EXPECT_NE(page.body.find("VALUE=\"" + kept_name + "\""), std::string::npos);
  EXPECT_EQ(files_in(games_folder()).count("damaged"), 0u);

  // A read-only games folder (made so while the server is down, as files
  // open for writing keep it from turning read-only): changes are refused,
  // pages still served, and a new game is neither started nor listed.
  server.reset();
  ASSERT_TRUE(remount(true)) << std::strerror(errno);
  server.reset(new server_process(dir_));
  std::string m = "/" + n + "/" + std::to_string(moves) + "/";
  answer renamed = get(m + "player/0/set_name?name=Zed");
  EXPECT_EQ(renamed.status, 503);
  EXPECT_EQ(stranger_get("/" + n + "/display?player=0").status, 200);
  answer started;
  start("name=Quincy&opponent=Human&side=white", &started);
  EXPECT_EQ(started.status, 503);
  EXPECT_NE(stranger_get("/incomplete_games").body.find(n), std::string::npos);
  EXPECT_EQ(stranger_get("/incomplete_games").body.find("Quincy"),
            std::string::npos);
  // Writable again, the same change is taken.
  ASSERT_TRUE(remount(false)) << std::strerror(errno);
  EXPECT_EQ(get(m + "player/0/set_name?name=Zed").status, 200);
  restart();
  EXPECT_NE(stranger_get("/" + n + "/display?player=0").body.find("Zed"),
            std::string::npos);
}

}  // namespace
}  // namespace pages_test
