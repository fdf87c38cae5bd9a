// The command line and the environment: a port that is not a decimal
// number from 1 to 65535 is refused with the usage text and exit status 1,
// before anything listens (every other test starts the server on a valid
// one; wire_test checks the number of arguments); so is an environment
// with an unknown ANTICHESS_ name or a malformed value, with one line that
// says which. --version prints the version; a server that starts writes
// the settings in force, secrets hidden.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config.h"
#include "scratch_folder.h"
#include "server_process.h"

namespace {

struct run_result {
  int status = -1;  // exit status, or -1 when it did not exit
  std::string out;
  std::string err;
};

// Runs the server binary with the given arguments (no shell) and the test's
// environment with `settings` added, its output and error output into
// scratch files.
run_result run_server(const std::vector<std::string>& args,
                      const std::vector<std::string>& settings = {}) {
  char tmpl[] = "/tmp/antichess_cmdline_XXXXXX";
  char out_tmpl[] = "/tmp/antichess_cmdline_out_XXXXXX";
  int fd = ::mkstemp(tmpl);
  int out_fd = ::mkstemp(out_tmpl);
  run_result r;
  if (fd < 0 || out_fd < 0) return r;
  std::vector<std::string> words = {ANTICHESS_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = settings;
  for (char** e = environ; *e; e++) environment.push_back(*e);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_fd, 1);
    ::dup2(fd, 2);
    ::execve(argv[0], argv.data(), envp.data());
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
  ::close(out_fd);
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  r.err = testing_support::file_text(tmpl);
  r.out = testing_support::file_text(out_tmpl);
  ::unlink(tmpl);
  ::unlink(out_tmpl);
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

TEST(CommandLine, VersionIsPrinted) {
  run_result r = run_server({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind(std::string("antichess ") + ANTICHESS_VERSION, 0), 0u)
      << r.out;
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;  // one line
}

// Each fault stops the start with one line naming it, before anything
// listens (the port given is one no test server takes: it is not bound).
TEST(CommandLine, UnknownSettingsAndMalformedValuesStopTheStart) {
  struct {
    const char* setting;
    const char* line;
  } cases[] = {
      {"ANTICHESS_SHARDS=2",
       "unknown setting ANTICHESS_SHARDS (did you mean ANTICHESS_SHARD?); the "
       "settings are listed in README.md, Settings\n"},
      {"ANTICHESS_MAX_CONNECTIONS=lots",
       "ANTICHESS_MAX_CONNECTIONS must be a whole number from 8 to 1000000, "
       "not \"lots\"\n"},
      {"ANTICHESS_CREATE_RATE=-1",
       "ANTICHESS_CREATE_RATE must be a whole number from 0 to 1000000, not "
       "\"-1\"\n"},
      {"ANTICHESS_JOURNAL=",
       "ANTICHESS_JOURNAL must be a whole number from 0 to 1, not \"\"\n"},
      {"ANTICHESS_TRUSTED_PROXY=proxy.local",
       "ANTICHESS_TRUSTED_PROXY must be an IPv4 or IPv6 address, not "
       "\"proxy.local\"\n"},
  };
  testing_support::reserved_port port;
  for (const auto& c : cases) {
    run_result r = run_server({std::to_string(port.port()), "http://localhost/"},
                              {c.setting});
    EXPECT_EQ(r.status, 1) << c.setting;
    EXPECT_EQ(r.err, c.line) << c.setting;
    EXPECT_EQ(r.out, "") << c.setting;
  }
}

TEST(CommandLine, TheStartWritesTheSettingsInForceSecretsHidden) {
  std::string dir = testing_support::make_scratch_folder("settings_in_force");
  ::setenv("ANTICHESS_REDIS_PASSWORD", "hunter2", 1);
  ::setenv("ANTICHESS_JOURNAL", "0", 1);
  std::string err;
  {
    testing_support::server_process server(dir);
    err = server.read_file("server.err");
    EXPECT_EQ(testing_support::status_of(server.get("/welcome")), 200);
    EXPECT_EQ(server.read_file("server.err"), err);  // at start only
  }
  ::unsetenv("ANTICHESS_REDIS_PASSWORD");
  ::unsetenv("ANTICHESS_JOURNAL");
  testing_support::remove_folder(dir);
  EXPECT_EQ(err.rfind(std::string("antichess ") + ANTICHESS_VERSION, 0), 0u)
      << err;
  for (const char* line :
       {"\n  ANTICHESS_REDIS_PASSWORD=(hidden)\n", "\n  ANTICHESS_JOURNAL=0\n",
        "\n  ANTICHESS_MAX_GAMES=20000 (default)\n",
        "\n  ANTICHESS_REDIS unset (no shared lobby)\n"})
    EXPECT_NE(err.find(line), std::string::npos) << line << err;
  EXPECT_EQ(err.find("hunter2"), std::string::npos) << err;
}

}  // namespace
