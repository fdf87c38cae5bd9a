/*
 * Starts the garbage collector, then runs the GoogleTest tests.
 */
#include <gc.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // Must precede test bodies that allocate collected memory.
  GC_INIT();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
