// Test support: scratch folders and reading files back.
#ifndef ANTICHESS_TESTS_SCRATCH_FOLDER_H
#define ANTICHESS_TESTS_SCRATCH_FOLDER_H

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace testing_support {

// A fresh empty folder, /tmp/antichess_<tag>_XXXXXX; throws when none can
// be made (the test framework reports it as the test's failure).
inline std::string make_scratch_folder(const std::string& tag) {
  std::string path = "/tmp/antichess_" + tag + "_XXXXXX";
  if (!::mkdtemp(&path[0]))
    throw std::runtime_error("cannot make a scratch folder " + path);
  return path;
}

// Removes a scratch folder and everything in it.
inline void remove_folder(const std::string& path) {
  std::system(("rm -rf '" + path + "'").c_str());
}

// The whole content of a file ("" when it cannot be read).
inline std::string file_text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

}  // namespace testing_support

#endif
