// Linked into every fuzz target: the collector starts before the first
// input. Each target keeps our objects in its locals (on the scanned stack)
// and nowhere else.
#include <gc.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  GC_INIT();
  return 0;
}
