// Saving a game over the wire: a save that is not made answers a page that
// says so and why, and leaves every file as it was.
#include <sys/stat.h>
#include <unistd.h>

#include "pages_support.h"

namespace pages_test {
namespace {

bool not_saved(const answer& a, const std::string& why) {
  return a.has("<h1>The game was not saved.</h1>") && a.has(why);
}

TEST_F(PagesTest, SavesThatCannotBeMadeSaySoAndLeaveFilesAlone) {
  std::string n = start("name=Ann&opponent=Computer&side=white");
  ASSERT_NE(n, "");
  server->write_file("target", "kept");
  ASSERT_EQ(::symlink("target", (dir_ + "/linked").c_str()), 0);
  const std::string save = "/" + n + "/0/board/save?file=";
  const struct {
    std::string file;
    int status;
    std::string why;
  } cases[] = {
      {std::string(129, 'x'), 400, "longer than 128 characters"},
      {"initial.brd", 400, "initial.brd is the file new games start from"},
      {"initial.brd%00x", 400, "NUL character"},
      {"linked", 400, "not a plain file"},
  };
  for (const auto& c : cases) {
    answer a = get(save + c.file);
    EXPECT_EQ(a.status, c.status) << c.file;
    EXPECT_TRUE(not_saved(a, c.why)) << c.file << "\n" << a.body;
  }
  EXPECT_EQ(server->read_file("initial.brd"), initial_brd);
  EXPECT_EQ(server->read_file("target"), "kept");
  struct stat st;
  ASSERT_EQ(::lstat((dir_ + "/linked").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(::access((dir_ + "/" + std::string(129, 'x')).c_str(), F_OK), 0);
  // 128 characters are taken.
  EXPECT_EQ(get(save + std::string(128, 'x')).status, 200);
}

TEST_F(PagesTest, ASaveTheFolderCannotTakeAnswersWhy) {
  std::string n = start("name=Ann&opponent=Computer&side=white");
  ASSERT_NE(n, "");
  ASSERT_EQ(get("/" + n + "/0/board/save?file=early").status, 200);
  const std::string early = server->read_file("early");
  std::string why;
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
    why = "Permission denied";
  } else {
    // Permissions do not stop the superuser; a folder that is gone does.
    testing_support::remove_folder(dir_);
    why = "No such file or directory";
  }
  answer a = get("/" + n + "/0/board/save?file=early");
  ::chmod(dir_.c_str(), 0755);
  EXPECT_EQ(a.status, 500);
  EXPECT_TRUE(not_saved(a, why)) << a.body;
  if (::geteuid() != 0) {
    EXPECT_EQ(server->read_file("early"), early);
  }
}

// A server whose data folder may hold one more saved file: its own output
// files (server.out, server.err) count, initial.brd does not.
class CappedSavesTest : public PagesTest {
 protected:
  void SetUp() override {
    ::setenv("ANTICHESS_MAX_SAVED_FILES", "3", 1);
    PagesTest::SetUp();
    ::unsetenv("ANTICHESS_MAX_SAVED_FILES");
  }
};

TEST_F(CappedSavesTest, NewFilesBeyondTheCapAreRefused) {
  std::string n = start("name=Ann&opponent=Computer&side=white");
  ASSERT_NE(n, "");
  const std::string save = "/" + n + "/0/board/save?file=";
  EXPECT_EQ(get(save + "one").status, 200);
  answer a = get(save + "two");
  EXPECT_EQ(a.status, 400);
  EXPECT_TRUE(not_saved(a, "already holds 3 saved files")) << a.body;
  EXPECT_NE(::access((dir_ + "/two").c_str(), F_OK), 0);
  EXPECT_EQ(get(save + "one").status, 200);  // replacing is allowed
}

}  // namespace
}  // namespace pages_test
