#include <gc.h>

#include <iostream>

int main(int argc, char** argv) {
  GC_INIT();
  if (argc != 3) {
    std::cerr << "Usage: " << argv[0] << " port my_url_with_slash" << std::endl;
    return 1;
  }
  return 0;
}
