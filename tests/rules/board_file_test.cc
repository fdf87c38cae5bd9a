// Board files on the disk: a save is whole or not made, never follows or
// replaces a link, keeps to the cap on saved files; a load reads only
// plain files.
#include "board_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>

#include "scratch_folder.h"

namespace {

using testing_support::file_text;

class BoardFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir = testing_support::make_scratch_folder("files"); }
  void TearDown() override { testing_support::remove_folder(dir); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  save_result save(const std::string& name, const std::string& text,
                   long cap = 10000) {
    return save_board_file(dir, name, text, cap, why);
  }
  std::string dir;
  std::string why;
};

// A saver killed at any moment leaves the earlier content or the new one,
// never an empty or partial file.
TEST_F(BoardFiles, AKilledSaveLeavesTheOldFileOrTheNew) {
  const std::string a(200000, 'a'), b(300000, 'b');
  ASSERT_EQ(save("game.brd", a), save_result::saved);
  std::mt19937 rng(12345);
  for (int round = 0; round < 25; round++) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string ignored;
      for (int i = 0;; i++)
        save_board_file(dir, "game.brd", i % 2 ? a : b, 10000, ignored);
    }
    ::usleep(1000 + rng() % 20000);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    std::string now = file_text(path("game.brd"));
    ASSERT_TRUE(now == a || now == b)
        << "round " << round << ": " << now.size() << " bytes";
  }
}

TEST_F(BoardFiles, ASaveReplacesAPlainFileAndNothingElse) {
  ASSERT_EQ(save("g", "one"), save_result::saved);
  ASSERT_EQ(save("g", "two"), save_result::saved);
  EXPECT_EQ(file_text(path("g")), "two");

  // A link is neither followed nor replaced.
  std::ofstream(path("target")) << "kept";
  ASSERT_EQ(::symlink("target", path("link").c_str()), 0);
  EXPECT_EQ(save("link", "new"), save_result::refused);
  EXPECT_NE(why.find("not a plain file"), std::string::npos) << why;
  EXPECT_EQ(file_text(path("target")), "kept");
  struct stat st;
  ASSERT_EQ(::lstat(path("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::symlink("nowhere", path("dangling").c_str()), 0);
  EXPECT_EQ(save("dangling", "new"), save_result::refused);
  EXPECT_NE(::lstat(path("nowhere").c_str(), &st), 0);
  ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);
  EXPECT_EQ(save("folder", "new"), save_result::refused);
}

TEST_F(BoardFiles, NewFilesStopAtTheCap) {
  std::ofstream(path(initial_board_file)) << "W\n";
  std::ofstream(path(".hidden")) << "x";
  ASSERT_EQ(save("a", "1", 2), save_result::saved);
  ASSERT_EQ(save("b", "2", 2), save_result::saved);
  // A third new file is refused; the files there may still be replaced.
  EXPECT_EQ(save("c", "3", 2), save_result::refused);
  EXPECT_NE(why.find("already holds 2 saved files"), std::string::npos) << why;
  EXPECT_NE(::access(path("c").c_str(), F_OK), 0);
  EXPECT_EQ(save("a", "4", 2), save_result::saved);
  EXPECT_EQ(file_text(path("a")), "4");
}

TEST_F(BoardFiles, ASaveThatCannotBeWrittenReportsWhy) {
  // A folder that is gone cannot take a file, whoever runs the test.
  std::string gone = path("gone");
  ASSERT_EQ(::mkdir(gone.c_str(), 0755), 0);
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  EXPECT_EQ(save_board_file(gone, "g", "x", 10000, why), save_result::failed);
  EXPECT_NE(why.find("No such file or directory"), std::string::npos) << why;
}

TEST_F(BoardFiles, LoadsReadOnlyPlainFiles) {
  std::ofstream(path("plain")) << "W\n1 2\n";
  std::string text;
  ASSERT_TRUE(read_board_file(dir, "plain", text));
  EXPECT_EQ(text, "W\n1 2\n");
  ASSERT_EQ(::symlink("plain", path("link").c_str()), 0);
  EXPECT_FALSE(read_board_file(dir, "link", text));
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0644), 0);
  EXPECT_FALSE(read_board_file(dir, "pipe", text));  // and does not block
  EXPECT_FALSE(read_board_file(dir, ".", text));
  EXPECT_FALSE(read_board_file(dir, "missing", text));
}

TEST(SavedFileCap, ComesFromTheEnvironment) {
  const struct {
    const char* value;  // null: unset
    long cap;
  } cases[] = {{nullptr, 10000}, {"5", 5},     {"0", 0},
               {"-3", 10000},    {"x", 10000}, {"7x", 10000}};
  for (const auto& c : cases) {
    if (c.value)
      ::setenv("ANTICHESS_MAX_SAVED_FILES", c.value, 1);
    else
      ::unsetenv("ANTICHESS_MAX_SAVED_FILES");
    EXPECT_EQ(max_saved_files(), c.cap) << (c.value ? c.value : "unset");
  }
  ::unsetenv("ANTICHESS_MAX_SAVED_FILES");
}

// The archive's database in the data folder is no board file: a save of
// its name is refused (the database stays as it was), and it is not
// counted against the cap.
TEST_F(BoardFiles, ReservedFilesAreNeitherReplacedNorCounted) {
  reserve_data_file("test-archive.sqlite");
  reserve_data_file("test-archive.sqlite-wal");
  std::ofstream(path("test-archive.sqlite")) << "the archive";
  std::ofstream(path("test-archive.sqlite-wal")) << "its log";
  EXPECT_EQ(save("test-archive.sqlite", "W 1 1\n"), save_result::refused);
  EXPECT_NE(why.find("archive"), std::string::npos) << why;
  EXPECT_EQ(file_text(path("test-archive.sqlite")), "the archive");
  // Two saved files at most: the reserved ones take no room.
  EXPECT_EQ(save("one", "1", 2), save_result::saved);
  EXPECT_EQ(save("two", "2", 2), save_result::saved);
  EXPECT_EQ(save("three", "3", 2), save_result::refused);
}

}  // namespace
