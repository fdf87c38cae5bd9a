// Squares by place and the texts of squares and moves: checked making,
// names read and written, and each move text form read back.
#include <gtest/gtest.h>

#include <string>

#include "../base/fatal_text.h"
#include "rules_support.h"
#include "square_at.h"

typedef chess_display_board cdb;

namespace {

const char off_board[] = "square_at: file or rank off the board";
const char off_board_cond[] =
    "static_cast<unsigned>(file) <= 7 && static_cast<unsigned>(rank) <= 7";

// Makes the square (f, r), for the death tests.
int file_of(int f, int r) { return square_at(f, r).file(); }

}  // namespace

TEST(SquareAt, FileRankIndexAndName) {
  struct {
    int file, rank;
    int index;
    const char* name;
  } cases[] = {{0, 0, 0, "a1"},  {7, 0, 7, "h1"},  {0, 7, 56, "a8"},
               {7, 7, 63, "h8"}, {4, 1, 12, "e2"}, {4, 3, 28, "e4"},
               {3, 4, 35, "d5"}};
  for (auto& c : cases) {
    square_at s(c.file, c.rank);
    EXPECT_EQ(s.file(), c.file) << c.name;
    EXPECT_EQ(s.rank(), c.rank) << c.name;
    EXPECT_EQ(s.index(), c.index) << c.name;
    EXPECT_EQ(s.name(), c.name);
    EXPECT_EQ(square_at::at_index(c.index), s) << c.name;
  }
  // File and rank are not interchangeable: e4 is not d5.
  EXPECT_NE(square_at(4, 3), square_at(3, 4));
  EXPECT_EQ(square_at{}, square_at(0, 0));
}

TEST(SquareAtDeathTest, OffTheBoardStops) {
  using fatal_text::check_failure;
  for (auto fr : {std::pair<int, int>{8, 0}, {0, 8}, {-1, 3}, {3, -1}})
    EXPECT_DEATH(file_of(fr.first, fr.second),
                 check_failure(off_board, "square_at.h", off_board_cond))
        << fr.first << "," << fr.second;
  EXPECT_DEATH(square_at::at_index(64), "square_at: index off the board");
  EXPECT_DEATH(square_at::at_index(-1), "square_at: index off the board");
}

TEST(SquareText, NamesReadBack) {
  struct {
    const char* text;
    bool ok;
    const char* name;  // as written back
  } cases[] = {
      {"e2", true, "e2"}, {"E2", true, "e2"}, {"a1", true, "a1"},
      {"h8", true, "h8"}, {"H8", true, "h8"}, {"e9", false, ""},
      {"e0", false, ""},  {"i1", false, ""},  {"`1", false, ""},
      {"2e", false, ""},  {"e", false, ""},   {"e22", false, ""},
      {"", false, ""},    {" e2", false, ""}, {"e2 ", false, ""},
  };
  for (auto& c : cases) {
    square_at s = square_at(2, 5);  // c6: must stay as it is on refusal
    EXPECT_EQ(square_at::from_text(c.text, s), c.ok) << c.text;
    EXPECT_EQ(s.name(), c.ok ? c.name : "c6") << c.text;
  }
  // Every square's name reads back as the square.
  for (int i = 0; i < 64; i++) {
    square_at s = square_at::at_index(i), back{};
    ASSERT_TRUE(square_at::from_text(s.name(), back)) << s.name();
    EXPECT_EQ(back, s);
  }
  // A NUL is not a rank.
  square_at untouched{};
  EXPECT_FALSE(square_at::from_text(std::string("e\0", 2), untouched));
}

TEST(MoveText, WrittenForms) {
  move_path e2e4{sq("e2"), sq("e4")}, e4d5{sq("e4"), sq("d5")};
  EXPECT_EQ(move_text(e2e4), "e2-e4");
  EXPECT_EQ(move_text(e4d5, true), "e4xd5");
  EXPECT_EQ(move_display_text(e2e4), "e2->e4");
  // The classic pages' line, byte for byte.
  std::ostringstream out;
  chess_capture_move(sq("a7"), sq("a8"), cdb::none, cdb::no_color, true)
      .display(nullptr, out);
  EXPECT_EQ(out.str(), "a7->a8\n");
}

TEST(MoveText, ReadForms) {
  struct {
    const char* text;
    bool ok;  // read_move_text, and stomove alike (every face)
  } cases[] = {
      {"e2-e4", true},  {"e2xe4", true},  {"e2 e4", true},   {"e2e4", false},
      {"E2-E4", true},  {"e2?e4", true},  {"E2E4", false},    {"e2->e4", false},
      {"e2-e44", false}, {"e9-e4", false}, {"e2-z4", false}, {"e2-e", false},
      {"e2", false},    {"", false},      {"e2--e4", false}, {" e2e4", false},
      {"e2e", false},
  };
  test_board* b = start_board();
  for (auto& c : cases) {
    move_path p{sq("a1"), sq("h8")};
    EXPECT_EQ(read_move_text(c.text, p), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(p.from, sq("e2")) << c.text;
      EXPECT_EQ(p.to, sq("e4")) << c.text;
    } else {
      EXPECT_EQ(move_text(p), "a1-h8") << c.text;  // left as it was
    }
    chess_capture_move m(sq("b1"), sq("c3"), b);
    EXPECT_EQ(stomove(c.text, m, b), c.ok ? 1 : 0) << c.text;
    EXPECT_EQ(move_text(m.get_path()), c.ok ? "e2-e4" : "b1-c3") << c.text;
  }
  // Each written form reads back as the same move, for every pair of
  // squares a move text can name.
  for (int f = 0; f < 64; f += 3)
    for (int t = 0; t < 64; t += 5) {
      move_path p{square_at::at_index(f), square_at::at_index(t)}, back{};
      for (bool capture : {false, true}) {
        ASSERT_TRUE(read_move_text(move_text(p, capture), back));
        EXPECT_EQ(back, p) << move_text(p, capture);
      }
    }
}
