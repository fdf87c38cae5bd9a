// The command line: a port that is not a decimal number from 1 to 65535 is
// refused with the usage text and exit status 1, before anything listens
// (every other test starts the server on a valid one; wire_test checks the
// number of arguments).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "server_process.h"

namespace {

struct run_result {
  int status = -1;  // exit status, or -1 when it did not exit
  std::string err;
};

// Runs the server binary with the given arguments (no shell), its error
// output into a scratch file.
run_result run_server(const std::vector<std::string>& args) {
  char tmpl[] = "/tmp/antichess_cmdline_XXXXXX";
  int fd = ::mkstemp(tmpl);
  run_result r;
  if (fd < 0) return r;
  std::vector<std::string> words = {ANTICHESS_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fd, 2);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  // A server that took the port runs on: stopped after a hang limit, it
  // counts as not refused.
  int status = 0;
  for (int i = 0; i < 6000 && ::waitpid(pid, &status, WNOHANG) == 0; i++)
    ::usleep(10000);
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ::close(fd);
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  r.err = testing_support::file_text(tmpl);
  ::unlink(tmpl);
  return r;
}

TEST(CommandLine, OnlyADecimalPortFromOneTo65535IsTaken) {
  const char* const refused[] = {"0",   "65536", "99999999999999999999",
                                 "-1",  "+80",   " 80",
                                 "80 ", "80x",   "0x50",
                                 "",    "8e3",   "4294967377"};
  for (const char* port : refused) {
    run_result r = run_server({port, "http://localhost/"});
    EXPECT_EQ(r.status, 1) << "port \"" << port << "\"";
    EXPECT_NE(r.err.find("Usage: "), std::string::npos) << port << r.err;
    EXPECT_NE(r.err.find(" port my_url_with_slash"), std::string::npos) << port;
  }
}

}  // namespace
