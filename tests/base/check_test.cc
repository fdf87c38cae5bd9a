// Fatal checks: the exact texts written to the error stream, and the rule
// that a failed check stops the process even when nothing can be written.
#include "check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fatal_text.h"

namespace {

// The conditions call a function so that the expected texts can show the source, "two()", and not
// a value.
int two() { return 2; }

// The constant after this function takes the line just above itself as the failing one. Keep the
// two adjacent and the function on one line, or the expected line number is wrong.
void failing_check() { CHECK(two() + two() == 5, "arithmetic is broken"); }
const int failing_check_line = __LINE__ - 1;

// This pair depends on being adjacent in the same way.
void failing_assert() { ASSERT(two() > 3); }
const int failing_assert_line = __LINE__ - 1;

// The whole error output must equal the text, not merely contain it.
testing::Matcher<const std::string&> exactly(const std::string& text) {
  // A bare string given to a death test is a regular expression searched for in the output. A
  // matcher built from a string compares for equality, so "(" and "+" stand for themselves.
  return testing::Matcher<const std::string&>(text);
}

std::string assertion_line(int line, const char* cond) {
  // The path is this test's own __FILE__, so the helper fits only checks written in this file.
  return std::string(__FILE__) + ":" + std::to_string(line) +
         ": failed assertion `" + cond + "'\n";
}

TEST(FatalCheckDeathTest, CheckWritesCheckLineThenAssertionLine) {
  // The whole error output, byte for byte.
  EXPECT_DEATH(
      failing_check(),
      exactly("\nCHECK FAILED: arithmetic is broken\n" +
              assertion_line(failing_check_line, "two() + two() == 5")));
}

TEST(FatalCheckDeathTest, AssertWritesOnlyTheAssertionLine) {
  EXPECT_DEATH(failing_assert(),
               exactly(assertion_line(failing_assert_line, "two() > 3")));
}

TEST(FatalCheckDeathTest, ConditionIsNamedAsWritten) {
  // 7 passes the lower bound and fails the upper one, yet the message must name the whole
  // condition, not the failing half.
  int num = 7;
  EXPECT_DEATH(CHECK((0 <= num) && (num < two()), "out of bounds"),
                                    fatal_text::check_failure(
                                        "out of bounds", "check_test.cc",
                                        "(0 <= num) && (num < two())"));
  EXPECT_DEATH(ASSERT((num >= 0) && (num < two())),
                                     fatal_text::assertion_only(
                                         "check_test.cc",
                                         "(num >= 0) && (num < two())"));
}

TEST(FatalCheckDeathTest, FailingCheckAborts) {
  // The empty pattern accepts any output, so only the signal counts. EXPECT_DEATH alone would also
  // accept a nonzero exit.
  EXPECT_EXIT(failing_check(), testing::KilledBySignal(SIGABRT), "");
  EXPECT_EXIT(failing_assert(), testing::KilledBySignal(SIGABRT), "");
}

TEST(FatalCheckDeathTest, CheckWithClosedErrorStreamStillAborts) {
  // The statement runs in a child process, so the parent keeps its error stream. If the check
  // returned, exit code 7 would fail the test, since it is not SIGABRT.
  EXPECT_EXIT(
      {
        close(2);
        failing_check();
        std::_Exit(7);
      },
      testing::KilledBySignal(SIGABRT), "");
}

TEST(FatalCheckDeathTest, AssertWithClosedErrorStreamStillAborts) {
  EXPECT_EXIT(
      {
        close(2);
        failing_assert();
        std::_Exit(7);
      },
      testing::KilledBySignal(SIGABRT), "");
}

TEST(FatalCheck, PassingChecksDoNothing) {
  int evaluations = 0;
  // The increments sit inside the conditions: a macro that skipped its condition or evaluated it
  // twice would spoil the count of 2.
  CHECK(++evaluations == 1, "evaluated once");
  ASSERT(++evaluations == 2);
  EXPECT_EQ(evaluations, 2);
}

}  // namespace
