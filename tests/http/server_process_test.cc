// The test helper that runs the server: a server that cannot start is
// reported at once with its error output, and a lost race for the port is
// retried on a fresh one.
#include "server_process.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

using testing_support::file_text;
using testing_support::server_process;

class ServerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::make_scratch_folder("helper");
  }
  void TearDown() override { testing_support::remove_folder(dir_); }
  // A stand-in for the server binary: a shell script.
  std::string script(const std::string& name, const std::string& body) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
  }
  // The text a failed start throws, or "" when it started.
  std::string failure_of(const std::string& binary) {
    try {
      server_process server(dir_ + "/run", binary);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }
  static bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
  std::string dir_;
};

TEST_F(ServerProcess, StartsTheServerInItsFolder) {
  server_process server(dir_ + "/a/b");
  EXPECT_TRUE(server.alive());
  EXPECT_EQ(testing_support::status_of(server.get("/welcome")), 200);
  struct stat info;
  EXPECT_EQ(::stat((dir_ + "/a/b/server.err").c_str(), &info), 0);
  server.write_file("note", "kept");
  EXPECT_EQ(server.read_file("note"), "kept");
  EXPECT_EQ(server.base_url(),
            "http://localhost:" + std::to_string(server.port()) + "/");
}

TEST_F(ServerProcess, AServerThatExitsIsReportedWithItsErrorOutput) {
  std::string failure =
      failure_of(script("quits", "echo \"no luck on $1\" >&2\nexit 3\n"));
  EXPECT_TRUE(has(failure, "exited with status 3")) << failure;
  EXPECT_TRUE(has(failure, "no luck on ")) << failure;
  EXPECT_TRUE(has(failure, dir_ + "/run")) << failure;
}

TEST_F(ServerProcess, AMissingBinaryIsReported) {
  std::string failure = failure_of(dir_ + "/no_such_binary");
  EXPECT_TRUE(has(failure, "exited with status 127")) << failure;
  EXPECT_TRUE(has(failure, "cannot run " + dir_ + "/no_such_binary"))
      << failure;
}

TEST_F(ServerProcess, AFailedBindIsRetriedOnAnotherPort) {
  // Fails the way the server does when its port is taken, noting each try.
  std::string binary =
      script("taken",
             "echo \"$1\" >> ../tries\n"
             "echo 'bind socket: Address already in use' >&2\nexit 1\n");
  std::string failure = failure_of(binary);
  EXPECT_TRUE(has(failure, "bind socket: Address already in use")) << failure;
  std::string tries = file_text(dir_ + "/tries");
  EXPECT_EQ(std::count(tries.begin(), tries.end(), '\n'), 3) << tries;

  // A server that fails for another reason is not tried again.
  std::string other = script("other",
                             "echo \"$1\" >> ../other_tries\n"
                             "echo 'listen socket: no' >&2\nexit 1\n");
  EXPECT_TRUE(has(failure_of(other), "listen socket: no"));
  std::string other_tries = file_text(dir_ + "/other_tries");
  EXPECT_EQ(std::count(other_tries.begin(), other_tries.end(), '\n'), 1);
}

}  // namespace
